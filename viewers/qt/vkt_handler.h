// QImageIOHandler for title images: size, comment and palette from the header without
// decoding, and the picture as an indexed QImage with the image's own colour table; or,
// with a scaled size set, decoded straight to that size as RGB888 (memory is the scaled
// picture, whatever the header claims). At its own size a picture is refused above the
// pixel limit (viewers/common/pixel_limit.h) and above Qt 6's allocation limit.
#pragma once

#include <QByteArray>
#include <QImageIOHandler>
#include <QSize>

#include "vurovi/vurovi.h"

namespace vurovi::viewers {

class VktHandler : public QImageIOHandler {
  public:
    bool canRead() const override;
    bool read(QImage* image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant& value) override;

    // Whether the device's next bytes begin a title image; reads nothing from it.
    static bool canRead(QIODevice* device);

  private:
    // Reads the device's stream once and parses its header; false when the header is not
    // there or not valid.
    bool loadHeader() const;
    // Whether read() decodes at the scaled size; the header must be loaded.
    bool scaled() const;
    bool readWhole(QImage* picture) const;
    bool readScaled(QImage* picture) const;

    mutable QByteArray stream_;
    mutable vurovi_info info_{};
    mutable vurovi_error header_ = VUROVI_ERROR_TOO_SHORT;
    mutable bool loaded_ = false;  // stream_ holds what the device had: canRead() reads it
    QSize scaledSize_;
};

}  // namespace vurovi::viewers
