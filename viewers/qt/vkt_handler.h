// QImageIOHandler for title images: size, comment and palette from the header without
// decoding, and the picture as an indexed QImage with the image's own colour table.
#pragma once

#include <QByteArray>
#include <QImageIOHandler>

#include "vurovi/vurovi.h"

namespace vurovi::viewers {

class VktHandler : public QImageIOHandler {
  public:
    bool canRead() const override;
    bool read(QImage* image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;

    // Whether the device's next bytes begin a title image; reads nothing from it.
    static bool canRead(QIODevice* device);

  private:
    // Reads the device's stream once and parses its header; false when the header is not
    // there or not valid.
    bool loadHeader() const;

    mutable QByteArray stream_;
    mutable vurovi_info info_{};
    mutable vurovi_error header_ = VUROVI_ERROR_TOO_SHORT;
    mutable bool loaded_ = false;
};

}  // namespace vurovi::viewers
