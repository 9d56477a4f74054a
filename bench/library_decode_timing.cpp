// Time of one vurovi_decode of a title image into RGBA, through the public API of the static
// library: the native side of the WebAssembly comparison (web_decode.mjs runs it).
//
//   library_decode_timing FILE COUNT [fresh]
//       decodes FILE COUNT times after a warm-up and prints the CPU microseconds of one
//       decode; with `fresh`, each decode goes into a newly allocated, zeroed buffer that is
//       freed after it (what a JavaScript caller gets: a new array for every picture)
//   library_decode_timing --once FILE LAYOUT
//       vurovi_get_info, then one decode in LAYOUT (DIB4, INDEX8, RGB8 or RGBA8), nothing else
//       done: for counting the instructions of each (bench/instruction_guard.sh)
#include <time.h>
#include <vurovi/vurovi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    const bool read = std::ferror(file) == 0;
    std::fclose(file);
    return read;
}

// The process's CPU time: on a machine shared with other work, wall-clock time would also
// count the time others had the processor (web_decode.mjs measures Node the same way).
double CpuMicroseconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

bool DecodeOnce(const std::vector<uint8_t>& image, std::vector<uint8_t>* rgba) {
    return vurovi_decode(image.data(), image.size(), VUROVI_LAYOUT_RGBA8, rgba->data(),
                         rgba->size(), 0, nullptr, nullptr) == VUROVI_OK;
}

int InfoAndDecodeOnce(const char* path, const char* layoutName) {
    const struct {
        const char* name;
        vurovi_layout layout;
    } layouts[] = {{"DIB4", VUROVI_LAYOUT_DIB4},
                   {"INDEX8", VUROVI_LAYOUT_INDEX8},
                   {"RGB8", VUROVI_LAYOUT_RGB8},
                   {"RGBA8", VUROVI_LAYOUT_RGBA8}};
    const auto named = std::find_if(std::begin(layouts), std::end(layouts), [&](const auto& l) {
        return std::strcmp(l.name, layoutName) == 0;
    });
    std::vector<uint8_t> image;
    vurovi_info info;
    size_t size = 0;
    if (named == std::end(layouts) || !ReadFile(path, &image) ||
        vurovi_get_info(image.data(), image.size(), &info) != VUROVI_OK ||
        vurovi_decoded_size(info.width, info.height, named->layout, 0, &size) != VUROVI_OK) {
        std::fprintf(stderr, "library_decode_timing --once: cannot decode %s as %s\n", path,
                     layoutName);
        return 1;
    }
    std::vector<uint8_t> pixels(size);
    return vurovi_decode(image.data(), image.size(), named->layout, pixels.data(), size, 0, nullptr,
                         nullptr) == VUROVI_OK
               ? 0
               : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0)
        return InfoAndDecodeOnce(argv[2], argv[3]);
    const long count = argc >= 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    const bool fresh = argc == 4 && std::strcmp(argv[3], "fresh") == 0;
    if (count <= 0 || argc > 4 || (argc == 4 && !fresh)) {
        std::fprintf(stderr,
                     "usage: library_decode_timing FILE COUNT [fresh] | --once FILE LAYOUT\n");
        return 2;
    }
    std::vector<uint8_t> image;
    vurovi_info info;
    size_t size = 0;
    if (!ReadFile(argv[1], &image) ||
        vurovi_get_info(image.data(), image.size(), &info) != VUROVI_OK ||
        vurovi_decoded_size(info.width, info.height, VUROVI_LAYOUT_RGBA8, 0, &size) != VUROVI_OK) {
        std::fprintf(stderr, "library_decode_timing: cannot decode %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> rgba(size);
    for (long i = 0; i < count / 4 + 1; ++i) {
        if (!DecodeOnce(image, &rgba)) return 1;
    }
    const double start = CpuMicroseconds();
    for (long i = 0; i < count; ++i) {
        if (fresh) {
            std::vector<uint8_t> own(size);
            DecodeOnce(image, &own);
        } else {
            DecodeOnce(image, &rgba);
        }
    }
    std::printf("%.3f\n", (CpuMicroseconds() - start) / static_cast<double>(count));
    return 0;
}
