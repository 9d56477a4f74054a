// The Qt image format plug-in through QImageReader, as every Qt program uses it. ctest sets
// QT_PLUGIN_PATH as a user registering the plug-ins without root does (the Qt 6 and the Qt 5
// folder: each Qt must pass over the other's plug-in); main() makes those folders Qt's only
// ones, so the plug-in under test is the one found, whatever is installed.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QStringList>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/viewers/allocation_budget.h"
#include "tests/viewers/viewer_samples.h"
#include "vurovi/vurovi.h"

namespace vurovi::testing {
namespace {

QByteArray Bytes(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

RgbPicture Pixels(const QImage& image) {
    RgbPicture picture;
    if (image.isNull()) return picture;
    picture.width = static_cast<uint32_t>(image.width());
    picture.height = static_cast<uint32_t>(image.height());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb colour = image.pixel(x, y);
            picture.rgb.push_back(static_cast<uint8_t>(qRed(colour)));
            picture.rgb.push_back(static_cast<uint8_t>(qGreen(colour)));
            picture.rgb.push_back(static_cast<uint8_t>(qBlue(colour)));
        }
    }
    return picture;
}

bool Same(const RgbPicture& a, const RgbPicture& b) {
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

// The warnings Qt printed since the last call, one a line.
std::string warnings;
void KeepWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) warnings += message.toStdString() + "\n";
}
std::string TakeWarnings() {
    std::string taken;
    taken.swap(warnings);
    return taken;
}

void SetPixelLimit(const char* limit) {
    if (limit != nullptr) {
        qputenv("VUROVI_MAX_PIXELS", limit);
    } else {
        qunsetenv("VUROVI_MAX_PIXELS");
    }
}

TEST(QtImagePlugin, IsListedWithItsFormatsAndMimeType) {
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    ASSERT_TRUE(formats.contains("vkt")) << "is QT_PLUGIN_PATH the build's plug-in folders?";
    EXPECT_TRUE(formats.contains("tft"));
    EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-vesk-title"));
}

TEST(QtImagePlugin, ReadsSizeCommentAndPaletteOfEverySampleThenItsPixels) {
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.name);
        const std::vector<uint8_t> bytes = ReadFile(SamplePath(sample.name, ".vkt"));
        vurovi_info info{};
        ASSERT_EQ(vurovi_get_info(bytes.data(), bytes.size(), &info), VUROVI_OK);

        QImageReader reader(QString::fromStdString(SamplePath(sample.name, ".vkt")));
        ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
        EXPECT_EQ(reader.format(), "vkt");
        // Before any pixel is decoded:
        EXPECT_EQ(reader.size(),
                  QSize(static_cast<int>(info.width), static_cast<int>(info.height)));
        EXPECT_EQ(reader.imageFormat(), QImage::Format_Indexed8);
        EXPECT_EQ(reader.text("Comment").toStdString(), sample.comment);

        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.format(), QImage::Format_Indexed8);
        ASSERT_EQ(image.colorCount(), static_cast<int>(info.palette_length));
        for (uint32_t i = 0; i < info.palette_length; ++i) {
            EXPECT_EQ(image.color(static_cast<int>(i)),
                      qRgb(info.palette_rgb[i][0], info.palette_rgb[i][1], info.palette_rgb[i][2]));
        }
        EXPECT_TRUE(Same(Pixels(image), ReadBmp4(SamplePath(sample.name, ".bmp"))));
        EXPECT_EQ(image.text("Comment").toStdString(), sample.comment);
    }
}

TEST(QtImagePlugin, FindsTheFormatByContentOrByName) {
    const QByteArray bytes = Bytes(ReadFile(SamplePath("tiny", ".vkt")));
    const RgbPicture expected = ReadBmp4(SamplePath("tiny", ".bmp"));
    struct Case {
        const char* what;
        QByteArray format;
    };
    for (const Case& c :
         {Case{"by content", ""}, Case{"named vkt", "vkt"}, Case{"named tft", "tft"}}) {
        SCOPED_TRACE(c.what);
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, c.format);
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_TRUE(Same(Pixels(image), expected));
    }
    for (const char* name : {"TINY.TFT", "tiny.dat"}) {
        SCOPED_TRACE(name);
        const std::string path = ScratchDir() + "/" + name;
        WriteFile(path, ReadFile(SamplePath("tiny", ".vkt")));
        QImage image(QString::fromStdString(path));
        EXPECT_TRUE(Same(Pixels(image), expected));
    }
}

TEST(QtImagePlugin, CommentKeepsItsLinesAndDescriptionSimplifiesThem) {
    QBuffer buffer;
    buffer.setData(
        Bytes(SmallPictureWithComment("\x83^\x83"
                                      "C\x83g\x83\x8b\r\n\r\nsecond line\r\n")));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.text("Comment").toStdString(),
              "\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x88\xE3\x83\xAB second line");
    const QImage image = reader.read();
    EXPECT_EQ(image.text("Comment").toStdString(),
              "\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x88\xE3\x83\xAB\n\nsecond line");
}

// Programs ask the handler what it reads in any order; each answer holds whatever was asked
// before (the header is read from the device once, and kept).
TEST(QtImagePlugin, CanReadFormatSizeAndReadHoldInAnyOrder) {
    const std::string path = SamplePath("demo", ".vkt");
    const QByteArray bytes = Bytes(ReadFile(path));
    const RgbPicture expected = ReadBmp4(SamplePath("demo", ".bmp"));
    const std::map<std::string, std::function<void(QImageReader&)>> steps = {
        {"size", [](QImageReader& reader) { EXPECT_EQ(reader.size(), QSize(320, 200)); }},
        {"canRead", [](QImageReader& reader) { EXPECT_TRUE(reader.canRead()); }},
        {"format", [](QImageReader& reader) { EXPECT_EQ(reader.format(), "vkt"); }},
        {"read",
         [&](QImageReader& reader) {
             const QImage image = reader.read();
             EXPECT_TRUE(Same(Pixels(image), expected)) << reader.errorString().toStdString();
         }},
    };
    const std::vector<std::vector<std::string>> orders = {
        {"size", "canRead", "format", "read"}, {"canRead", "canRead", "read", "format"},
        {"size", "read", "canRead", "format"}, {"format", "size", "format", "read"},
        {"read", "canRead", "format", "size"},
    };
    for (const auto& order : orders) {
        std::string trace;
        for (const std::string& step : order) trace += step + " ";
        for (bool fromFile : {false, true}) {
            SCOPED_TRACE(trace + (fromFile ? "on the file" : "on a buffer"));
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader fileReader(QString::fromStdString(path));
            QImageReader bufferReader(&buffer);
            QImageReader& reader = fromFile ? fileReader : bufferReader;
            for (const std::string& step : order) steps.at(step)(reader);
        }
    }
}

// QImageReader::setScaledSize: the picture decoded straight to that size (RGB888, what the
// library's scaled decode gives), at any size asked; at its own size the indexed picture.
TEST(QtImagePlugin, ScaledSizeReadsWhatTheLibraryScalesTo) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        QSize size;
    };
    const Case cases[] = {
        {"demo", ReadFile(SamplePath("demo", ".vkt")), QSize(160, 100)},
        {"boing", ReadFile(SamplePath("boing", ".vkt")), QSize(33, 17)},
        {"tiny upwards", ReadFile(SamplePath("tiny", ".vkt")), QSize(40, 7)},
        {"rings to a pixel", ReadFile(SamplePath("rings", ".vkt")), QSize(1, 1)},
        {"the 155-byte claim of 65535 x 65535", ClaimedPicture(65535, 65535), QSize(256, 256)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QBuffer buffer;
        buffer.setData(Bytes(c.bytes));
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setScaledSize(c.size);
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.format(), QImage::Format_RGB888);
        const RgbPicture expected = DecodeScaledRgb(c.bytes, static_cast<uint32_t>(c.size.width()),
                                                    static_cast<uint32_t>(c.size.height()));
        ASSERT_FALSE(expected.rgb.empty());
        EXPECT_TRUE(Same(Pixels(image), expected));
    }
    QImageReader ownSize(QString::fromStdString(SamplePath("demo", ".vkt")));
    ownSize.setScaledSize(QSize(320, 200));
    const QImage image = ownSize.read();
    EXPECT_EQ(image.format(), QImage::Format_Indexed8);
    EXPECT_TRUE(Same(Pixels(image), ReadBmp4(SamplePath("demo", ".bmp"))));
}

// A picture read at its own size is refused above VUROVI_MAX_PIXELS (VUROVI_DEFAULT_MAX_PIXELS
// when it is unset, none when 0) with a warning that says so; a scaled size is not limited
// by it. Qt's own allocation limit (Qt 6; the same 256 MB in the Qt 5 build) applies too.
TEST(QtImagePlugin, FullSizeIsLimitedByVuroviMaxPixelsAndQtsAllocationLimit) {
    struct Case {
        const char* limit;  // nullptr: unset
        std::vector<uint8_t> bytes;
        QSize scaled;            // invalid: the picture's own size
        const char* refusal;     // the warning, or nullptr when it reads
        bool qtRefuses = false;  // refused by the allocation limit instead
    };
    const std::vector<uint8_t> demo = ReadFile(SamplePath("demo", ".vkt"));
    const Case cases[] = {
        {nullptr, ClaimedPicture(65535, 65535), QSize(),
         "Title image of 65535 x 65535 pixels is above the limit of 16777216 pixels "
         "(VUROVI_MAX_PIXELS)"},
        {nullptr, ClaimedPicture(4096, 4096), QSize(), nullptr},
        {"63999", demo, QSize(),
         "Title image of 320 x 200 pixels is above the limit of 63999 pixels "
         "(VUROVI_MAX_PIXELS)"},
        {"64000", demo, QSize(), nullptr},
        {"1000", demo, QSize(160, 100), nullptr},
        {"0", ClaimedPicture(4097, 4097), QSize(), nullptr},
        {"0", ClaimedPicture(65535, 65535), QSize(), nullptr, true},
        {nullptr, demo, QSize(20000, 20000), nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("VUROVI_MAX_PIXELS=") +
                     (c.limit != nullptr ? c.limit : "(unset)") + ", scaled " +
                     std::to_string(c.scaled.width()) + "x" + std::to_string(c.scaled.height()));
        SetPixelLimit(c.limit);
        vurovi_info info{};
        ASSERT_EQ(vurovi_get_info(c.bytes.data(), c.bytes.size(), &info), VUROVI_OK);
        QBuffer buffer;
        buffer.setData(Bytes(c.bytes));
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        if (c.scaled.isValid()) reader.setScaledSize(c.scaled);
        EXPECT_EQ(reader.size(),
                  QSize(static_cast<int>(info.width), static_cast<int>(info.height)));
        TakeWarnings();
        const QImage image = reader.read();
        const std::string warned = TakeWarnings();
        if (c.refusal != nullptr) {
            EXPECT_TRUE(image.isNull());
            EXPECT_EQ(warned, std::string(c.refusal) + "\n");
        } else if (c.qtRefuses) {
            EXPECT_TRUE(image.isNull());
            EXPECT_NE(warned.find("limit"), std::string::npos) << warned;
            EXPECT_EQ(warned.find("VUROVI_MAX_PIXELS"), std::string::npos) << warned;
        } else {
            ASSERT_FALSE(image.isNull()) << warned;
            const RgbPicture expected =
                c.scaled.isValid()
                    ? DecodeScaledRgb(c.bytes, static_cast<uint32_t>(c.scaled.width()),
                                      static_cast<uint32_t>(c.scaled.height()))
                    : DecodeRgb(c.bytes);
            EXPECT_TRUE(Same(Pixels(image), expected));
        }
    }
    SetPixelLimit(nullptr);
}

// Every regression case, every fuzz seed and every sample cut short: no picture, or the
// one libvurovi decodes (for a cut stream, its missing part in colour 0), none above the
// pixel limit; never a crash
// (run under AddressSanitizer by the asan preset).
TEST(QtImagePlugin, HostileAndCutInputsGiveNoPictureOrTheDocumentedOne) {
    for (const HostileInput& input : HostileInputs()) {
        SCOPED_TRACE(input.name);
        vurovi_info info;
        const bool headerValid =
            vurovi_get_info(input.bytes.data(), input.bytes.size(), &info) == VUROVI_OK;
        const bool hasPixels = headerValid && info.width > 0 && info.height > 0;
        QBuffer buffer;
        buffer.setData(Bytes(input.bytes));
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "vkt");
        const QImage image = reader.read();
        if (!hasPixels || uint64_t{info.width} * info.height > VUROVI_DEFAULT_MAX_PIXELS) {
            EXPECT_TRUE(image.isNull());
        } else {
            ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
            EXPECT_TRUE(Same(Pixels(image), DecodeRgb(input.bytes)));
        }
    }
}

}  // namespace
}  // namespace vurovi::testing

int main(int argc, char** argv) {
    vurovi::testing::LimitAllocations();
    qunsetenv("VUROVI_MAX_PIXELS");  // the default limit, whatever the caller's environment
    qInstallMessageHandler(vurovi::testing::KeepWarnings);
    // Without QT_PLUGIN_PATH (listing the tests) no folder at all.
    const QString path = qEnvironmentVariable("QT_PLUGIN_PATH");
    QCoreApplication::setLibraryPaths(path.isEmpty() ? QStringList()
                                                     : path.split(QLatin1Char(':')));
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
