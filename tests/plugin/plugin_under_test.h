// How the entry-point tests reach the plug-in and play the host. The same tests build two
// ways:
// - natively (plugin_under_test_native.cpp): the entry points are linked in and run over
//   the portable host services, under ASan and UBSan in the asan preset;
// - as a Windows program (plugin_under_test_win32.cpp), 32-bit for VUROVI.SPI and 64-bit for
//   VUROVI.SPH: the built module is loaded by path with LoadLibrary and GetProcAddress as a
//   viewer loads it, in the 32-bit program every call goes through a stdcall trampoline
//   that checks the export removed its arguments, and the module's imports of kernel32 and
//   the C runtime are routed through counters with the same fault plan as the portable
//   services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/entry_points.h"
#include "plugin/host_services_portable.h"

namespace vurovi::testing {

// --- the five exports, called as a viewer calls them ---
int32_t CallGetPluginInfo(int32_t index, char* buffer, int32_t bufferLength);
int32_t CallIsSupported(const char* fileName, HostHead head);
int32_t CallGetPictureInfo(const char* buffer, HostLength length, uint32_t flag, PictureInfo* info);
int32_t CallGetPicture(const char* buffer, HostLength length, uint32_t flag, HostBlock* info,
                       HostBlock* bits, ProgressCallback progress, HostUserData userData);
int32_t CallGetPreview(const char* buffer, HostLength length, uint32_t flag, HostBlock* info,
                       HostBlock* bits, ProgressCallback progress, HostUserData userData);

// --- what the plug-in does with the platform ---
// Makes chosen platform calls of the plug-in fail (see HostFaults) and restarts the
// allocation numbering.
void SetFaults(const HostFaults& faults);
// Blocks, heap buffers and files the plug-in holds. Blocks handed to the host count until
// the test frees them with TakeBlock.
HostCounts Counts();

// A block as the host received it. TakeBlock reads the block (lock count, size, bytes) and
// then frees it as the host does (LocalFree on Windows).
struct ReceivedBlock {
    int lockCount = -1;  // before the host locks it: 0 when the plug-in unlocked it
    size_t size = 0;
    std::vector<uint8_t> bytes;
};
ReceivedBlock TakeBlock(HostBlock block);

// Writes `bytes` to a file named after `name` in the test's scratch folder; its path.
std::string WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes);

// Writes a sparse file of `size` bytes, zeros but for `bytes` at `offset` (which end at or
// before `size`), named after `name` in the scratch folder; its path, or "" when the
// platform will not make it. Zeros take no disk space.
std::string WriteSparseFile(const std::string& name, uint64_t size, uint64_t offset,
                            const std::vector<uint8_t>& bytes);

// The most memory the process has had resident at once so far, in bytes: the peak working
// set on Windows (under Wine too), the peak resident set elsewhere. It never goes down.
uint64_t PeakMemoryBytes();

// --- a file handle of the host's own, for IsSupported ---
HostHead OpenHostFile(const std::string& path);  // 0 on failure
int64_t HostFilePosition(HostHead file);         // -1 when the handle is not open
void SetHostFilePosition(HostHead file, int64_t position);
void CloseHostFile(HostHead file);

// Bytes that end right at an inaccessible page: a read one byte past them faults at once.
class GuardedBytes {
  public:
    explicit GuardedBytes(const std::vector<uint8_t>& bytes);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    const char* data() const { return reinterpret_cast<const char*>(data_); }

  private:
    void* mapping_ = nullptr;
    size_t mappingSize_ = 0;
    uint8_t* data_ = nullptr;
};

// A readable and writable page at exactly `address`, or null where the platform refuses it.
// Stays mapped until the process ends.
uint8_t* MapPageAt(uintptr_t address);

}  // namespace vurovi::testing
