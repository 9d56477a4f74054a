// A viewer's long session in one Win32 process: VUROVI.SPI is loaded by path, as a viewer
// loads it, and asked for pictures many times over, from memory and from files, with
// requests that succeed and requests that fail in every way a viewer meets. Whatever the
// module hands over is freed with LocalFree, as a viewer frees it.
//
// The platform gives a process a limited number of moveable local-memory handles (65,536
// under Wine), so a module that leaks one handle per picture breaks its viewer after that
// many. The free handles are counted before and after by taking moveable handles until
// the platform refuses one; the two counts must be equal.
//
//   soak_win32 PATH-TO-VUROVI.SPI [REQUESTS]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/entry_points.h"
#include "tests/support/title_stream.h"

using vurovi::HostBlock;
using vurovi::PictureInfo;
using vurovi::testing::TitleStream;

namespace {

constexpr uint32_t kFileFlag = 0;
constexpr uint32_t kMemoryFlag = 1;
// More handles than any platform that limits them allows; reaching it means no limit.
constexpr size_t kHandleCountCeiling = 1000000;

struct Module {
    vurovi::IsSupportedFunction isSupported;
    vurovi::GetPictureInfoFunction getPictureInfo;
    vurovi::GetPictureFunction getPicture;
};

// Moveable handles the process can still take: taken until refused, then all given back.
size_t FreeMoveableHandles() {
    static std::vector<HLOCAL> taken;
    taken.clear();
    taken.reserve(70000);
    while (taken.size() < kHandleCountCeiling) {
        const HLOCAL handle = LocalAlloc(LMEM_MOVEABLE, 0);
        if (handle == nullptr) break;
        taken.push_back(handle);
    }
    const size_t count = taken.size();
    for (HLOCAL handle : taken) LocalFree(handle);
    taken.clear();
    return count;
}

std::string TempPath(const char* name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + "vurovi_soak_" + name;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

int32_t __stdcall StopAtRow3(int32_t number, int32_t, intptr_t) {
    return number == 3 ? 1 : 0;
}

int32_t __stdcall KeepGoing(int32_t, int32_t, intptr_t) {
    return 0;
}

// One kind of request and what must come of it.
struct Request {
    const char* name;
    enum { Picture, Info, Probe } call;
    const char* buffer;
    intptr_t length;
    uint32_t flag;
    vurovi::ProgressCallback progress;
    int32_t want;
    size_t wantBits;  // GetPicture: size of the bits block on success; Info: text block size
};

struct Tally {
    unsigned long requests = 0;
    unsigned long succeeded = 0;
    unsigned long failed = 0;  // as they should
    unsigned long wrong = 0;
};

void Run(const Module& module, const Request& request, Tally* tally) {
    ++tally->requests;
    int32_t result = 0;
    bool right = true;
    if (request.call == Request::Picture) {
        HostBlock info = nullptr;
        HostBlock bits = nullptr;
        result = module.getPicture(request.buffer, request.length, request.flag, &info, &bits,
                                   request.progress, 0);
        if (result == vurovi::ResultSuccess) {
            right = info != nullptr && bits != nullptr && LocalSize(info) == 104 &&
                    LocalSize(bits) == request.wantBits;
            LocalFree(info);
            LocalFree(bits);
        } else {
            right = info == nullptr && bits == nullptr;
        }
    } else if (request.call == Request::Info) {
        PictureInfo info{};
        result = module.getPictureInfo(request.buffer, request.length, request.flag, &info);
        if (result == vurovi::ResultSuccess && info.text != nullptr) {
            right = LocalSize(info.text) == request.wantBits;
            LocalFree(info.text);
        } else if (result == vurovi::ResultSuccess) {
            right = request.wantBits == 0;
        }
    } else {
        result = module.isSupported(request.name, reinterpret_cast<uintptr_t>(request.buffer));
    }
    right = right && result == request.want;
    if (!right) {
        if (++tally->wrong <= 5) {
            std::fprintf(stderr, "request %lu (%s): result %d, want %d\n", tally->requests,
                         request.name, result, request.want);
        }
    } else if (request.call == Request::Probe || result == vurovi::ResultSuccess) {
        ++tally->succeeded;
    } else {
        ++tally->failed;
    }
}

template <typename Function>
bool FindExport(HMODULE module, const char* name, Function* function) {
    // Through void*: the export's real type is known here, not to GetProcAddress.
    *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *function != nullptr;
}

bool LoadModule(const char* path, Module* module) {
    const HMODULE handle = LoadLibraryA(path);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s (error %lu)\n", path, GetLastError());
        return false;
    }
    return FindExport(handle, "IsSupported", &module->isSupported) &&
           FindExport(handle, "GetPictureInfo", &module->getPictureInfo) &&
           FindExport(handle, "GetPicture", &module->getPicture);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s PATH-TO-VUROVI.SPI [REQUESTS]\n", argv[0]);
        return 2;
    }
    const unsigned long total = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 100000;
    Module module{};
    if (!LoadModule(argv[1], &module)) return 2;

    // A 37 x 9 four-plane picture with a comment, in memory, alone in a file and behind
    // 128 bytes of other data; the same cut short, with a wrong magic, and the largest.
    std::vector<uint8_t> picture =
        TitleStream()
            .Comment("soak\r\n")
            .Planes(4)
            .Size(37, 9)
            .Literal({"01234567", "89abcdef", "fedcba98", "76543210", "01234"})
            .Repeat()
            .Block("01230", {"11111111", "22222"})
            .Block("32100", {"33333333", "44444"})
            .Repeat()
            .Repeat()
            .Block("11111", {})
            .Block("22220", {"55555555", "66666"})
            .Repeat()
            .Bytes();
    const size_t bitsSize = 20 * 9;  // a row of 37 pixels is 19 bytes, stored as 20
    const std::vector<uint8_t> cut(picture.begin(), picture.end() - 30);
    std::vector<uint8_t> wrongMagic = picture;
    wrongMagic[3] = '8';
    const std::vector<uint8_t> largest =
        TitleStream().Comment("largest").Planes(0).Size(65535, 65535).Bytes();
    std::vector<uint8_t> behind(128 + picture.size(), 'x');
    std::memcpy(behind.data() + 128, picture.data(), picture.size());

    const std::string file = TempPath("picture.vkt");
    const std::string offsetFile = TempPath("behind.dat");
    const std::string cutFile = TempPath("cut.vkt");
    const std::string missing = TempPath("no_such_file.vkt");
    if (!WriteFileBytes(file, picture) || !WriteFileBytes(offsetFile, behind) ||
        !WriteFileBytes(cutFile, std::vector<uint8_t>(picture.begin(), picture.begin() + 12))) {
        std::fprintf(stderr, "cannot write the soak's files\n");
        return 2;
    }
    const auto bytes = [](const std::vector<uint8_t>& v) {
        return reinterpret_cast<const char*>(v.data());
    };
    const auto length = [](const std::vector<uint8_t>& v) {
        return static_cast<intptr_t>(v.size());
    };
    const size_t textSize = 5;  // "soak" and its zero

    const Request requests[] = {
        {"picture from memory", Request::Picture, bytes(picture), length(picture), kMemoryFlag,
         KeepGoing, 0, bitsSize},
        {"picture from a file", Request::Picture, file.c_str(), 0, kFileFlag, KeepGoing, 0,
         bitsSize},
        {"information from memory", Request::Info, bytes(picture), length(picture), kMemoryFlag,
         nullptr, 0, textSize},
        {"information from a file", Request::Info, file.c_str(), 0, kFileFlag, nullptr, 0,
         textSize},
        {"picture stopped at row 3", Request::Picture, bytes(picture), length(picture), kMemoryFlag,
         StopAtRow3, 1, 0},
        {"picture with a wrong magic", Request::Picture, bytes(wrongMagic), length(wrongMagic),
         kMemoryFlag, nullptr, 2, 0},
        {"picture from a missing file", Request::Picture, missing.c_str(), 0, kFileFlag, nullptr, 6,
         0},
        {"picture at an offset beyond the end", Request::Picture, file.c_str(), 100000, kFileFlag,
         nullptr, 4, 0},
        {"picture cut short, from memory", Request::Picture, bytes(cut), length(cut), kMemoryFlag,
         nullptr, 0, bitsSize},
        {"information on 17 bytes", Request::Info, bytes(picture), 17, kMemoryFlag, nullptr, 2, 0},
        {"probe of a memory head", Request::Probe, bytes(picture), 0, 0, nullptr, 1, 0},
        {"picture from a file at offset 128", Request::Picture, offsetFile.c_str(), 128, kFileFlag,
         nullptr, 0, bitsSize},
        {"picture from a file whose header is cut", Request::Picture, cutFile.c_str(), 0, kFileFlag,
         nullptr, 2, 0},
        {"information from a missing file", Request::Info, missing.c_str(), 0, kFileFlag, nullptr,
         6, 0},
        // A 32-bit process cannot have the 2 GiB block; a 64-bit one can.
        {"the largest picture, 2 GiB of bits", Request::Picture, bytes(largest), length(largest),
         kMemoryFlag, nullptr, sizeof(void*) == 4 ? 4 : 0,
         sizeof(void*) == 4 ? 0 : size_t{32768} * 65535},
        {"information on the largest picture", Request::Info, bytes(largest), length(largest),
         kMemoryFlag, nullptr, 0, 8},
    };
    constexpr size_t kKinds = sizeof requests / sizeof requests[0];

    const size_t freeBefore = FreeMoveableHandles();
    if (freeBefore >= kHandleCountCeiling) {
        std::fprintf(stderr, "the platform does not limit moveable handles: no count\n");
        return 2;
    }
    // The count must see a single handle held.
    const HLOCAL held = LocalAlloc(LMEM_MOVEABLE, 16);
    const size_t freeWhileHeld = FreeMoveableHandles();
    LocalFree(held);
    if (freeWhileHeld != freeBefore - 1) {
        std::fprintf(stderr, "the handle count does not see a held handle (%zu, %zu)\n", freeBefore,
                     freeWhileHeld);
        return 2;
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    Tally tally;
    for (unsigned long i = 0; i < total; ++i) Run(module, requests[i % kKinds], &tally);
    QueryPerformanceCounter(&end);
    const size_t freeAfter = FreeMoveableHandles();

    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) /
                           static_cast<double>(frequency.QuadPart);
    std::printf(
        "soak: %lu requests of %u kinds in %.1f s (%.0f per second): %lu succeeded, "
        "%lu failed as they should, %lu wrong\n",
        tally.requests, static_cast<unsigned>(kKinds), seconds,
        static_cast<double>(tally.requests) / seconds, tally.succeeded, tally.failed, tally.wrong);
    std::printf("soak: moveable handles free before %zu, after %zu\n", freeBefore, freeAfter);
    DeleteFileA(file.c_str());
    DeleteFileA(offsetFile.c_str());
    DeleteFileA(cutFile.c_str());
    if (tally.wrong != 0) return 1;
    if (freeAfter != freeBefore) {
        std::fprintf(stderr, "soak: %ld moveable handles were not given back\n",
                     static_cast<long>(freeBefore) - static_cast<long>(freeAfter));
        return 1;
    }
    return 0;
}
