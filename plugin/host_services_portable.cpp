// Host services for native builds: moveable blocks emulated on the C heap with lock counts
// like the platform's local memory, files through POSIX descriptors, and a seam that makes
// chosen operations fail and counts everything live, so tests can prove nothing leaks.
#include "plugin/host_services_portable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace vurovi {

namespace {

struct BlockRecord {
    size_t size;
    int lockCount;
    // The block's bytes follow the record.
};

HostFaults g_faults;
std::atomic<uint32_t> g_allocations{0};
std::atomic<uint32_t> g_reads{0};
std::atomic<uint32_t> g_liveBlocks{0};
std::atomic<uint32_t> g_lockedBlocks{0};
std::atomic<uint32_t> g_liveHeapBuffers{0};
std::atomic<uint32_t> g_openFiles{0};

// Counts an allocation attempt and says whether the fault plan refuses it.
bool AllocationRefused(size_t bytes) {
    const uint32_t number = ++g_allocations;
    if (g_faults.failAllocationNumber != 0 && number == g_faults.failAllocationNumber) return true;
    return g_faults.allocationLimit != 0 && bytes > g_faults.allocationLimit;
}

BlockRecord* RecordOf(HostBlock block) {
    return static_cast<BlockRecord*>(block);
}

}  // namespace

HostBlock HostBlockAllocate(size_t bytes) {
    if (AllocationRefused(bytes) || bytes > SIZE_MAX - sizeof(BlockRecord)) return nullptr;
    auto* record = static_cast<BlockRecord*>(std::calloc(1, sizeof(BlockRecord) + bytes));
    if (record == nullptr) return nullptr;
    record->size = bytes;
    ++g_liveBlocks;
    return record;
}

void* HostBlockLock(HostBlock block) {
    BlockRecord* record = RecordOf(block);
    if (record->lockCount++ == 0) ++g_lockedBlocks;
    // Like a discarded block on Windows, a 0-byte block has no bytes to point at.
    return record->size == 0 ? nullptr : record + 1;
}

void HostBlockUnlock(HostBlock block) {
    BlockRecord* record = RecordOf(block);
    if (record->lockCount > 0 && --record->lockCount == 0) --g_lockedBlocks;
}

void HostBlockFree(HostBlock block) {
    if (block == nullptr) return;
    BlockRecord* record = RecordOf(block);
    if (record->lockCount > 0) --g_lockedBlocks;
    --g_liveBlocks;
    std::free(record);
}

void* HeapAllocate(size_t bytes) {
    if (AllocationRefused(bytes)) return nullptr;
    void* buffer = std::malloc(bytes == 0 ? 1 : bytes);
    if (buffer != nullptr) ++g_liveHeapBuffers;
    return buffer;
}

void HeapFree(void* buffer) {
    if (buffer == nullptr) return;
    --g_liveHeapBuffers;
    std::free(buffer);
}

bool HostFileOpen(const char* path, HostFile* file) {
    if (g_faults.failOpen) return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {  // a directory is not a file to read
        close(fd);
        return false;
    }
    ++g_openFiles;
    *file = fd;
    return true;
}

bool HostFileSize(HostFile file, uint64_t* size) {
    struct stat info;
    if (g_faults.failSize || fstat(static_cast<int>(file), &info) != 0) return false;
    if (info.st_size < 0) return false;
    *size = static_cast<uint64_t>(info.st_size);
    return true;
}

void HostFileSeek(HostFile file, int64_t offset) {
    if (g_faults.failSeek) return;
    lseek(static_cast<int>(file), static_cast<off_t>(offset), SEEK_SET);
}

bool HostFileRead(HostFile file, void* buffer, uint32_t count, uint32_t* bytesRead) {
    const uint32_t number = ++g_reads;
    if (g_faults.failRead || number == g_faults.failReadNumber) return false;
    if (g_faults.shortReadBy != 0)
        count = count > g_faults.shortReadBy ? count - g_faults.shortReadBy : 0;
    uint32_t total = 0;
    while (total < count) {
        const ssize_t got =
            read(static_cast<int>(file), static_cast<char*>(buffer) + total, count - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        total += static_cast<uint32_t>(got);
    }
    *bytesRead = total;
    return true;
}

void HostFileClose(HostFile file) {
    --g_openFiles;
    close(static_cast<int>(file));
}

void SetHostFaults(const HostFaults& faults) {
    g_faults = faults;
    g_allocations = 0;
    g_reads = 0;
}

void ClearHostFaults() {
    SetHostFaults(HostFaults{});
}

HostCounts GetHostCounts() {
    return HostCounts{g_liveBlocks, g_lockedBlocks, g_liveHeapBuffers,
                      g_openFiles,  g_allocations,  g_reads};
}

size_t HostBlockSize(HostBlock block) {
    return RecordOf(block)->size;
}
int HostBlockLockCount(HostBlock block) {
    return RecordOf(block)->lockCount;
}

}  // namespace vurovi
