// What GetPicture by file costs when the picture lies at the start of a big file: time and
// peak memory of the request, through a built module (VUROVI.SPI or VUROVI.SPH) loaded as a
// viewer loads it. The file is sparse, the picture followed by zeros up to the size asked.
// Run one size per process: the peak working set never goes down.
//
// Usage: file_request_timing MODULE PICTURE SIZE-MiB [ROUNDS]
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugin/entry_points.h"

namespace {

uint64_t PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

bool ReadPicture(const char* path, std::vector<char>* bytes) {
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

// The picture at offset 0 of a sparse file of `size` bytes.
bool WriteSparseFile(const std::string& path, uint64_t size, const std::vector<char>& picture) {
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    DWORD written = 0;
    const bool ok =
        WriteFile(file, picture.data(), static_cast<DWORD>(picture.size()), &written, nullptr) &&
        written == picture.size() && SetFilePointerEx(file, end, nullptr, FILE_BEGIN) &&
        SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: file_request_timing MODULE PICTURE SIZE-MiB [ROUNDS]\n");
        return 2;
    }
    const uint64_t size = std::strtoull(argv[3], nullptr, 10) << 20;
    const int rounds = argc == 5 ? std::atoi(argv[4]) : 5;
    std::vector<char> picture;
    if (!ReadPicture(argv[2], &picture) || picture.size() > size || rounds < 1) {
        std::fprintf(stderr, "file_request_timing: cannot read %s, or it is larger than %s MiB\n",
                     argv[2], argv[3]);
        return 1;
    }
    const HMODULE module = LoadLibraryA(argv[1]);
    const auto getPicture = reinterpret_cast<vurovi::GetPictureFunction>(
        reinterpret_cast<void*>(module ? GetProcAddress(module, "GetPicture") : nullptr));
    if (getPicture == nullptr) {
        std::fprintf(stderr, "file_request_timing: cannot load GetPicture from %s\n", argv[1]);
        return 1;
    }
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    const std::string path = std::string(folder) + "file_request_timing.dat";
    if (!WriteSparseFile(path, size, picture)) {
        std::fprintf(stderr, "file_request_timing: cannot write %s\n", path.c_str());
        return 1;
    }

    const uint64_t before = PeakWorkingSet();
    std::vector<double> times;
    int32_t result = 0;
    for (int round = 0; round < rounds && result == 0; ++round) {
        HLOCAL info = nullptr;
        HLOCAL bits = nullptr;
        LARGE_INTEGER start, stop;
        QueryPerformanceCounter(&start);
        result = getPicture(path.c_str(), 0, 0, &info, &bits, nullptr, 0);
        QueryPerformanceCounter(&stop);
        times.push_back(Seconds(start, stop));
        if (result == 0) {
            LocalFree(info);
            LocalFree(bits);
        }
    }
    const uint64_t after = PeakWorkingSet();
    DeleteFileA(path.c_str());
    std::sort(times.begin(), times.end());
    std::printf(
        "%d-bit, %zu-byte picture at 0 of %s MiB: result %d, median %.3f ms of %zu, "
        "peak working set +%.1f MiB (from %.1f MiB)\n",
        static_cast<int>(8 * sizeof(void*)), picture.size(), argv[3], result,
        1000 * times[times.size() / 2], times.size(),
        static_cast<double>(after - before) / (1 << 20), static_cast<double>(before) / (1 << 20));
    FreeLibrary(module);
    return result == 0 ? 0 : 1;
}
