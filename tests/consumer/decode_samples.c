/* A program as a stranger writes it against the installed libvurovi: decodes each title
 * image given to RGBA and checks every pixel against the 4-bit BMP beside it (NAME.vkt,
 * NAME.bmp), whose colour table holds exactly the colours a viewer shows. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vurovi/vurovi.h>

/* Returns the whole file in a buffer the caller frees, or NULL when the file cannot be opened,
   sized or fully read. Allocating at least one byte gives an empty file a non-null buffer. */
static unsigned char* read_file(const char* path, size_t* length) {
    FILE* file = fopen(path, "rb");
    unsigned char* data = NULL;
    long size;
    if (file == NULL) return NULL;
    if (fseek(file, 0, SEEK_END) == 0 && (size = ftell(file)) >= 0 &&
        fseek(file, 0, SEEK_SET) == 0) {
        data = malloc(size > 0 ? (size_t)size : 1);
        if (data != NULL && fread(data, 1, (size_t)size, file) != (size_t)size) {
            free(data);
            data = NULL;
        }
        *length = (size_t)size;
    }
    fclose(file);
    return data;
}

static unsigned read32(const unsigned char* p) {
    /* Little endian; p[3] is made unsigned before the shift so its top bit does not land in a
       signed int's sign bit. */
    return p[0] | p[1] << 8 | p[2] << 16 | (unsigned)p[3] << 24;
}

/* 0 when every pixel of `rgba` has the colour the bitmap gives it. */
static int compare(const char* name, const unsigned char* rgba, const vurovi_info* info,
                   const unsigned char* bmp, size_t bmp_length) {
    /* A 4-bit BMP row packs two pixels per byte and is padded to four bytes: width 9 needs 5
       bytes, padded to 8. */
    const size_t bmp_stride = ((info->width + 1) / 2 + 3) / 4 * 4;
    /* Bytes 10 and 18 of a BMP are the offset of the pixel array and the image width. */
    const unsigned offset = read32(bmp + 10);
    uint32_t x, y;
    if (bmp_length < offset + bmp_stride * info->height || read32(bmp + 18) != info->width) {
        fprintf(stderr, "%s: the bitmap does not match the picture's size\n", name);
        return 1;
    }
    for (y = 0; y < info->height; ++y) {
        /* BMP rows are stored bottom up, so row y of the picture comes from stored row height - 1
           - y. */
        const unsigned char* row = bmp + offset + bmp_stride * (info->height - 1 - y);
        for (x = 0; x < info->width; ++x) {
            const int index = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
            /* The colour table follows the 14-byte file header and the 40-byte info header at 54.
               Its entries are blue, green, red, reserved, hence the swapped order against RGBA,
               and every decoded alpha must be 255. */
            const unsigned char* quad = bmp + 54 + 4 * index;
            const unsigned char* pixel = rgba + 4 * ((size_t)y * info->width + x);
            if (pixel[0] != quad[2] || pixel[1] != quad[1] || pixel[2] != quad[0] ||
                pixel[3] != 255) {
                fprintf(stderr, "%s: pixel %u, %u differs\n", name, (unsigned)x, (unsigned)y);
                return 1;
            }
        }
    }
    return 0;
}

/* Each argument is a base name. A missing .vkt or .bmp ends the run at once with 1, while a decode
   error or a mismatch only marks the run failed and moves on to the next name. */
int main(int argc, char** argv) {
    int i, failed = 0;
    /* The runtime library's version beside the one in the header it was compiled against. */
    printf("libvurovi %s (built against %s)\n", vurovi_version_string(), VUROVI_VERSION_STRING);
    for (i = 1; i < argc; ++i) {
        char path[4096];
        size_t length = 0, bmp_length = 0, size = 0;
        unsigned char *data, *bmp, *rgba;
        vurovi_info info;
        vurovi_error error;
        snprintf(path, sizeof path, "%s.vkt", argv[i]);
        data = read_file(path, &length);
        snprintf(path, sizeof path, "%s.bmp", argv[i]);
        bmp = read_file(path, &bmp_length);
        if (data == NULL || bmp == NULL) {
            fprintf(stderr, "%s: cannot read the .vkt or the .bmp\n", argv[i]);
            return 1;
        }
        error = vurovi_get_info(data, length, &info);
        if (error == VUROVI_OK) {
            error = vurovi_decoded_size(info.width, info.height, VUROVI_LAYOUT_RGBA8, 0, &size);
        }
        /* At least one byte is allocated, so a zero-sized picture still gets a non-null buffer. */
        rgba = error == VUROVI_OK ? malloc(size > 0 ? size : 1) : NULL;
        if (error == VUROVI_OK) {
            error = rgba == NULL ? VUROVI_ERROR_NO_MEMORY
                                 : vurovi_decode(data, length, VUROVI_LAYOUT_RGBA8, rgba, size, 0,
                                                 NULL, NULL);
        }
        if (error != VUROVI_OK) {
            fprintf(stderr, "%s: %s\n", argv[i], vurovi_strerror(error));
            failed = 1;
        } else if (compare(argv[i], rgba, &info, bmp, bmp_length) != 0) {
            failed = 1;
        } else {
            printf("%s: %u x %u, every pixel as the bitmap has it\n", argv[i], (unsigned)info.width,
                   (unsigned)info.height);
        }
        free(rgba);
        free(bmp);
        free(data);
    }
    return failed;
}
