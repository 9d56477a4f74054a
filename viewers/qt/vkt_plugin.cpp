// Qt image format plug-in for title images (*.vkt, *.tft): every program that reads images
// through QImageReader (Gwenview, Dolphin's thumbnails, ...) opens them through it.
#include <QImageIOPlugin>

#include "viewers/qt/vkt_handler.h"

namespace vurovi::viewers {

class VktPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "vkt.json")

  public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override {
        if (format == "vkt" || format == "tft") return CanRead;
        if (!format.isEmpty() || device == nullptr || !device->isReadable()) return {};
        return VktHandler::canRead(device) ? Capabilities(CanRead) : Capabilities();
    }

    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override {
        auto* handler = new VktHandler;
        handler->setDevice(device);
        handler->setFormat(format.isEmpty() ? QByteArray("vkt") : format);
        return handler;
    }
};

}  // namespace vurovi::viewers

#include "vkt_plugin.moc"
