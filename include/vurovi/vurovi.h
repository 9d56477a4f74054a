/* vurovi.h: reading and writing "Vesk Title(4bit)" title images (*.vkt, *.tft).
 *
 * A title image is a picture of at most 16 colours: the magic "QV27", a comment ended by
 * 0x1A, a plane count (0 to 4), two header words, width and height (big-endian 16-bit),
 * 2^planes colour words, then the rows, each a literal, repeat or block row.
 * docs/format.md in the source tree describes the bytes; docs/api.md shows this API in use.
 *
 * The API in four calls:
 *
 *     vurovi_info info;
 *     if (vurovi_get_header(data, length, &info) != VUROVI_OK) ...     // no row read
 *     size_t size;
 *     vurovi_decoded_size(info.width, info.height, VUROVI_LAYOUT_RGBA8, 0, &size);
 *     uint8_t* rgba = malloc(size);
 *     vurovi_decode(data, length, VUROVI_LAYOUT_RGBA8, rgba, size, 0, NULL, NULL);
 *
 * vurovi_decode_with_info is the decode that also tells how much of the rows the bytes hold.
 *
 * Rules that hold for every function:
 * - Nothing at or past `data + length` is read. A stream cut short inside the palette or
 *   the rows is not an error: the missing bytes read as zero, exactly as a viewer shows
 *   the picture. vurovi_info tells how much of it was there.
 * - Nothing is allocated on the info and decode paths, and there is no global state: the
 *   functions may be called from any number of threads at once.
 * - Every function but the probe, the texts and the version returns a vurovi_error;
 *   results come back through pointers, which are written only on VUROVI_OK unless a
 *   function says otherwise.
 *
 * Plain C99; also compiles as C++. */
#ifndef VUROVI_VUROVI_H
#define VUROVI_VUROVI_H

#include <stddef.h>
#include <stdint.h>

#include "vurovi/vurovi_version.h"

#if defined(_WIN32)
#define VUROVI_API
#elif defined(__GNUC__) || defined(__clang__)
#define VUROVI_API __attribute__((visibility("default")))
#else
#define VUROVI_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Errors ---------------------------------------------------------------------------- */

/* Stable numbers: a code keeps its number in every later version and is never reused. */
typedef enum vurovi_error {
    VUROVI_OK = 0,
    VUROVI_ERROR_ARGUMENT = 1,         /* a required pointer is NULL, or a value is out of range */
    VUROVI_ERROR_TOO_SHORT = 2,        /* fewer than the 4 bytes of the magic */
    VUROVI_ERROR_NOT_TITLE_IMAGE = 3,  /* the first 4 bytes are not "QV27" */
    VUROVI_ERROR_NO_COMMENT_END = 4,   /* no 0x1A ends the comment within the bytes given */
    VUROVI_ERROR_HEADER_CUT = 5,       /* the bytes end inside the plane count, words or size */
    VUROVI_ERROR_TOO_MANY_PLANES = 6,  /* a plane count above 4 */
    VUROVI_ERROR_LAYOUT = 7,           /* not one of the vurovi_layout values */
    VUROVI_ERROR_STRIDE = 8,           /* a stride below the layout's minimum for the width */
    VUROVI_ERROR_BUFFER_TOO_SMALL = 9, /* an output buffer smaller than the size asked for */
    VUROVI_ERROR_TOO_LARGE = 10,       /* a size that does not fit size_t on this target */
    VUROVI_ERROR_ABORTED = 11,         /* the progress callback asked to stop */
    VUROVI_ERROR_INDEX_RANGE = 12,     /* encode: an index the plane count cannot hold */
    VUROVI_ERROR_PLANE_COUNT = 13,     /* encode: a plane count other than 0..4 or AUTO */
    VUROVI_ERROR_COMMENT_TERMINATOR = 14, /* encode: a 0x1A in the comment would end it early */
    VUROVI_ERROR_PALETTE_LENGTH = 15,     /* encode: more colour words than the planes address */
    VUROVI_ERROR_NO_MEMORY = 16,          /* encode: its working memory could not be had */
    VUROVI_ERROR_MAX_ENUM = 0x7FFFFFFF    /* not a code: keeps any int a valid value */
} vurovi_error;

/* A short English sentence for a code, never NULL ("unknown error" for other values). */
VUROVI_API const char* vurovi_strerror(vurovi_error error);

/* ---- Version ------------------------------------------------------------------------- */

/* VUROVI_VERSION_MAJOR, _MINOR, _PATCH, VUROVI_VERSION_STRING and VUROVI_VERSION_NUMBER
 * (major * 10000 + minor * 100 + patch) come from vurovi_version.h: the version compiled
 * against. These give the version of the library loaded at run time. */
VUROVI_API uint32_t vurovi_version(void);
VUROVI_API const char* vurovi_version_string(void);

/* ---- Probe and info ------------------------------------------------------------------ */

/* 1 when the first `length` bytes begin with the magic "QV27", else 0. Reads at most 4
 * bytes; NULL data gives 0. */
VUROVI_API int vurovi_probe(const void* data, size_t length);

#define VUROVI_MAX_COLOURS 16

typedef struct vurovi_info {
    uint32_t width;          /* pixels, 0 to 65535 */
    uint32_t height;         /* pixels, 0 to 65535 */
    uint32_t plane_count;    /* 0 to 4 */
    uint32_t palette_length; /* colours the planes address: 1 << plane_count */
    /* The colour words as stored (green in bits 15..11, red 10..6, blue 5..1), and the
     * colour a viewer shows for each: every 5-bit component c becomes c << 3. Entries at
     * and past palette_length are 0, and so are words the bytes end before. */
    uint16_t palette_words[VUROVI_MAX_COLOURS];
    uint8_t palette_rgb[VUROVI_MAX_COLOURS][3];
    uint16_t word_a; /* two header words that no reader interprets */
    uint16_t word_b;
    /* The comment, pointing into the caller's `data` (valid as long as it is), with one
     * trailing line end (LF, CR or CR LF) removed from comments of 2 bytes or more. NULL
     * with length 0 when there is none. Its bytes are in whatever encoding the writer
     * used, often Shift-JIS (CP932). */
    const uint8_t* comment;
    size_t comment_length;
    size_t palette_offset; /* first colour word, counted from the magic */
    size_t pixel_offset;   /* first byte of the rows */
    /* How much of the picture the bytes hold. complete_rows is the number of rows, from the
     * top, whose bytes all lie within them. truncated is 1 when the palette or the rows are
     * cut short (the rest then decodes as zeros), else 0. image_length is the number of
     * bytes the image takes (less than `length` when other data follows it), or `length`
     * when it is truncated. */
    uint32_t complete_rows;
    int truncated;
    size_t image_length;
} vurovi_info;

/* Reads the header, the palette and the extent of the rows; decodes no pixel. The extent
 * comes from the rows' mode and op bytes alone, 16 op bytes a step, but it takes a walk
 * through every row, which can cost a tenth as much as an RGBA decode (docs/api.md, Speed):
 * a program that decodes calls vurovi_get_header before, and vurovi_decode_with_info when
 * it wants the extent too. On an error the error says what is wrong with the header. */
VUROVI_API vurovi_error vurovi_get_info(const void* data, size_t length, vurovi_info* info);

/* vurovi_get_info without the extent of the rows: reads the header and the palette only,
 * and leaves complete_rows, truncated and image_length 0. What a program needs to allocate
 * and decode; it costs the same for any picture. Errors as vurovi_get_info. Since 0.6.0. */
VUROVI_API vurovi_error vurovi_get_header(const void* data, size_t length, vurovi_info* info);

/* ---- Decode -------------------------------------------------------------------------- */

typedef enum vurovi_layout {
    /* The Windows DIB rows a Susie viewer gets: two 4-bit palette indexes a byte (the left
     * pixel in the high nibble), bottom row first. Minimum stride: the DIB's, (width + 1) / 2
     * rounded up to a multiple of 4; the bytes of a row past that are not written. */
    VUROVI_LAYOUT_DIB4 = 0,
    /* One palette index a byte, top row first. Minimum stride: width. */
    VUROVI_LAYOUT_INDEX8 = 1,
    /* Red, green, blue a byte each, top row first. Minimum stride: 3 * width. */
    VUROVI_LAYOUT_RGB8 = 2,
    /* Red, green, blue and alpha 255 a byte each, top row first, as an HTML canvas or
     * GdkPixbuf takes it. Minimum stride: 4 * width. */
    VUROVI_LAYOUT_RGBA8 = 3,
    VUROVI_LAYOUT_MAX_ENUM = 0x7FFFFFFF /* not a layout: keeps any int a valid value */
} vurovi_layout;

/* The smallest stride of `layout` for `width` pixels. VUROVI_ERROR_TOO_LARGE when it does
 * not fit size_t; VUROVI_ERROR_ARGUMENT for a width above 65535. */
VUROVI_API vurovi_error vurovi_min_stride(uint32_t width, vurovi_layout layout, size_t* stride);

/* The bytes a decode writes at most: stride * height, with stride 0 meaning the minimum.
 * Computed without overflow on 32- and 64-bit targets: VUROVI_ERROR_TOO_LARGE when the
 * size does not fit size_t (an RGBA picture of 65535 x 65535 on a 32-bit target). */
VUROVI_API vurovi_error vurovi_decoded_size(uint32_t width, uint32_t height, vurovi_layout layout,
                                            size_t stride, size_t* size);

/* Called after each row with the rows done so far (1 to height) and the height; a
 * non-zero return stops the decode. */
typedef int (*vurovi_progress)(void* user_data, uint32_t rows_done, uint32_t height);

/* Decodes the picture into `pixels`, which holds `pixels_size` bytes (stride 0: the
 * layout's minimum). Every row is written whole up to the minimum stride; bytes between
 * that and the stride are not touched. So vurovi_decoded_size is always enough, and so is
 * a buffer whose last row ends at the minimum stride: stride * (height - 1) + minimum, as
 * GdkPixbuf allocates one. `progress` may be NULL. Returns VUROVI_ERROR_ABORTED when the callback
 * stopped it, and then the contents of `pixels` are unspecified. */
VUROVI_API vurovi_error vurovi_decode(const void* data, size_t length, vurovi_layout layout,
                                      void* pixels, size_t pixels_size, size_t stride,
                                      vurovi_progress progress, void* user_data);

/* vurovi_decode, and in `info` what vurovi_get_info gives: the decode finds the extent of the
 * rows as it goes through them, so this costs no more than the decode, where a call of
 * vurovi_get_info before it walks the rows once more. `info` is written on VUROVI_OK only;
 * NULL makes this vurovi_decode. Since 0.7.0. */
VUROVI_API vurovi_error vurovi_decode_with_info(const void* data, size_t length,
                                                vurovi_layout layout, void* pixels,
                                                size_t pixels_size, size_t stride,
                                                vurovi_progress progress, void* user_data,
                                                vurovi_info* info);

/* ---- Decode a band of rows at a time ------------------------------------------------- */

/* A row reader decodes a picture from the top, as many rows a call as the caller asks for,
 * keeping only the rows that later rows may still copy from. Memory is then a few rows
 * wide, whatever the height: for converters that write rows as they come, and for pictures
 * too large to hold whole. Rows wholly past the end of a cut stream are filled without
 * decoding work (they are colour 0).
 *
 *     size_t size;
 *     vurovi_row_reader_size(info.width, &size);
 *     void* memory = malloc(size);
 *     vurovi_row_reader* reader;
 *     vurovi_row_reader_begin(data, length, memory, size, &reader);
 *     uint32_t got;
 *     while (vurovi_row_reader_read(reader, VUROVI_LAYOUT_RGB8, band, band_size, 0, 16, &got)
 *                == VUROVI_OK && got > 0)
 *         write_rows(band, got);
 *     free(memory);   // the reader lives in it; there is nothing else to release
 *
 * The reader keeps `data` (not a copy): it must stay valid and unchanged while the reader
 * is used. A reader is used by one thread at a time; readers over the same data are
 * independent. */
typedef struct vurovi_row_reader vurovi_row_reader;

/* The bytes of memory a row reader needs for a picture `width` pixels wide: its state and
 * five packed rows. Any alignment will do; the size leaves room to align inside it.
 * VUROVI_ERROR_ARGUMENT for a width above 65535. */
VUROVI_API vurovi_error vurovi_row_reader_size(uint32_t width, size_t* size);

/* Reads the header of `data` (errors as vurovi_get_info) and places a reader at the top
 * row in `memory`, which holds `memory_size` bytes, at least vurovi_row_reader_size for the
 * picture's width (else VUROVI_ERROR_BUFFER_TOO_SMALL). */
VUROVI_API vurovi_error vurovi_row_reader_begin(const void* data, size_t length, void* memory,
                                                size_t memory_size, vurovi_row_reader** reader);

/* Decodes the next rows, at most `max_rows` (1 or more, else VUROVI_ERROR_ARGUMENT) and at
 * most the rows left, into `pixels` (`pixels_size` bytes, rows `stride` apart; stride 0: the
 * layout's minimum), top row first in every layout. VUROVI_LAYOUT_DIB4 gives the DIB's 4-bit
 * rows, each as vurovi_decode writes it, but in this top-first order. `*rows_read` gets the
 * number of rows written: 0 once every row has been read (and then `pixels` may be NULL).
 * The buffer must hold the rows this call writes, counted as vurovi_decode counts them (the
 * last row need not be padded to the stride), else VUROVI_ERROR_BUFFER_TOO_SMALL; on any
 * error nothing is written and the reader stays where it was. The layout may change from
 * one call to the next. */
VUROVI_API vurovi_error vurovi_row_reader_read(vurovi_row_reader* reader, vurovi_layout layout,
                                               void* pixels, size_t pixels_size, size_t stride,
                                               uint32_t max_rows, uint32_t* rows_read);

/* ---- Decode at another size: thumbnails --------------------------------------------- */

/* The bytes of working memory vurovi_decode_scaled needs for a picture `width` pixels wide
 * scaled to `scaled_width` (1 to 65535): a row reader and one row of colour sums, at most
 * about 2.8 MB. */
VUROVI_API vurovi_error vurovi_scaled_work_size(uint32_t width, uint32_t scaled_width,
                                                size_t* size);

/* Decodes the picture straight to `scaled_width` x `scaled_height` pixels (1 to 65535 each)
 * of VUROVI_LAYOUT_RGB8 or VUROVI_LAYOUT_RGBA8, never holding the picture at its own size:
 * memory is the output and `work` (vurovi_scaled_work_size bytes, any alignment), and rows
 * past the end of a cut stream cost no decoding. The filter is a box filter: output column
 * ox covers picture columns floor(ox * width / scaled_width) up to, not including,
 * floor((ox + 1) * width / scaled_width), and at least that first one (so a larger size
 * repeats pixels); rows likewise. Each output pixel is the mean of the colours of the
 * pixels it covers, rounded to nearest; alpha is 255. A picture of width or height 0
 * gives VUROVI_ERROR_ARGUMENT, another layout VUROVI_ERROR_LAYOUT. `progress` is called
 * after each output row with the rows done and scaled_height. The output buffer is counted
 * as for vurovi_decode at the scaled size; `pixels` or `work` too small gives
 * VUROVI_ERROR_BUFFER_TOO_SMALL. */
VUROVI_API vurovi_error vurovi_decode_scaled(const void* data, size_t length, vurovi_layout layout,
                                             uint32_t scaled_width, uint32_t scaled_height,
                                             void* pixels, size_t pixels_size, size_t stride,
                                             void* work, size_t work_size, vurovi_progress progress,
                                             void* user_data);

/* ---- Limits for front ends ---------------------------------------------------------- */

/* The largest picture, in pixels, that this project's programs (vkt, the image loaders,
 * the web page) decode whole by default: 4096 x 4096. Title images were made for screens
 * of 640 x 400 and thereabouts; this leaves room for far larger ones while a header that
 * claims 65535 x 65535 (4.3 billion pixels) in 14 bytes cannot make a program allocate
 * gigabytes. Each program documents how to raise it; thumbnails need no such limit. */
#define VUROVI_DEFAULT_MAX_PIXELS 16777216u

/* ---- Encode -------------------------------------------------------------------------- */

/* Give the plane count as this to have the encoder use the fewest planes that hold every
 * index of the picture. */
#define VUROVI_PLANES_AUTO (-1)

typedef struct vurovi_encode_input {
    const uint8_t* indexes;        /* one palette index (0..15) a byte, top row first; may be NULL
                                      when width or height is 0 */
    size_t stride;                 /* bytes from one row of indexes to the next, at least width */
    uint32_t width;                /* 0 to 65535 */
    uint32_t height;               /* 0 to 65535 */
    const uint16_t* palette_words; /* colour words; missing entries are written as 0 */
    size_t palette_length;         /* at most 1 << planes (16 with VUROVI_PLANES_AUTO) */
    const uint8_t* comment;        /* the bytes as they are to be stored, without 0x1A; may be
                                      NULL when comment_length is 0 */
    size_t comment_length;
    int plane_count; /* 0 to 4, or VUROVI_PLANES_AUTO */
    uint16_t word_a; /* usually 0 */
    uint16_t word_b;
} vurovi_encode_input;

/* Writes the smallest title image of `input`: every row in its cheapest form. With `out`
 * NULL (and capacity 0) only `*written` is set, to the size of the image. When `capacity`
 * is too small nothing is written to `out`, `*written` gets the size needed and the result
 * is VUROVI_ERROR_BUFFER_TOO_SMALL. Allocates working memory for the rows it tries. */
VUROVI_API vurovi_error vurovi_encode(const vurovi_encode_input* input, void* out, size_t capacity,
                                      size_t* written);

/* The colour word nearest an 8-bit RGB colour (each component rounded to the nearest
 * multiple of 8, halves up, 0xFC and above to 0xF8). */
VUROVI_API uint16_t vurovi_colour_word(uint8_t red, uint8_t green, uint8_t blue);

#ifdef __cplusplus
}
#endif

#endif /* VUROVI_VUROVI_H */
