// Host services of the module: kernel32's local memory for the blocks handed to the host,
// the C runtime's heap for the private buffer of a file's bytes, and kernel32's file input.
#include <windows.h>

#include <cstdlib>

#include "plugin/host_services.h"

namespace vurovi {

static_assert(sizeof(HostBlock) == sizeof(HLOCAL), "a host block is an HLOCAL");
static_assert(sizeof(HostFile) == sizeof(HANDLE), "a host file is a HANDLE");
static_assert(sizeof(HostLength) == sizeof(LONG_PTR) && sizeof(HostUserData) == sizeof(LONG_PTR),
              "lengths, offsets and user data are LONG_PTR");

HostBlock HostBlockAllocate(size_t bytes) {
    return LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, bytes);
}

void* HostBlockLock(HostBlock block) {
    return LocalLock(block);
}

void HostBlockUnlock(HostBlock block) {
    LocalUnlock(block);
}

void HostBlockFree(HostBlock block) {
    if (block != nullptr) LocalFree(block);
}

void* HeapAllocate(size_t bytes) {
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void HeapFree(void* buffer) {
    std::free(buffer);
}

namespace {

HANDLE AsHandle(HostFile file) {
    return reinterpret_cast<HANDLE>(file);
}

}  // namespace

bool HostFileOpen(const char* path, HostFile* file) {
    const HANDLE handle =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    *file = reinterpret_cast<HostFile>(handle);
    return true;
}

#if defined(_WIN64)

bool HostFileSize(HostFile file, uint64_t* size) {
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(AsHandle(file), &bytes) || bytes.QuadPart < 0) return false;
    *size = static_cast<uint64_t>(bytes.QuadPart);
    return true;
}

void HostFileSeek(HostFile file, int64_t offset) {
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    SetFilePointerEx(AsHandle(file), distance, nullptr, FILE_BEGIN);
}

#else

// The 32-bit module keeps to the calls every 32-bit Windows has (the Ex forms came later):
// GetFileSize with its high part, and SetFilePointer, whose 31-bit offsets are all a 32-bit
// host can pass.
bool HostFileSize(HostFile file, uint64_t* size) {
    DWORD high = 0;
    const DWORD low = GetFileSize(AsHandle(file), &high);
    // With the high part asked for, all low bits set is also the low part of a valid size;
    // only the last error tells a failure apart.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    *size = (static_cast<uint64_t>(high) << 32) | low;
    return true;
}

void HostFileSeek(HostFile file, int64_t offset) {
    SetFilePointer(AsHandle(file), static_cast<LONG>(offset), nullptr, FILE_BEGIN);
}

#endif

bool HostFileRead(HostFile file, void* buffer, uint32_t count, uint32_t* bytesRead) {
    DWORD got = 0;
    if (!ReadFile(AsHandle(file), buffer, count, &got, nullptr)) return false;
    *bytesRead = got;
    return true;
}

void HostFileClose(HostFile file) {
    CloseHandle(AsHandle(file));
}

}  // namespace vurovi
