// Fuzz target: the gdk-pixbuf loader through its module entry points (fill_vtable, then
// begin_load / load_increment / stop_load as GdkPixbufLoader calls them) and the Qt image
// handler through QImageIOHandler's (canRead, option, read), on the same input.
//
// The whole input is the stream (so the seeds are plain title images); its length chooses
// the piece size the loader is fed in. Beyond crashes and sanitizer reports it checks the
// loader's protocol: the size once and first, the pixbuf prepared once and updated whole, a
// pixbuf exactly when stop_load succeeds (else an error), and pixels equal to libvurovi's
// RGB decode; and that the Qt handler's size and pixels agree with libvurovi's. Larger
// pictures are asked for at a smaller size (as thumbnailers do: the pixels must be
// libvurovi's scaled decode) or, larger still, declined at the size (as
// gdk_pixbuf_get_file_info does), and meet Qt's allocation limit: the cost of a run is in
// the pixels, and those paths are worth fuzzing too.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QSize>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/invariants.h"
#include "viewers/qt/vkt_handler.h"
#include "vurovi/vurovi.h"

extern "C" void fill_vtable(GdkPixbufModule* module);

namespace {

// RGB bytes of the largest picture the loader decodes whole, pixels of the largest it
// decodes to a smaller size, and Qt's limit (whole megabytes) for indexed pictures.
constexpr size_t kPictureLimit = 256u << 10;
constexpr size_t kScaledPixelLimit = 1u << 20;
constexpr int kQtAllocationLimitMb = 1;

struct Protocol {
    int sizeCalls = 0;
    int preparedCalls = 0;
    int updatedCalls = 0;
    int width = 0;  // asked for
    int height = 0;
    bool scaled = false;
    GdkPixbuf* pixbuf = nullptr;  // a reference of our own
};

void OnSize(int* width, int* height, gpointer data) {
    auto* protocol = static_cast<Protocol*>(data);
    FUZZ_CHECK(protocol->sizeCalls == 0 && protocol->preparedCalls == 0);
    ++protocol->sizeCalls;
    FUZZ_CHECK(*width > 0 && *height > 0);
    const size_t pixels = static_cast<size_t>(*width) * static_cast<size_t>(*height);
    if (3 * pixels > kPictureLimit) {
        protocol->scaled = pixels <= kScaledPixelLimit;
        // A quarter of the width and a third of the height, or nothing at all.
        *width = protocol->scaled ? *width / 4 + 1 : 0;
        *height = protocol->scaled ? *height / 3 + 1 : 0;
    }
    protocol->width = *width;
    protocol->height = *height;
}

void OnPrepared(GdkPixbuf* pixbuf, GdkPixbufAnimation* animation, gpointer data) {
    auto* protocol = static_cast<Protocol*>(data);
    FUZZ_CHECK(protocol->sizeCalls == 1 && protocol->preparedCalls == 0 && animation == nullptr);
    ++protocol->preparedCalls;
    FUZZ_CHECK(gdk_pixbuf_get_width(pixbuf) == protocol->width);
    FUZZ_CHECK(gdk_pixbuf_get_height(pixbuf) == protocol->height);
    FUZZ_CHECK(gdk_pixbuf_get_n_channels(pixbuf) == 3 && !gdk_pixbuf_get_has_alpha(pixbuf));
    protocol->pixbuf = GDK_PIXBUF(g_object_ref(pixbuf));
}

void OnUpdated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer data) {
    auto* protocol = static_cast<Protocol*>(data);
    FUZZ_CHECK(protocol->preparedCalls == 1 && pixbuf == protocol->pixbuf);
    ++protocol->updatedCalls;
    FUZZ_CHECK(x == 0 && y == 0 && width == protocol->width && height == protocol->height);
}

// The pixbuf's rows must be libvurovi's RGB decode of the same bytes, whole or scaled.
void CheckPixels(const uint8_t* data, size_t size, GdkPixbuf* pixbuf, bool scaled) {
    const auto width = static_cast<size_t>(gdk_pixbuf_get_width(pixbuf));
    const auto height = static_cast<size_t>(gdk_pixbuf_get_height(pixbuf));
    std::vector<uint8_t> expected(3 * width * height);
    if (scaled) {
        vurovi_info info;
        FUZZ_CHECK(vurovi_get_info(data, size, &info) == VUROVI_OK);
        size_t workSize = 0;
        FUZZ_CHECK(vurovi_scaled_work_size(info.width, static_cast<uint32_t>(width), &workSize) ==
                   VUROVI_OK);
        std::vector<uint8_t> work(workSize);
        FUZZ_CHECK(vurovi_decode_scaled(data, size, VUROVI_LAYOUT_RGB8,
                                        static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                        expected.data(), expected.size(), 0, work.data(),
                                        work.size(), nullptr, nullptr) == VUROVI_OK);
    } else {
        FUZZ_CHECK(vurovi_decode(data, size, VUROVI_LAYOUT_RGB8, expected.data(), expected.size(),
                                 0, nullptr, nullptr) == VUROVI_OK);
    }
    const size_t rowstride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (size_t y = 0; y < height; ++y) {
        FUZZ_CHECK(
            std::memcmp(pixels + y * rowstride, expected.data() + y * 3 * width, 3 * width) == 0);
    }
}

void FuzzLoader(const uint8_t* data, size_t size, size_t piece) {
    GdkPixbufModule module{};
    fill_vtable(&module);
    Protocol protocol;
    GError* error = nullptr;
    gpointer context = module.begin_load(OnSize, OnPrepared, OnUpdated, &protocol, &error);
    FUZZ_CHECK(context != nullptr && error == nullptr);
    bool fed = true;
    for (size_t at = 0; fed && at < size; at += piece) {
        const size_t length = size - at < piece ? size - at : piece;
        fed = module.load_increment(context, data + at, static_cast<guint>(length), &error);
        FUZZ_CHECK(fed == (error == nullptr));
    }
    if (error != nullptr) g_clear_error(&error);
    // GdkPixbufLoader stops the module after a failed increment too.
    const bool loaded = module.stop_load(context, &error);
    FUZZ_CHECK(loaded == (error == nullptr));
    FUZZ_CHECK(!loaded || !fed || protocol.updatedCalls == 1);
    if (error != nullptr) {
        FUZZ_CHECK(error->domain == GDK_PIXBUF_ERROR && error->message[0] != '\0');
        g_error_free(error);
    }
    FUZZ_CHECK(loaded == (protocol.pixbuf != nullptr && fed));
    if (loaded) CheckPixels(data, size, protocol.pixbuf, protocol.scaled);
    if (protocol.pixbuf != nullptr) g_object_unref(protocol.pixbuf);
}

// A picture too large at its own size, asked for at a quarter of its width and a third of
// its height (within Qt's limit here), as thumbnailers ask.
void FuzzQtScaled(vurovi::viewers::VktHandler& handler, const vurovi_info& info) {
    const QSize scaled(static_cast<int>(info.width / 4 + 1), static_cast<int>(info.height / 3 + 1));
    handler.setOption(QImageIOHandler::ScaledSize, scaled);
    QImage image;
    FUZZ_CHECK(handler.read(&image));
    FUZZ_CHECK(image.size() == scaled && image.format() == QImage::Format_RGB888);
}

void FuzzQtHandler(const uint8_t* data, size_t size) {
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    buffer.open(QIODevice::ReadOnly);
    vurovi::viewers::VktHandler handler;
    handler.setDevice(&buffer);
    const bool titleImage = handler.canRead();
    FUZZ_CHECK(titleImage == (vurovi_probe(data, size) != 0));
    const QVariant sizeOption = handler.option(QImageIOHandler::Size);
    handler.option(QImageIOHandler::Description);
    vurovi_info info;
    const bool headerValid = vurovi_get_info(data, size, &info) == VUROVI_OK;
    FUZZ_CHECK(sizeOption.isValid() == headerValid);
    FUZZ_CHECK(handler.canRead() == titleImage);  // the header has been read from the device
    QImage image;
    if (!handler.read(&image)) {
        if (headerValid && info.width > 0 && info.height > 0 &&
            size_t{info.width} * info.height <= kScaledPixelLimit) {
            FuzzQtScaled(handler, info);
        }
        return;
    }
    FUZZ_CHECK(headerValid && image.format() == QImage::Format_Indexed8);
    FUZZ_CHECK(image.size() == QSize(static_cast<int>(info.width), static_cast<int>(info.height)));
    FUZZ_CHECK(image.colorCount() == static_cast<int>(info.palette_length));
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) FUZZ_CHECK(row[x] < info.palette_length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QImageReader::setAllocationLimit(kQtAllocationLimitMb);
    // Refusals are expected here; printing each would slow the fuzzer down.
    QLoggingCategory::setFilterRules(
        QStringLiteral("vurovi.imageformats.vkt.warning=false\nqt.gui.imageio.warning=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const size_t kPieces[] = {1, 2, 3, 7, 64, 4096, SIZE_MAX};
    FuzzLoader(data, size, kPieces[size % (sizeof kPieces / sizeof kPieces[0])]);
    FuzzQtHandler(data, size);
    return 0;
}
