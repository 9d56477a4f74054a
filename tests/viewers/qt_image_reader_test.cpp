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

// QImageReader's allocation limit (256 MB unless the program sets another) applies: a
// header claiming 65535 x 65535 is refused before its 4 GB are taken, yet its size is read.
TEST(QtImagePlugin, RefusesAPictureAboveTheAllocationLimit) {
    QImageReader reader(QString(VUROVI_SOURCE_DIR) + "/fuzz/corpus/largest_size.vkt");
    EXPECT_EQ(reader.size(), QSize(65535, 65535));
    EXPECT_TRUE(reader.read().isNull());
}

// Every regression case, every fuzz seed and every sample cut short: no picture, or the
// one libvurovi decodes (for a cut stream, its missing part in colour 0); never a crash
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
        if (!hasPixels || info.width * size_t{info.height} > kLoadablePictureBytes) {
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
    // Without QT_PLUGIN_PATH (listing the tests) no folder at all.
    const QString path = qEnvironmentVariable("QT_PLUGIN_PATH");
    QCoreApplication::setLibraryPaths(path.isEmpty() ? QStringList()
                                                     : path.split(QLatin1Char(':')));
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
