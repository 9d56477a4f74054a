// The gdk-pixbuf loader through the real gdk-pixbuf library, as GTK viewers use it. main()
// points GDK_PIXBUF_MODULE_FILE at the private loader cache that gdk-pixbuf-query-loaders
// wrote for the built module, and XDG_DATA_HOME at a private MIME database with the title
// image type (ctest's viewer_registration fixture makes both), so nothing on the system is
// changed or used.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/viewers/allocation_budget.h"
#include "tests/viewers/viewer_samples.h"
#include "vurovi/vurovi.h"

namespace vurovi::testing {
namespace {

// What a GdkPixbufLoader reported while it was fed, and what it ended with.
struct LoadResult {
    GdkPixbuf* pixbuf = nullptr;  // owned
    std::string error;            // empty when it loaded
    int errorCode = -1;
    std::vector<std::string> events;  // "size WxH after N bytes", "prepared", "updated X,Y WxH"
    size_t fed = 0;

    LoadResult() = default;
    LoadResult(const LoadResult&) = delete;
    LoadResult& operator=(const LoadResult&) = delete;
    ~LoadResult() {
        if (pixbuf != nullptr) g_object_unref(pixbuf);
    }
};

void OnSizePrepared(GdkPixbufLoader*, int width, int height, gpointer data) {
    auto* result = static_cast<LoadResult*>(data);
    result->events.push_back("size " + std::to_string(width) + "x" + std::to_string(height) +
                             " after " + std::to_string(result->fed) + " bytes");
}

void OnAreaPrepared(GdkPixbufLoader*, gpointer data) {
    static_cast<LoadResult*>(data)->events.push_back("prepared");
}

void OnAreaUpdated(GdkPixbufLoader*, int x, int y, int width, int height, gpointer data) {
    static_cast<LoadResult*>(data)->events.push_back(
        "updated " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) +
        "x" + std::to_string(height));
}

void TakeError(GError* error, LoadResult& result) {
    result.error = error->message != nullptr ? error->message : "";
    if (result.error.empty()) result.error = "(empty message)";
    result.errorCode = error->domain == GDK_PIXBUF_ERROR ? error->code : -2;
    g_error_free(error);
}

// Feeds `bytes` in pieces of `chunk` to a loader for `type` (nullptr: found by content),
// asking for width x height when they are not 0 (as thumbnailers do).
void LoadInChunks(const std::vector<uint8_t>& bytes, size_t chunk, const char* type,
                  LoadResult& result, int width = 0, int height = 0) {
    GError* error = nullptr;
    GdkPixbufLoader* loader =
        type != nullptr ? gdk_pixbuf_loader_new_with_type(type, &error) : gdk_pixbuf_loader_new();
    ASSERT_NE(loader, nullptr) << (error != nullptr ? error->message : "");
    if (width > 0 && height > 0) gdk_pixbuf_loader_set_size(loader, width, height);
    g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &result);
    g_signal_connect(loader, "area-prepared", G_CALLBACK(OnAreaPrepared), &result);
    g_signal_connect(loader, "area-updated", G_CALLBACK(OnAreaUpdated), &result);
    bool ok = true;
    for (size_t at = 0; ok && at < bytes.size(); at += chunk) {
        const size_t piece = std::min(chunk, bytes.size() - at);
        result.fed = at + piece;
        ok = gdk_pixbuf_loader_write(loader, bytes.data() + at, piece, &error);
    }
    if (ok) {
        ok = gdk_pixbuf_loader_close(loader, &error);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    if (ok) {
        result.pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (result.pixbuf != nullptr) g_object_ref(result.pixbuf);
    } else if (error != nullptr) {
        TakeError(error, result);
    } else {
        result.error = "(failed without an error)";
    }
    g_object_unref(loader);
}

void LoadFile(const std::string& path, LoadResult& result) {
    GError* error = nullptr;
    result.pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (result.pixbuf == nullptr) {
        if (error != nullptr) {
            TakeError(error, result);
        } else {
            result.error = "(failed without an error)";
        }
    }
}

// The pixbuf's pixels without row padding; an empty picture when it is not 8-bit RGB.
RgbPicture Pixels(GdkPixbuf* pixbuf) {
    RgbPicture picture;
    if (pixbuf == nullptr || gdk_pixbuf_get_n_channels(pixbuf) != 3 ||
        gdk_pixbuf_get_has_alpha(pixbuf) || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
        return picture;
    }
    picture.width = static_cast<uint32_t>(gdk_pixbuf_get_width(pixbuf));
    picture.height = static_cast<uint32_t>(gdk_pixbuf_get_height(pixbuf));
    const size_t rowstride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (uint32_t y = 0; y < picture.height; ++y) {
        picture.rgb.insert(picture.rgb.end(), pixels + y * rowstride,
                           pixels + y * rowstride + size_t{3} * picture.width);
    }
    return picture;
}

// Where two pictures first differ, or "" when they are the same.
std::string Difference(const RgbPicture& actual, const RgbPicture& expected) {
    if (actual.width != expected.width || actual.height != expected.height) {
        return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
               ", expected " + std::to_string(expected.width) + "x" +
               std::to_string(expected.height);
    }
    for (size_t i = 0; i < expected.rgb.size(); ++i) {
        if (actual.rgb[i] != expected.rgb[i]) {
            const size_t pixel = i / 3;
            return "pixel (" + std::to_string(pixel % expected.width) + ", " +
                   std::to_string(pixel / expected.width) + ") differs";
        }
    }
    return "";
}

std::string CommentOption(GdkPixbuf* pixbuf) {
    const char* comment = pixbuf != nullptr ? gdk_pixbuf_get_option(pixbuf, "comment") : nullptr;
    return comment != nullptr ? comment : "(none)";
}

vurovi_info Info(const std::vector<uint8_t>& bytes) {
    vurovi_info info{};
    EXPECT_EQ(vurovi_get_info(bytes.data(), bytes.size(), &info), VUROVI_OK);
    return info;
}

TEST(GdkPixbufLoader, IsRegisteredForTheTitleImageType) {
    GSList* formats = gdk_pixbuf_get_formats();
    GdkPixbufFormat* found = nullptr;
    for (GSList* item = formats; item != nullptr; item = item->next) {
        auto* format = static_cast<GdkPixbufFormat*>(item->data);
        gchar* name = gdk_pixbuf_format_get_name(format);
        if (g_strcmp0(name, "vkt") == 0) found = format;
        g_free(name);
    }
    g_slist_free(formats);
    ASSERT_NE(found, nullptr) << "no vkt loader: is GDK_PIXBUF_MODULE_FILE the private cache?";

    gchar** mimeTypes = gdk_pixbuf_format_get_mime_types(found);
    gchar** extensions = gdk_pixbuf_format_get_extensions(found);
    EXPECT_TRUE(g_strv_contains(mimeTypes, "image/x-vesk-title"));
    EXPECT_TRUE(g_strv_contains(extensions, "vkt"));
    EXPECT_TRUE(g_strv_contains(extensions, "tft"));
    EXPECT_FALSE(gdk_pixbuf_format_is_writable(found));
    g_strfreev(mimeTypes);
    g_strfreev(extensions);
}

TEST(GdkPixbufLoader, OpensEverySampleFileWithTheBitmapsColoursAndComment) {
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.name);
        LoadResult result;
        LoadFile(SamplePath(sample.name, ".vkt"), result);
        ASSERT_EQ(result.error, "");
        EXPECT_EQ(Difference(Pixels(result.pixbuf), ReadBmp4(SamplePath(sample.name, ".bmp"))), "");
        EXPECT_EQ(CommentOption(result.pixbuf), sample.comment);
    }
}

TEST(GdkPixbufLoader, FindsTheFormatByContentUnderAnyName) {
    const std::vector<uint8_t> bytes = ReadFile(SamplePath("tiny", ".vkt"));
    for (const char* name : {"TINY.TFT", "tiny.tft", "tiny.dat", "tiny"}) {
        SCOPED_TRACE(name);
        const std::string path = ScratchDir() + "/" + name;
        WriteFile(path, bytes);
        GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr);
        ASSERT_NE(format, nullptr);
        gchar* formatName = gdk_pixbuf_format_get_name(format);
        EXPECT_STREQ(formatName, "vkt");
        g_free(formatName);
        LoadResult result;
        LoadFile(path, result);
        EXPECT_EQ(Difference(Pixels(result.pixbuf), ReadBmp4(SamplePath("tiny", ".bmp"))), "");
    }
}

// Viewers load through GdkPixbufLoader as the bytes arrive: the size comes as soon as the
// header is in, the pixels when the stream is closed, whatever the pieces.
TEST(GdkPixbufLoader, FedInPiecesReportsTheSizeFirstThenThePicture) {
    for (const Sample& sample : Samples()) {
        const std::vector<uint8_t> bytes = ReadFile(SamplePath(sample.name, ".vkt"));
        const RgbPicture expected = ReadBmp4(SamplePath(sample.name, ".bmp"));
        const vurovi_info info = Info(bytes);
        const std::string size = std::to_string(info.width) + "x" + std::to_string(info.height);
        for (size_t chunk : {1, 7, 4096}) {
            SCOPED_TRACE(sample.name + " in pieces of " + std::to_string(chunk));
            LoadResult result;
            LoadInChunks(bytes, chunk, "vkt", result);
            ASSERT_EQ(result.error, "");
            EXPECT_EQ(Difference(Pixels(result.pixbuf), expected), "");
            EXPECT_EQ(CommentOption(result.pixbuf), sample.comment);
            // The size fields end where the palette begins.
            const size_t sizeKnownAt =
                std::min(bytes.size(), (info.palette_offset + chunk - 1) / chunk * chunk);
            const std::vector<std::string> expectedEvents = {
                "size " + size + " after " + std::to_string(sizeKnownAt) + " bytes", "prepared",
                "updated 0,0 " + size};
            EXPECT_EQ(result.events, expectedEvents);
        }
    }
}

TEST(GdkPixbufLoader, LoaderWithoutATypeFindsTheFormatByContent) {
    const std::vector<uint8_t> bytes = ReadFile(SamplePath("demo", ".vkt"));
    LoadResult result;
    LoadInChunks(bytes, 7, nullptr, result);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(Difference(Pixels(result.pixbuf), ReadBmp4(SamplePath("demo", ".bmp"))), "");

    GError* error = nullptr;
    GdkPixbufLoader* byMime = gdk_pixbuf_loader_new_with_mime_type("image/x-vesk-title", &error);
    ASSERT_NE(byMime, nullptr) << (error != nullptr ? error->message : "");
    gdk_pixbuf_loader_close(byMime, nullptr);
    g_object_unref(byMime);
}

// gdk_pixbuf_get_file_info stops the loader at the size: a header claiming 65535 x 65535
// is answered without the gigabytes its pixels would take.
TEST(GdkPixbufLoader, SizeAloneIsReadWithoutDecoding) {
    const std::string path = std::string(VUROVI_SOURCE_DIR) + "/fuzz/corpus/largest_size.vkt";
    int width = 0;
    int height = 0;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(width, 65535);
    EXPECT_EQ(height, 65535);
}

// A size asked for is decoded straight to that size by the box filter: gdk-pixbuf scales
// nothing afterwards, so the pixels are the filter's of the whole picture.
TEST(GdkPixbufLoader, DecodesStraightToTheSizeAskedFor) {
    struct Case {
        const char* sample;
        int width;
        int height;
    };
    const Case cases[] = {
        {"demo", 160, 100}, {"boing", 33, 17}, {"rings", 1, 1}, {"tiny", 40, 7}, {"tiny", 16, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sample) + " at " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        const RgbPicture expected =
            BoxFilter(ReadBmp4(SamplePath(c.sample, ".bmp")), static_cast<uint32_t>(c.width),
                      static_cast<uint32_t>(c.height));
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(SamplePath(c.sample, ".vkt").c_str(),
                                                              c.width, c.height, FALSE, &error);
        ASSERT_NE(pixbuf, nullptr) << (error != nullptr ? error->message : "");
        EXPECT_EQ(Difference(Pixels(pixbuf), expected), "");
        g_object_unref(pixbuf);

        LoadResult result;
        LoadInChunks(ReadFile(SamplePath(c.sample, ".vkt")), 7, "vkt", result, c.width, c.height);
        ASSERT_EQ(result.error, "");
        EXPECT_EQ(Difference(Pixels(result.pixbuf), expected), "");
        ASSERT_EQ(result.events.size(), 3u);
        EXPECT_EQ(result.events[1], "prepared");
        EXPECT_EQ(result.events[2],
                  "updated 0,0 " + std::to_string(c.width) + "x" + std::to_string(c.height));
    }
}

// The 155-byte file claiming 65535 x 65535 (13 GB as a pixbuf) as a file manager's
// thumbnail: the loader is never asked for more than the thumbnail, and this program may
// not take even a quarter of the full picture (allocation_budget.h).
TEST(GdkPixbufLoader, HugeClaimAtAThumbnailsSizeCostsTheThumbnail) {
    const std::vector<uint8_t> bytes = ClaimedPicture(65535, 65535);
    ASSERT_EQ(bytes.size(), 155u);
    const std::string path = ScratchDir() + "/huge-claim.vkt";
    WriteFile(path, bytes);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(path.c_str(), 256, 256, &error);
    ASSERT_NE(pixbuf, nullptr) << (error != nullptr ? error->message : "");
    EXPECT_EQ(Difference(Pixels(pixbuf), Plain(256, 256, kClaimColour)), "");
    g_object_unref(pixbuf);

    LoadResult result;
    LoadInChunks(bytes, 4096, "vkt", result, 256, 128);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(Difference(Pixels(result.pixbuf), Plain(256, 128, kClaimColour)), "");
    const std::vector<std::string> events = {"size 65535x65535 after 155 bytes", "prepared",
                                             "updated 0,0 256x128"};
    EXPECT_EQ(result.events, events);
}

// A picture opened at its own size is refused above VUROVI_MAX_PIXELS (VUROVI_DEFAULT_MAX_PIXELS
// when it is unset or not a number, none when 0); a size asked for is not limited by it.
TEST(GdkPixbufLoader, FullSizeIsLimitedByVuroviMaxPixels) {
    struct Case {
        const char* limit;  // nullptr: unset
        std::vector<uint8_t> bytes;
        int width = 0;  // asked for; 0: the picture's own size
        int height = 0;
        const char* refusal;  // nullptr: loads
    };
    const std::vector<uint8_t> demo = ReadFile(SamplePath("demo", ".vkt"));
    const char* above =
        "Title image of 4097 x 4096 pixels is above the limit of 16777216 pixels "
        "(VUROVI_MAX_PIXELS)";
    const Case cases[] = {
        {nullptr, ClaimedPicture(65535, 65535), 0, 0,
         "Title image of 65535 x 65535 pixels is above the limit of 16777216 pixels "
         "(VUROVI_MAX_PIXELS)"},
        {nullptr, ClaimedPicture(4096, 4096), 0, 0, nullptr},
        {nullptr, ClaimedPicture(4097, 4096), 0, 0, above},
        {"not a number", ClaimedPicture(4097, 4096), 0, 0, above},
        {"", ClaimedPicture(4097, 4096), 0, 0, above},
        {"0", ClaimedPicture(4097, 4097), 0, 0, nullptr},
        {"20000000", ClaimedPicture(4097, 4097), 0, 0, nullptr},
        {"64000", demo, 0, 0, nullptr},
        {"63999", demo, 0, 0,
         "Title image of 320 x 200 pixels is above the limit of 63999 pixels "
         "(VUROVI_MAX_PIXELS)"},
        {"16000", demo, 160, 100, nullptr},
        // A scaled size costs what was asked: the limit applies to it, not to the claim.
        {"4096", ClaimedPicture(65535, 65535), 64, 64, nullptr},
        {"4095", ClaimedPicture(65535, 65535), 64, 64,
         "Title image of 64 x 64 pixels is above the limit of 4095 pixels (VUROVI_MAX_PIXELS)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("VUROVI_MAX_PIXELS=") +
                     (c.limit != nullptr ? c.limit : "(unset)") + ", asked " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        if (c.limit != nullptr) {
            g_setenv("VUROVI_MAX_PIXELS", c.limit, TRUE);
        } else {
            g_unsetenv("VUROVI_MAX_PIXELS");
        }
        LoadResult result;
        LoadInChunks(c.bytes, 4096, "vkt", result, c.width, c.height);
        if (c.refusal != nullptr) {
            EXPECT_EQ(result.errorCode, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
            EXPECT_EQ(result.error, c.refusal);
            EXPECT_EQ(result.pixbuf, nullptr);
        } else {
            ASSERT_EQ(result.error, "");
            const RgbPicture expected =
                c.width == 0 ? DecodeRgb(c.bytes)
                             : DecodeScaledRgb(c.bytes, static_cast<uint32_t>(c.width),
                                               static_cast<uint32_t>(c.height));
            EXPECT_EQ(Difference(Pixels(result.pixbuf), expected), "");
        }
    }
    g_unsetenv("VUROVI_MAX_PIXELS");
}

TEST(GdkPixbufLoader, CommentBecomesText) {
    struct Case {
        const char* what;
        std::string stored;
        const char* shown;
    };
    const Case cases[] = {
        {"ASCII with the usual CR LF", "Title\r\n", "Title"},
        {"Shift JIS",
         "\x83^\x83"
         "C\x83g\x83\x8b",
         "\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x88\xE3\x83\xAB"},
        {"UTF-8", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"lines", "one\r\ntwo\rthree\r\n", "one\ntwo\nthree"},
        {"a zero byte", std::string("a\0b", 3), "ab"},
        {"neither UTF-8 nor Shift JIS", "x\xFFy", "x\xEF\xBF\xBDy"},
        {"none", "", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = SmallPictureWithComment(c.stored);
        ASSERT_FALSE(bytes.empty());
        LoadResult result;
        LoadInChunks(bytes, 4096, "vkt", result);
        ASSERT_EQ(result.error, "");
        EXPECT_EQ(CommentOption(result.pixbuf), c.shown);
    }
}

TEST(GdkPixbufLoader, BadInputGivesAClearError) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        GdkPixbufError code;
        const char* message;  // the start of the message
    };
    const std::vector<uint8_t> demo = ReadFile(SamplePath("demo", ".vkt"));
    std::vector<uint8_t> fivePlanes = SmallPictureWithComment("");
    fivePlanes[5] = 5;
    std::vector<uint8_t> notTitle = demo;
    notTitle[3] = '8';
    const Case cases[] = {
        {"other data", notTitle, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "Not a title image"},
        {"nothing", {}, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "Title image cut short"},
        {"cut in the comment", std::vector<uint8_t>(demo.begin(), demo.begin() + 20),
         GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "Title image cut short"},
        {"five planes", fivePlanes, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
         "Title image header is invalid"},
        {"no pixels", ReadFile(std::string(VUROVI_SOURCE_DIR) + "/fuzz/corpus/zero_width.vkt"),
         GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "Title image has no pixels (0 x 3)"},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {1, 4096}) {
            SCOPED_TRACE(std::string(c.what) + " in pieces of " + std::to_string(chunk));
            LoadResult result;
            LoadInChunks(c.bytes, chunk, "vkt", result);
            EXPECT_EQ(result.pixbuf, nullptr);
            EXPECT_EQ(result.errorCode, c.code);
            EXPECT_EQ(result.error.rfind(c.message, 0), 0u) << result.error;
        }
    }
}

// Every regression case, every fuzz seed and every sample cut short: a clear error, or the
// picture libvurovi decodes (for a cut stream, its missing part in colour 0), and a header
// claiming more than the pixel limit is refused; never a crash (the asan preset runs this
// under AddressSanitizer with the loader built the same way).
TEST(GdkPixbufLoader, HostileAndCutInputsGiveAnErrorOrTheDocumentedPicture) {
    for (const HostileInput& input : HostileInputs()) {
        vurovi_info info;
        const bool headerValid =
            vurovi_get_info(input.bytes.data(), input.bytes.size(), &info) == VUROVI_OK;
        const bool hasPixels = headerValid && info.width > 0 && info.height > 0;
        const bool aboveLimit =
            hasPixels && uint64_t{info.width} * info.height > VUROVI_DEFAULT_MAX_PIXELS;
        for (size_t chunk : {1, 4096}) {
            SCOPED_TRACE(input.name + " in pieces of " + std::to_string(chunk));
            LoadResult result;
            LoadInChunks(input.bytes, chunk, "vkt", result);
            if (!hasPixels) {
                EXPECT_NE(result.error, "");
            } else if (aboveLimit) {
                EXPECT_EQ(result.errorCode, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY) << result.error;
                EXPECT_NE(result.error.find("VUROVI_MAX_PIXELS"), std::string::npos);
            } else {
                ASSERT_EQ(result.error, "");
                EXPECT_EQ(Difference(Pixels(result.pixbuf), DecodeRgb(input.bytes)), "");
            }
        }
    }
}

// The Exec line of desktop/vurovi.thumbnailer with its fields filled in, as a file manager
// runs it; empty when the entry cannot be read.
std::vector<std::string> ThumbnailerCommand(int size, const std::string& input,
                                            const std::string& output) {
    std::vector<std::string> command;
    GKeyFile* entry = g_key_file_new();
    gchar* exec = nullptr;
    if (g_key_file_load_from_file(entry, VUROVI_THUMBNAILER_ENTRY, G_KEY_FILE_NONE, nullptr)) {
        exec = g_key_file_get_string(entry, "Thumbnailer Entry", "Exec", nullptr);
    }
    g_key_file_free(entry);
    gchar** words = nullptr;
    gchar* uri = g_filename_to_uri(input.c_str(), nullptr, nullptr);
    if (exec != nullptr && uri != nullptr && g_shell_parse_argv(exec, nullptr, &words, nullptr)) {
        for (gchar** word = words; *word != nullptr; ++word) {
            const std::string field = *word;
            command.push_back(field == "%s"   ? std::to_string(size)
                              : field == "%u" ? std::string(uri)
                              : field == "%o" ? output
                                              : field);
        }
    }
    g_strfreev(words);
    g_free(uri);
    g_free(exec);
    return command;
}

// Runs `command` with at most `megabytes` of memory: natively an address space that size;
// under AddressSanitizer (which reserves terabytes of address space) its allocation and
// resident-size limits, with its runtime preloaded into the uninstrumented tool.
// "" when it succeeded, else what went wrong.
std::string RunWithin(size_t megabytes, std::vector<std::string> command) {
    gchar** environment = g_get_environ();
    const std::string preload = VUROVI_PRELOAD;
    if (preload.empty()) {
        command.insert(command.begin(),
                       {"prlimit", "--as=" + std::to_string(megabytes << 20), "--"});
    } else {
        const std::string limit = std::to_string(megabytes);
        environment = g_environ_setenv(environment, "LD_PRELOAD", preload.c_str(), TRUE);
        environment = g_environ_setenv(
            environment, "ASAN_OPTIONS",
            ("detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=" + limit +
             ":hard_rss_limit_mb=" + limit)
                .c_str(),
            TRUE);
    }
    std::vector<gchar*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    gchar* errors = nullptr;
    gint status = 0;
    GError* error = nullptr;
    std::string outcome;
    if (!g_spawn_sync(nullptr, argv.data(), environment, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                      nullptr, &errors, &status, &error) ||
        !g_spawn_check_wait_status(status, &error)) {
        outcome = std::string(error->message) + "; " + (errors != nullptr ? errors : "");
        g_error_free(error);
    }
    g_free(errors);
    g_strfreev(environment);
    return outcome;
}

// A file manager showing a folder with the 155-byte file that claims 65535 x 65535 runs the
// thumbnailer on it: the thumbnail comes, of the picture's colour, in 256 MB, where the
// whole picture would take 13 GB.
TEST(GdkPixbufThumbnailer, ThumbnailsAHugeClaimWithinAFewHundredMegabytes) {
    const std::string input = ScratchDir() + "/huge-claim-for-thumbnailer.vkt";
    const std::string output = ScratchDir() + "/huge-claim-thumbnail.png";
    WriteFile(input, ClaimedPicture(65535, 65535));
    const std::vector<std::string> command = ThumbnailerCommand(256, input, output);
    ASSERT_FALSE(command.empty()) << "cannot read " << VUROVI_THUMBNAILER_ENTRY;
    ASSERT_EQ(RunWithin(256, command), "");
    GError* error = nullptr;
    GdkPixbuf* thumbnail = gdk_pixbuf_new_from_file(output.c_str(), &error);
    ASSERT_NE(thumbnail, nullptr) << (error != nullptr ? error->message : "");
    EXPECT_EQ(Difference(Pixels(thumbnail), Plain(256, 256, kClaimColour)), "");
    g_object_unref(thumbnail);
}

// The rows a cut stream holds whole are the sample's own.
TEST(GdkPixbufLoader, CutSampleKeepsItsCompleteRows) {
    const std::vector<uint8_t> whole = ReadFile(SamplePath("boing", ".vkt"));
    const RgbPicture bitmap = ReadBmp4(SamplePath("boing", ".bmp"));
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + whole.size() / 2);
    const vurovi_info info = Info(cut);
    ASSERT_GT(info.complete_rows, 0u);
    ASSERT_LT(info.complete_rows, info.height);
    LoadResult result;
    LoadInChunks(cut, 7, "vkt", result);
    ASSERT_EQ(result.error, "");
    const RgbPicture picture = Pixels(result.pixbuf);
    const size_t kept = size_t{3} * info.width * info.complete_rows;
    ASSERT_EQ(picture.rgb.size(), bitmap.rgb.size());
    EXPECT_TRUE(std::equal(picture.rgb.begin(), picture.rgb.begin() + kept, bitmap.rgb.begin()));
}

}  // namespace
}  // namespace vurovi::testing

int main(int argc, char** argv) {
    vurovi::testing::LimitAllocations();
    g_unsetenv("VUROVI_MAX_PIXELS");  // the default limit, whatever the caller's environment
    // Before gdk-pixbuf or GIO read them.
    g_setenv("GDK_PIXBUF_MODULE_FILE", VUROVI_LOADER_CACHE, TRUE);
    g_setenv("XDG_DATA_HOME", VUROVI_MIME_DATA_HOME, TRUE);
    g_setenv("XDG_DATA_DIRS", "/usr/share", TRUE);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
