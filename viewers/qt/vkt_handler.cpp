/*
 * Lets Qt read title images: the first call that needs the header reads the whole device into
 * stream_ and parses it once into info_ and header_, and every later answer comes from those.
 * option() gives size, format and the comment without decoding. read() decodes either at the
 * image's own size into an indexed QImage or, when a different ScaledSize was set beforehand,
 * straight to that size as RGB888. canRead(QIODevice*) only peeks, so probing leaves the device
 * for read().
 */
#include "viewers/qt/vkt_handler.h"

#include <QColor>
#include <QIODevice>
#include <QImage>
#include <QLoggingCategory>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QVector>
#include <cstdlib>
#include <string>

#include "viewers/common/comment_text.h"
#include "viewers/common/pixel_limit.h"

// Warnings show by default; lower levels need the category enabled.
Q_LOGGING_CATEGORY(lcVkt, "vurovi.imageformats.vkt", QtWarningMsg)

namespace vurovi::viewers {
namespace {

constexpr qint64 kMagicLength = 4;
constexpr int kLargestSide = 65535;  // of a title image, and of a scaled decode

QString Comment(const vurovi_info& info) {
    const std::string text = CommentText(info.comment, info.comment_length);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A picture of `size` in `format`, within the program's allocation limit.
bool AllocatePicture(const QSize& size, QImage::Format format, QImage* picture) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // QImageReader's limit (128 MB in Qt 6.4, 256 MB from Qt 6.5, unless the program sets
    // another): a huge picture is refused before any memory is taken.
    return QImageIOHandler::allocateImage(size, format, picture);
#else
    // Qt 5 has no such limit; this one keeps a program from taking gigabytes on a request.
    constexpr qint64 kLimit = qint64{256} << 20;
    // Rows are counted unpadded; e.g. 65535 x 65535 indexed is about 4.3 GB, far over 256 << 20 =
    // 268435456 bytes.
    const qint64 bytesPerPixel = format == QImage::Format_Indexed8 ? 1 : 3;
    if (qint64{size.width()} * size.height() * bytesPerPixel > kLimit) {
        qCWarning(lcVkt, "Title image of %d x %d is above the 256 MB limit", size.width(),
                  size.height());
        return false;
    }
    *picture = QImage(size, format);
    // QImage is null when its memory could not be had.
    return !picture->isNull();
#endif
}

// Entry i is the colour of index i in the INDEX8 pixels that readWhole decodes into the picture.
QVector<QRgb> ColourTable(const vurovi_info& info) {
    QVector<QRgb> table;
    table.reserve(static_cast<int>(info.palette_length));
    for (uint32_t i = 0; i < info.palette_length; ++i) {
        table.append(qRgb(info.palette_rgb[i][0], info.palette_rgb[i][1], info.palette_rgb[i][2]));
    }
    return table;
}

}  // namespace

bool VktHandler::canRead(QIODevice* device) {
    if (device == nullptr) return false;
    // peek leaves the device's position where it was.
    const QByteArray head = device->peek(kMagicLength);
    return vurovi_probe(head.constData(), static_cast<size_t>(head.size())) != 0;
}

bool VktHandler::canRead() const {
    // Once the header is loaded the device has been read to its end: the bytes kept answer.
    const bool titleImage =
        loaded_ ? vurovi_probe(stream_.constData(), static_cast<size_t>(stream_.size())) != 0
                : canRead(device());
    if (!titleImage) return false;
    setFormat("vkt");
    return true;
}

bool VktHandler::loadHeader() const {
    // loaded_ is set before reading, so a device with a bad header is read once only and later
    // calls return the cached header_.
    if (!loaded_) {
        loaded_ = true;
        if (device() != nullptr) stream_ = device()->readAll();
        header_ = vurovi_get_header(stream_.constData(), static_cast<size_t>(stream_.size()), &info_);
        if (header_ != VUROVI_OK) {
            qCWarning(lcVkt, "Not a readable title image: %s", vurovi_strerror(header_));
        }
    }
    return header_ == VUROVI_OK;
}

// An invalid or empty size, or one equal to the image's own, means no scaling; e.g. ScaledSize 640
// x 400 on a 640 x 400 image reads the indexed picture.
bool VktHandler::scaled() const {
    return scaledSize_.isValid() && !scaledSize_.isEmpty() &&
           scaledSize_ != QSize(static_cast<int>(info_.width), static_cast<int>(info_.height));
}

bool VktHandler::readWhole(QImage* picture) const {
    const uint64_t limit = PixelLimit();
    // Checked before allocating, against the header's size, since the header alone can claim 65535
    // x 65535.
    if (AbovePixelLimit(info_.width, info_.height, limit)) {
        qCWarning(lcVkt, "%s", PixelLimitMessage(info_.width, info_.height, limit).c_str());
        return false;
    }
    const QSize size(static_cast<int>(info_.width), static_cast<int>(info_.height));
    if (!AllocatePicture(size, QImage::Format_Indexed8, picture)) return false;
    picture->setColorTable(ColourTable(info_));
    // bytesPerLine is passed as the stride, so the decoder writes into QImage's padded rows.
    const vurovi_error result = vurovi_decode(
        stream_.constData(), static_cast<size_t>(stream_.size()), VUROVI_LAYOUT_INDEX8,
        picture->bits(), static_cast<size_t>(picture->sizeInBytes()),
        static_cast<size_t>(picture->bytesPerLine()), nullptr, nullptr);
    if (result != VUROVI_OK) {
        qCWarning(lcVkt, "Title image could not be decoded: %s", vurovi_strerror(result));
        return false;
    }
    return true;
}

// Straight to the scaled size: the working memory is a row reader and one row of sums.
bool VktHandler::readScaled(QImage* picture) const {
    // Checked first, before the work size or any allocation, since the caller chooses the scaled
    // size freely.
    if (scaledSize_.width() > kLargestSide || scaledSize_.height() > kLargestSide) {
        qCWarning(lcVkt, "Title image cannot be scaled to %d x %d (at most %d x %d)",
                  scaledSize_.width(), scaledSize_.height(), kLargestSide, kLargestSide);
        return false;
    }
    const auto width = static_cast<uint32_t>(scaledSize_.width());
    size_t workSize = 0;
    vurovi_error result = vurovi_scaled_work_size(info_.width, width, &workSize);
    if (result != VUROVI_OK) {
        qCWarning(lcVkt, "Title image could not be scaled: %s", vurovi_strerror(result));
        return false;
    }
    if (!AllocatePicture(scaledSize_, QImage::Format_RGB888, picture)) return false;
    // The work buffer is freed on every path after this, success or not.
    void* work = std::malloc(workSize);
    if (work == nullptr) {
        qCWarning(lcVkt, "Not enough memory to scale a title image");
        return false;
    }
    result = vurovi_decode_scaled(
        stream_.constData(), static_cast<size_t>(stream_.size()), VUROVI_LAYOUT_RGB8, width,
        static_cast<uint32_t>(scaledSize_.height()), picture->bits(),
        static_cast<size_t>(picture->sizeInBytes()), static_cast<size_t>(picture->bytesPerLine()),
        work, workSize, nullptr, nullptr);
    std::free(work);
    if (result != VUROVI_OK) {
        qCWarning(lcVkt, "Title image could not be decoded: %s", vurovi_strerror(result));
        return false;
    }
    return true;
}

bool VktHandler::read(QImage* image) {
    if (image == nullptr || !loadHeader()) return false;
    // A header of zero width or height is refused before any allocation.
    if (info_.width == 0 || info_.height == 0) {
        qCWarning(lcVkt, "Title image has no pixels (%u x %u)", info_.width, info_.height);
        return false;
    }
    QImage picture;
    // Decodes into a local picture that is copied to *image only on success, so a failed read
    // leaves *image as it was.
    if (!(scaled() ? readScaled(&picture) : readWhole(&picture))) return false;
    const QString comment = Comment(info_);
    if (!comment.isEmpty()) picture.setText(QStringLiteral("Comment"), comment);
    *image = picture;
    return true;
}

bool VktHandler::supportsOption(ImageOption option) const {
    return option == Size || option == ImageFormat || option == Description || option == ScaledSize;
}

void VktHandler::setOption(ImageOption option, const QVariant& value) {
    // A value that is not a size gives an invalid QSize, which scaled() treats as no scaling; the
    // setting must come before read() or option(ImageFormat) to count.
    if (option == ScaledSize) scaledSize_ = value.toSize();
}

QVariant VktHandler::option(ImageOption option) const {
    // Answered before loadHeader, so asking for it reads nothing from the device.
    if (option == ScaledSize) return scaledSize_;
    if (!supportsOption(option) || !loadHeader()) return {};
    switch (option) {
        case Size:
            return QSize(static_cast<int>(info_.width), static_cast<int>(info_.height));
        case ImageFormat:
            // The format read() would produce with the current ScaledSize.
            return scaled() ? QImage::Format_RGB888 : QImage::Format_Indexed8;
        case Description: {
            // "Key: value" pairs separated by blank lines, which QImageReader::text() splits;
            // the value is simplified so a blank line in the comment cannot split it.
            const QString comment = Comment(info_).simplified();
            if (comment.isEmpty()) return QString();
            return QStringLiteral("Comment: ") + comment;
        }
        default:
            return {};
    }
}

}  // namespace vurovi::viewers
