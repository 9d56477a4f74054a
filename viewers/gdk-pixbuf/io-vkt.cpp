// gdk-pixbuf loader for title images (libpixbufloader-vkt.so): GTK viewers and the GNOME
// thumbnailer open *.vkt and *.tft files through it.
//
// The rows of a title image can only be decoded once the stream is complete (a picture cut
// short is shown with its missing part as colour 0, and nothing in the stream says where it
// ends), so the loader keeps the bytes it is fed, reports the size as soon as the header is
// in, and decodes in stop_load: size, prepared and one update for the whole picture. The
// pixbuf is RGB without alpha; the comment becomes the pixbuf option "comment".
//
// A program that asks another size in size_func (thumbnailers, gdk_pixbuf_new_from_file_at_size)
// gets the picture decoded straight to that size, so the pixbuf prepared is already the size
// gdk-pixbuf wants and it scales nothing: memory is the thumbnail and a few rows, whatever
// the header claims. A picture opened at its own size is refused above the pixel limit
// (viewers/common/pixel_limit.h).
#define GDK_PIXBUF_ENABLE_BACKEND  // the module interface
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmodule.h>

#include <cstring>
#include <string>

#include "viewers/common/comment_text.h"
#include "viewers/common/pixel_limit.h"
#include "vurovi/vurovi.h"

namespace {

constexpr size_t kMagicLength = 4;
constexpr uint8_t kCommentEnd = 0x1A;
constexpr int kLargestSide = 65535;  // of a title image, and of a scaled decode

struct LoadContext {
    GdkPixbufModuleSizeFunc sizeFunc;
    GdkPixbufModulePreparedFunc preparedFunc;
    GdkPixbufModuleUpdatedFunc updatedFunc;
    gpointer userData;
    GByteArray* stream;
    size_t searchedForCommentEnd;  // bytes already searched for the 0x1A
    bool commentEndSeen;
    bool headerKnown;  // the size has been reported
    bool sizeOnly;     // the application asked for the size alone and will close soon
    bool scaled;       // the application asked for another size: width x height
    int width;
    int height;
    GError* failure;  // once set, every later call reports it
};

GError* NewError(GdkPixbufError code, const char* what, vurovi_error detail) {
    return g_error_new(GDK_PIXBUF_ERROR, code, "%s: %s", what, vurovi_strerror(detail));
}

GError* HeaderError(vurovi_error detail) {
    switch (detail) {
        case VUROVI_ERROR_NOT_TITLE_IMAGE:
            return NewError(GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "Not a title image", detail);
        case VUROVI_ERROR_TOO_SHORT:
        case VUROVI_ERROR_NO_COMMENT_END:
        case VUROVI_ERROR_HEADER_CUT:
            return NewError(GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                            "Title image cut short before the end of its header", detail);
        default:
            return NewError(GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "Title image header is invalid",
                            detail);
    }
}

// Keeps `failure` for later calls and hands a copy to the caller.
gboolean Fail(LoadContext* context, GError* failure, GError** error) {
    context->failure = failure;
    if (error != nullptr && *error == nullptr) *error = g_error_copy(failure);
    return FALSE;
}

void Release(LoadContext* context) {
    if (context->failure != nullptr) g_error_free(context->failure);
    g_byte_array_unref(context->stream);
    g_free(context);
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error) {
    auto* context = static_cast<LoadContext*>(g_try_malloc0(sizeof(LoadContext)));
    if (context == nullptr) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            "Not enough memory to load a title image");
        return nullptr;
    }
    context->sizeFunc = sizeFunc;
    context->preparedFunc = preparedFunc;
    context->updatedFunc = updatedFunc;
    context->userData = userData;
    context->stream = g_byte_array_new();
    return context;
}

// Looks for the comment's end only in bytes not searched before, so feeding a long
// comment a byte at a time stays linear.
void SearchCommentEnd(LoadContext* context) {
    const size_t length = context->stream->len;
    size_t from = context->searchedForCommentEnd;
    if (from < kMagicLength) from = kMagicLength;
    if (from < length &&
        std::memchr(context->stream->data + from, kCommentEnd, length - from) != nullptr) {
        context->commentEndSeen = true;
    }
    context->searchedForCommentEnd = length;
}

// Keeps the size the application asked for: another size is a scaled decode, which costs
// what was asked. Either way the pixbuf allocated must be within the pixel limit: the picture's
// own size, or a scaled size that a header can drive too (a 65535 x 1 picture at a height of
// 256, aspect kept, asks for 16.7 million x 256).
gboolean ChooseSize(LoadContext* context, const vurovi_info& info, int width, int height,
                    GError** error) {
    context->width = width;
    context->height = height;
    context->scaled =
        static_cast<uint32_t>(width) != info.width || static_cast<uint32_t>(height) != info.height;
    if (context->scaled && (width > kLargestSide || height > kLargestSide)) {
        return Fail(context,
                    g_error_new(GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                                "Title image cannot be scaled to %d x %d (at most %d x %d)", width,
                                height, kLargestSide, kLargestSide),
                    error);
    }
    const uint64_t limit = vurovi::viewers::PixelLimit();
    const auto pixbufWidth = static_cast<uint32_t>(width);
    const auto pixbufHeight = static_cast<uint32_t>(height);
    if (vurovi::viewers::AbovePixelLimit(pixbufWidth, pixbufHeight, limit)) {
        const std::string message =
            vurovi::viewers::PixelLimitMessage(pixbufWidth, pixbufHeight, limit);
        return Fail(context,
                    g_error_new_literal(GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                                        message.c_str()),
                    error);
    }
    return TRUE;
}

// Tells the application the size once the header is complete. Fails when the header is
// invalid or the picture has no pixels.
gboolean ReportSizeWhenKnown(LoadContext* context, GError** error) {
    const uint8_t* data = context->stream->data;
    const size_t length = context->stream->len;
    if (length >= kMagicLength && !vurovi_probe(data, length)) {
        return Fail(context, HeaderError(VUROVI_ERROR_NOT_TITLE_IMAGE), error);
    }
    if (!context->commentEndSeen) SearchCommentEnd(context);
    if (!context->commentEndSeen) return TRUE;

    vurovi_info info;
    const vurovi_error result = vurovi_get_header(data, length, &info);
    if (result == VUROVI_ERROR_HEADER_CUT) return TRUE;  // wait for the size fields
    if (result != VUROVI_OK) return Fail(context, HeaderError(result), error);
    if (info.width == 0 || info.height == 0) {
        return Fail(context,
                    g_error_new(GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                                "Title image has no pixels (%u x %u)", info.width, info.height),
                    error);
    }
    context->headerKnown = true;
    int width = static_cast<int>(info.width);
    int height = static_cast<int>(info.height);
    if (context->sizeFunc != nullptr) context->sizeFunc(&width, &height, context->userData);
    // A size of 0 means the application wanted only the size (gdk_pixbuf_get_file_info):
    // no need to keep the rest of the stream.
    if (width <= 0 || height <= 0) {
        context->sizeOnly = true;
        g_byte_array_set_size(context->stream, 0);
        return TRUE;
    }
    return ChooseSize(context, info, width, height, error);
}

gboolean LoadIncrement(gpointer data, const guchar* bytes, guint size, GError** error) {
    auto* context = static_cast<LoadContext*>(data);
    if (context->failure != nullptr) return Fail(context, context->failure, error);
    if (context->sizeOnly) return TRUE;
    // GByteArray counts in guint; no title image comes near that (its rows take at most
    // about 2.2 GB), so a longer stream is refused rather than overflowing the count.
    if (size > G_MAXUINT - context->stream->len) {
        return Fail(context,
                    NewError(GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "Title image stream is too long",
                             VUROVI_ERROR_TOO_LARGE),
                    error);
    }
    g_byte_array_append(context->stream, bytes, size);
    if (context->headerKnown) return TRUE;
    return ReportSizeWhenKnown(context, error);
}

// A pixbuf over memory of rowstride * height bytes, the size the decoder asks for (a
// GdkPixbuf of its own allocation leaves the last row unpadded).
GdkPixbuf* NewPixbuf(uint32_t width, uint32_t height, size_t* rowstride, size_t* size,
                     GError** error) {
    size_t minimum = 0;
    if (vurovi_min_stride(width, VUROVI_LAYOUT_RGB8, &minimum) != VUROVI_OK ||
        minimum > static_cast<size_t>(G_MAXINT) - 3) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            "Title image is too wide for a pixbuf");
        return nullptr;
    }
    *rowstride = (minimum + 3) & ~static_cast<size_t>(3);
    if (vurovi_decoded_size(width, height, VUROVI_LAYOUT_RGB8, *rowstride, size) != VUROVI_OK) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            "Title image is too large for this system");
        return nullptr;
    }
    auto* pixels = static_cast<guchar*>(g_try_malloc(*size));
    if (pixels == nullptr) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "Not enough memory for a title image of %u x %u", width, height);
        return nullptr;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        pixels, GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(width), static_cast<int>(height),
        static_cast<int>(*rowstride), [](guchar* memory, gpointer) { g_free(memory); }, nullptr);
    if (pixbuf == nullptr) {
        g_free(pixels);
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            "Not enough memory for a title image");
    }
    return pixbuf;
}

// The picture straight at the size asked: the working memory is a row reader and one row
// of colour sums.
vurovi_error DecodeScaled(const LoadContext& context, const vurovi_info& info, GdkPixbuf* pixbuf,
                          size_t size, size_t rowstride) {
    const auto width = static_cast<uint32_t>(context.width);
    size_t workSize = 0;
    vurovi_error result = vurovi_scaled_work_size(info.width, width, &workSize);
    if (result != VUROVI_OK) return result;
    void* work = g_try_malloc(workSize);
    if (work == nullptr) return VUROVI_ERROR_NO_MEMORY;
    result =
        vurovi_decode_scaled(context.stream->data, context.stream->len, VUROVI_LAYOUT_RGB8, width,
                             static_cast<uint32_t>(context.height), gdk_pixbuf_get_pixels(pixbuf),
                             size, rowstride, work, workSize, nullptr, nullptr);
    g_free(work);
    return result;
}

gboolean DecodeStream(LoadContext* context, GError** error) {
    const uint8_t* data = context->stream->data;
    const size_t length = context->stream->len;
    vurovi_info info;
    const vurovi_error header = vurovi_get_header(data, length, &info);
    if (header != VUROVI_OK) {
        g_propagate_error(error, HeaderError(header));
        return FALSE;
    }
    size_t rowstride = 0;
    size_t size = 0;
    GdkPixbuf* pixbuf = NewPixbuf(static_cast<uint32_t>(context->width),
                                  static_cast<uint32_t>(context->height), &rowstride, &size, error);
    if (pixbuf == nullptr) return FALSE;
    if (info.comment_length > 0) {
        const std::string comment = vurovi::viewers::CommentText(info.comment, info.comment_length);
        if (!comment.empty()) gdk_pixbuf_set_option(pixbuf, "comment", comment.c_str());
    }
    const vurovi_error decoded =
        context->scaled
            ? DecodeScaled(*context, info, pixbuf, size, rowstride)
            : vurovi_decode(data, length, VUROVI_LAYOUT_RGB8, gdk_pixbuf_get_pixels(pixbuf), size,
                            rowstride, nullptr, nullptr);
    if (decoded != VUROVI_OK) {
        g_object_unref(pixbuf);
        g_propagate_error(
            error, NewError(decoded == VUROVI_ERROR_NO_MEMORY ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                                              : GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                            "Title image could not be decoded", decoded));
        return FALSE;
    }
    if (context->preparedFunc != nullptr) context->preparedFunc(pixbuf, nullptr, context->userData);
    if (context->updatedFunc != nullptr) {
        context->updatedFunc(pixbuf, 0, 0, context->width, context->height, context->userData);
    }
    g_object_unref(pixbuf);  // the application keeps its own reference
    return TRUE;
}

gboolean StopLoad(gpointer data, GError** error) {
    auto* context = static_cast<LoadContext*>(data);
    gboolean result = FALSE;
    if (context->failure != nullptr) {
        Fail(context, context->failure, error);
    } else if (context->sizeOnly) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                            "Title image not decoded: only its size was asked for");
    } else if (!context->headerKnown) {
        // Not even the size fields arrived (the reason only tells the user where it was cut).
        static const uint8_t kNothing = 0;
        const uint8_t* bytes = context->stream->len > 0 ? context->stream->data : &kNothing;
        vurovi_info info;
        vurovi_error header = vurovi_get_header(bytes, context->stream->len, &info);
        if (header == VUROVI_OK) header = VUROVI_ERROR_HEADER_CUT;
        g_propagate_error(error, HeaderError(header));
    } else {
        result = DecodeStream(context, error);
    }
    Release(context);
    return result;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
    module->begin_load = BeginLoad;
    module->stop_load = StopLoad;
    module->load_increment = LoadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
    static GdkPixbufModulePattern signature[] = {
        {const_cast<char*>("QV27"), nullptr, 100},
        {nullptr, nullptr, 0},
    };
    static const gchar* mimeTypes[] = {"image/x-vesk-title", nullptr};
    static const gchar* extensions[] = {"vkt", "tft", nullptr};
    info->name = const_cast<gchar*>("vkt");
    info->signature = signature;
    info->description = const_cast<gchar*>("Vesk Title(4bit) image");
    info->mime_types = const_cast<gchar**>(mimeTypes);
    info->extensions = const_cast<gchar**>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->disabled = FALSE;
    info->license = const_cast<gchar*>("other");
}

}  // extern "C"
