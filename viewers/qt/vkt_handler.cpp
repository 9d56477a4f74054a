#include "viewers/qt/vkt_handler.h"

#include <QColor>
#include <QIODevice>
#include <QImage>
#include <QLoggingCategory>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QVector>
#include <string>

#include "viewers/common/comment_text.h"

Q_LOGGING_CATEGORY(lcVkt, "vurovi.imageformats.vkt", QtWarningMsg)

namespace vurovi::viewers {
namespace {

constexpr qint64 kMagicLength = 4;

QString Comment(const vurovi_info& info) {
    const std::string text = CommentText(info.comment, info.comment_length);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An indexed picture of `size`, within the program's allocation limit.
bool AllocatePicture(const QSize& size, QImage* picture) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // QImageReader's limit (256 MB unless the program sets another): a header claiming a
    // huge picture is refused before any memory is taken.
    return QImageIOHandler::allocateImage(size, QImage::Format_Indexed8, picture);
#else
    // Qt 5 has no such limit; Qt 6's default keeps a few bytes of header from taking
    // gigabytes.
    constexpr qint64 kLimit = qint64{256} << 20;
    if (qint64{size.width()} * size.height() > kLimit) {
        qCWarning(lcVkt, "Title image of %d x %d is above the 256 MB limit", size.width(),
                  size.height());
        return false;
    }
    *picture = QImage(size, QImage::Format_Indexed8);
    return !picture->isNull();
#endif
}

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
    const QByteArray head = device->peek(kMagicLength);
    return vurovi_probe(head.constData(), static_cast<size_t>(head.size())) != 0;
}

bool VktHandler::canRead() const {
    if (!canRead(device())) return false;
    setFormat("vkt");
    return true;
}

bool VktHandler::loadHeader() const {
    if (!loaded_) {
        loaded_ = true;
        if (device() != nullptr) stream_ = device()->readAll();
        header_ = vurovi_get_info(stream_.constData(), static_cast<size_t>(stream_.size()), &info_);
        if (header_ != VUROVI_OK) {
            qCWarning(lcVkt, "Not a readable title image: %s", vurovi_strerror(header_));
        }
    }
    return header_ == VUROVI_OK;
}

bool VktHandler::read(QImage* image) {
    if (image == nullptr || !loadHeader()) return false;
    const QSize size(static_cast<int>(info_.width), static_cast<int>(info_.height));
    if (size.isEmpty()) {
        qCWarning(lcVkt, "Title image has no pixels (%d x %d)", size.width(), size.height());
        return false;
    }
    QImage picture;
    if (!AllocatePicture(size, &picture)) return false;
    picture.setColorTable(ColourTable(info_));
    const vurovi_error result = vurovi_decode(
        stream_.constData(), static_cast<size_t>(stream_.size()), VUROVI_LAYOUT_INDEX8,
        picture.bits(), static_cast<size_t>(picture.sizeInBytes()),
        static_cast<size_t>(picture.bytesPerLine()), nullptr, nullptr);
    if (result != VUROVI_OK) {
        qCWarning(lcVkt, "Title image could not be decoded: %s", vurovi_strerror(result));
        return false;
    }
    const QString comment = Comment(info_);
    if (!comment.isEmpty()) picture.setText(QStringLiteral("Comment"), comment);
    *image = picture;
    return true;
}

bool VktHandler::supportsOption(ImageOption option) const {
    return option == Size || option == ImageFormat || option == Description;
}

QVariant VktHandler::option(ImageOption option) const {
    if (!supportsOption(option) || !loadHeader()) return {};
    switch (option) {
        case Size:
            return QSize(static_cast<int>(info_.width), static_cast<int>(info_.height));
        case ImageFormat:
            return QImage::Format_Indexed8;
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
