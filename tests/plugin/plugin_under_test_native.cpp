// The entry points linked in directly, over the portable host services.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include "tests/plugin/plugin_under_test.h"

namespace vurovi::testing {

// Each Call wrapper hands its arguments straight to the linked-in export and returns its result
// unchanged, so here a test sees only what the export itself returns.
int32_t CallGetPluginInfo(int32_t index, char* buffer, int32_t bufferLength) {
    return GetPluginInfo(index, buffer, bufferLength);
}

int32_t CallIsSupported(const char* fileName, HostHead head) {
    return IsSupported(fileName, head);
}

int32_t CallGetPictureInfo(const char* buffer, HostLength length, uint32_t flag,
                           PictureInfo* info) {
    return GetPictureInfo(buffer, length, flag, info);
}

int32_t CallGetPicture(const char* buffer, HostLength length, uint32_t flag, HostBlock* info,
                       HostBlock* bits, ProgressCallback progress, HostUserData userData) {
    return GetPicture(buffer, length, flag, info, bits, progress, userData);
}

int32_t CallGetPreview(const char* buffer, HostLength length, uint32_t flag, HostBlock* info,
                       HostBlock* bits, ProgressCallback progress, HostUserData userData) {
    return GetPreview(buffer, length, flag, info, bits, progress, userData);
}

void SetFaults(const HostFaults& faults) {
    SetHostFaults(faults);
}

HostCounts Counts() {
    return GetHostCounts();
}

ReceivedBlock TakeBlock(HostBlock block) {
    ReceivedBlock received;
    // Read before HostBlockLock below, so the lock count reflects what the plug-in left, not this
    // function's own lock.
    received.lockCount = HostBlockLockCount(block);
    received.size = HostBlockSize(block);
    received.bytes.resize(received.size);
    const void* bytes = HostBlockLock(block);
    // The copy is skipped for a zero-size block, so the pointer from locking an empty block is
    // never read.
    if (received.size > 0) std::memcpy(received.bytes.data(), bytes, received.size);
    // Unlocking before freeing returns the block to the state the plug-in handed over, and after
    // the free it no longer counts in Counts.
    HostBlockUnlock(block);
    HostBlockFree(block);
    return received;
}

std::string WriteSparseFile(const std::string& name, uint64_t size, uint64_t offset,
                            const std::vector<uint8_t>& bytes) {
    const std::string path = ::testing::TempDir() + "vurovi_" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "";
    // ftruncate sets the full length as a hole and pwrite then fills only the range at `offset`;
    // for example, size 4 GiB with 4 bytes at offset size-4 stores data in just the last block. A
    // short write counts as failure.
    const bool written = ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                         pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                             static_cast<ssize_t>(bytes.size());
    close(fd);
    if (written) return path;
    // A partly made file is removed so that a failed call leaves nothing behind.
    unlink(path.c_str());
    return "";
}

uint64_t PeakMemoryBytes() {
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    // Returns 0 when getrusage fails; e.g. ru_maxrss 2048 gives 2,097,152 bytes.
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts kilobytes
}

HostHead OpenHostFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? 0 : static_cast<HostHead>(fd);
}

int64_t HostFilePosition(HostHead file) {
    // On a handle that is not open, lseek fails and returns -1, which gives the header's "not
    // open" result.
    return lseek(static_cast<int>(file), 0, SEEK_CUR);
}

void SetHostFilePosition(HostHead file, int64_t position) {
    lseek(static_cast<int>(file), static_cast<off_t>(position), SEEK_SET);
}

void CloseHostFile(HostHead file) {
    close(static_cast<int>(file));
}

GuardedBytes::GuardedBytes(const std::vector<uint8_t>& bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Example with 4096-byte pages and 5000 bytes: 2 data pages, a 3-page mapping, the guard at
    // offset 8192 and data_ at 8192-5000 = 3192. With no bytes, the one mapped page is all guard
    // and data_ points at it.
    const size_t dataPages = (bytes.size() + page - 1) / page;
    mappingSize_ = (dataPages + 1) * page;
    mapping_ =
        mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) {
        ADD_FAILURE() << "cannot map " << mappingSize_ << " bytes";
        mapping_ = nullptr;
        return;
    }
    uint8_t* guard = static_cast<uint8_t*>(mapping_) + dataPages * page;
    mprotect(guard, page, PROT_NONE);
    data_ = guard - bytes.size();
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
}

GuardedBytes::~GuardedBytes() {
    // After a failed mmap the constructor left mapping_ null, so there is nothing to unmap.
    if (mapping_ != nullptr) munmap(mapping_, mappingSize_);
}

uint8_t* MapPageAt(uintptr_t address) {
    void* page =
        mmap(reinterpret_cast<void*>(address), static_cast<size_t>(sysconf(_SC_PAGESIZE)),
             PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (page == MAP_FAILED) return nullptr;
    // MAP_FIXED_NOREPLACE fails rather than replacing a mapping already at `address`, so any page
    // returned here is new.
    if (page != reinterpret_cast<void*>(address)) {  // kernels that ignore MAP_FIXED_NOREPLACE
        munmap(page, static_cast<size_t>(sysconf(_SC_PAGESIZE)));
        return nullptr;
    }
    return static_cast<uint8_t*>(page);
}

}  // namespace vurovi::testing
