// The platform services the codec and the entry points use, and nothing else: moveable
// memory blocks handed to the host, a private heap buffer, and reading files.
// Two implementations: host_services_win32.cpp over kernel32 for the module, and
// host_services_portable.cpp (POSIX, with a fault-injection seam) for native builds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vurovi {

// The values of the host's interface whose width follows the pointer's: 32 bits in the
// 32-bit module (VUROVI.SPI), 64 bits in the 64-bit one (VUROVI.SPH). Every other value the
// host passes or receives is 32 bits wide (16 in parts of PictureInfo) in both.
//
// A moveable, zero-initialised block known by its handle (an HLOCAL on Windows). Once a
// handle is handed to the host, the host owns the block.
using HostBlock = void*;
// A memory image's length or a file offset (LONG_PTR).
using HostLength = intptr_t;
// The progress callback's user data, passed through unchanged (LONG_PTR).
using HostUserData = intptr_t;
// IsSupported's second argument: a pointer to the file's first bytes when any bit above the
// low 16 is set, otherwise an open file handle of the host.
using HostHead = uintptr_t;

static_assert(sizeof(HostBlock) == sizeof(void*) && sizeof(HostLength) == sizeof(void*) &&
                  sizeof(HostUserData) == sizeof(void*) && sizeof(HostHead) == sizeof(void*),
              "handles, lengths, user data and heads are pointer-sized");

// Allocates a zero-filled moveable block; null on failure. A 0-byte block is a valid block.
HostBlock HostBlockAllocate(size_t bytes);
// Pins the block and gives its bytes. May be null for a 0-byte block, which is never written.
void* HostBlockLock(HostBlock block);
void HostBlockUnlock(HostBlock block);
// Frees a block that was not handed to the host. It must not be locked.
void HostBlockFree(HostBlock block);

// Ordinary heap memory private to one request; never crosses to the host. Null on failure;
// 0 bytes gives a valid pointer.
void* HeapAllocate(size_t bytes);
void HeapFree(void* buffer);

// An open file: a HANDLE on Windows, a file descriptor elsewhere.
using HostFile = intptr_t;

// Opens an existing file for reading, shared for reading.
bool HostFileOpen(const char* path, HostFile* file);
// The file's size, in full also beyond 4 GiB; false when it cannot be had.
bool HostFileSize(HostFile file, uint64_t* size);
// Moves to `offset` bytes from the start. Its outcome is not reported: a failed move
// shows up as a short or failed read. The offset is 64 bits wide so that an offset of a
// 64-bit host fits; the 32-bit module passes 31-bit offsets only.
void HostFileSeek(HostFile file, int64_t offset);
// Reads up to `count` bytes from the current position and advances it; false on failure.
bool HostFileRead(HostFile file, void* buffer, uint32_t count, uint32_t* bytesRead);
void HostFileClose(HostFile file);

}  // namespace vurovi
