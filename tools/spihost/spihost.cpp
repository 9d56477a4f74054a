// spihost: opens a picture through a Susie import-filter module ("00IN") the way a viewer
// does, prints what the module says about itself and the picture, and writes the bitmap it
// returns as a .bmp file. Built as a 32-bit program it loads 32-bit modules (VUROVI.SPI and
// other .spi files), built as a 64-bit program 64-bit modules (VUROVI.SPH, .sph files).
//
// Usage: spihost [--memory] MODULE PICTURE [OUTPUT.bmp]
//   --memory  hand the picture to the module as a memory image instead of a file name
//   OUTPUT    defaults to PICTURE with ".bmp" appended
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/entry_points.h"

namespace {

using vurovi::GetPictureFunction;
using vurovi::GetPictureInfoFunction;
using vurovi::GetPluginInfoFunction;
using vurovi::HostHead;
using vurovi::HostLength;
using vurovi::IsSupportedFunction;
using vurovi::PictureInfo;

// The result codes of the plug-in interface.
const char* ResultText(int32_t result) {
    switch (result) {
        case 0:
            return "success";
        case -1:
            return "not implemented";
        case 1:
            return "stopped by the progress callback";
        case 2:
            return "unknown format";
        case 3:
            return "damaged data";
        case 4:
            return "cannot allocate memory";
        case 5:
            return "memory error";
        case 6:
            return "cannot read the file";
        case 8:
            return "internal error";
        default:
            return "unknown result";
    }
}

int Fail(const char* what, int32_t result) {
    std::fprintf(stderr, "spihost: %s: %d (%s)\n", what, result, ResultText(result));
    return 1;
}

bool ReadWholeFile(const char* path, std::vector<char>* bytes) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// Prints text as it is where it is printable, other bytes as \xNN.
void PrintEscaped(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (*p >= 0x20 && *p < 0x7F) {
            std::putchar(*p);
        } else {
            std::printf("\\x%02X", *p);
        }
    }
}

int32_t VUROVI_STDCALL CountProgress(int32_t number, int32_t denominator,
                                     vurovi::HostUserData userData) {
    auto* calls = reinterpret_cast<int32_t*>(userData);
    ++*calls;
    if (number == denominator)
        std::printf("progress: %d calls, last %d/%d\n", *calls, number, denominator);
    return 0;
}

// Writes the DIB the module handed over as a .bmp file: file header, info block (header and
// colour table), pixel rows.
bool WriteBitmap(const char* path, HLOCAL infoBlock, HLOCAL bitsBlock) {
    const auto* info = static_cast<const uint8_t*>(LocalLock(infoBlock));
    const size_t infoBlockSize = LocalSize(infoBlock);
    BITMAPINFOHEADER header;
    if (info == nullptr || infoBlockSize < sizeof header) {
        std::fprintf(stderr, "spihost: the info block holds no BITMAPINFOHEADER\n");
        LocalUnlock(infoBlock);
        return false;
    }
    std::memcpy(&header, info, sizeof header);
    uint32_t colours = header.biClrUsed;
    if (colours == 0 && header.biBitCount <= 8) colours = 1u << header.biBitCount;
    size_t infoSize = header.biSize + 4 * size_t{colours};
    if (header.biCompression == BI_BITFIELDS) infoSize += 12;
    const size_t stride = (static_cast<size_t>(header.biWidth) * header.biBitCount + 31) / 32 * 4;
    const size_t bitsSize = stride * static_cast<size_t>(std::abs(header.biHeight));
    const size_t bitsBlockSize = LocalSize(bitsBlock);
    if (infoSize > infoBlockSize || bitsSize > bitsBlockSize) {
        std::fprintf(stderr, "spihost: the blocks are smaller than the bitmap header says\n");
        LocalUnlock(infoBlock);
        return false;
    }
    // A 0-byte bits block has no memory behind it; its lock gives null.
    const void* bits = LocalLock(bitsBlock);

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = static_cast<DWORD>(sizeof file + infoSize);
    file.bfSize = static_cast<DWORD>(file.bfOffBits + bitsSize);
    FILE* out = std::fopen(path, "wb");
    bool ok = out != nullptr;
    if (ok) {
        ok = std::fwrite(&file, sizeof file, 1, out) == 1 &&
             std::fwrite(info, 1, infoSize, out) == infoSize &&
             (bitsSize == 0 || std::fwrite(bits, 1, bitsSize, out) == bitsSize);
        ok = std::fclose(out) == 0 && ok;
    }
    LocalUnlock(bitsBlock);
    LocalUnlock(infoBlock);
    if (!ok) {
        std::fprintf(stderr, "spihost: cannot write %s\n", path);
        return false;
    }
    std::printf("bitmap: %ld x %ld, %u bits per pixel, %u colours\n", header.biWidth,
                header.biHeight, header.biBitCount, colours);
    std::printf("wrote %s (%lu bytes)\n", path, file.bfSize);
    return true;
}

// An export by its plain name, as the function type the interface gives it; null if absent.
template <typename Function>
Function Export(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

int Run(bool asMemory, const char* modulePath, const char* picturePath, const char* outputPath) {
    const HMODULE module = LoadLibraryA(modulePath);
    if (module == nullptr) {
        const DWORD error = GetLastError();
        std::fprintf(stderr, "spihost: cannot load %s (error %lu)\n", modulePath, error);
        if (error == ERROR_BAD_EXE_FORMAT) {
            std::fprintf(stderr, "spihost: this spihost loads %d-bit modules (%s)\n",
                         static_cast<int>(8 * sizeof(void*)), sizeof(void*) == 8 ? ".sph" : ".spi");
        }
        return 1;
    }
    const auto getPluginInfo = Export<GetPluginInfoFunction>(module, "GetPluginInfo");
    const auto isSupported = Export<IsSupportedFunction>(module, "IsSupported");
    const auto getPictureInfo = Export<GetPictureInfoFunction>(module, "GetPictureInfo");
    const auto getPicture = Export<GetPictureFunction>(module, "GetPicture");
    if (!getPluginInfo || !isSupported || !getPictureInfo || !getPicture) {
        std::fprintf(stderr, "spihost: %s is not an import-filter module\n", modulePath);
        return 1;
    }

    // Strings 0 and 1, then pairs of file patterns and format names until one is empty.
    for (int32_t index = 0; index < 64; ++index) {
        char text[512];
        const int32_t length = getPluginInfo(index, text, sizeof text - 1);
        if (length <= 0) break;
        text[length] = '\0';  // a cut string has no zero of its own
        std::printf("plugin info %d: ", index);
        PrintEscaped(text);
        std::printf("\n");
    }

    std::vector<char> picture;
    if (!ReadWholeFile(picturePath, &picture)) {
        std::fprintf(stderr, "spihost: cannot read %s\n", picturePath);
        return 1;
    }
    // Viewers offer the first 2 KiB of a file, zero-filled behind a short one.
    std::vector<char> head(2048, 0);
    std::memcpy(head.data(), picture.data(),
                picture.size() < head.size() ? picture.size() : head.size());
    const int32_t supported = isSupported(picturePath, reinterpret_cast<HostHead>(head.data()));
    std::printf("supported: %s\n", supported ? "yes" : "no");
    if (!supported) return 1;

    const char* buffer = asMemory ? picture.data() : picturePath;
    const HostLength length = asMemory ? static_cast<HostLength>(picture.size()) : 0;
    const uint32_t flag = asMemory ? 1 : 0;

    PictureInfo info{};
    int32_t result = getPictureInfo(buffer, length, flag, &info);
    if (result != 0) return Fail("GetPictureInfo", result);
    std::printf("picture: %ld x %ld at (%ld, %ld), density %u x %u, colour depth %d\n",
                static_cast<long>(info.width), static_cast<long>(info.height),
                static_cast<long>(info.left), static_cast<long>(info.top), info.xDensity,
                info.yDensity, info.colorDepth);
    if (info.text != nullptr) {
        const auto* comment = static_cast<const char*>(LocalLock(info.text));
        std::printf("comment: ");
        if (comment != nullptr) PrintEscaped(comment);
        std::printf("\n");
        LocalUnlock(info.text);
        LocalFree(info.text);
    } else {
        std::printf("comment: (none)\n");
    }

    HLOCAL infoBlock = nullptr;
    HLOCAL bitsBlock = nullptr;
    int32_t calls = 0;
    result = getPicture(buffer, length, flag, &infoBlock, &bitsBlock, CountProgress,
                        reinterpret_cast<vurovi::HostUserData>(&calls));
    if (result != 0) return Fail("GetPicture", result);
    const bool written = WriteBitmap(outputPath, infoBlock, bitsBlock);
    LocalFree(infoBlock);
    LocalFree(bitsBlock);
    FreeLibrary(module);
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    const bool asMemory = argc > 1 && std::strcmp(argv[1], "--memory") == 0;
    if (asMemory) ++first;
    const int rest = argc - first;
    if (rest < 2 || rest > 3) {
        std::fprintf(stderr, "usage: spihost [--memory] MODULE PICTURE [OUTPUT.bmp]\n");
        return 2;
    }
    const std::string output = rest == 3 ? argv[first + 2] : std::string(argv[first + 1]) + ".bmp";
    return Run(asMemory, argv[first], argv[first + 1], output.c_str());
}
