// Test seam of the portable host services: inject failures and count what is live.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/host_services.h"

namespace vurovi {

struct HostFaults {
    // Fail the k-th allocation (host blocks and heap buffers counted together, from 1
    // after SetHostFaults); 0 fails none.
    uint32_t failAllocationNumber = 0;
    // Refuse any single allocation larger than this many bytes; 0 sets no limit.
    size_t allocationLimit = 0;
    bool failOpen = false;
    bool failSize = false;
    bool failSeek = false;
    bool failRead = false;
    // Fail the k-th file read (counted from 1 after SetHostFaults); 0 fails none.
    uint32_t failReadNumber = 0;
    // Make every read return this many bytes fewer than it would (0: no change).
    uint32_t shortReadBy = 0;
};

// Replaces the faults in force and restarts the allocation numbering.
void SetHostFaults(const HostFaults& faults);
void ClearHostFaults();

struct HostCounts {
    uint32_t liveBlocks;       // host blocks allocated and not freed
    uint32_t lockedBlocks;     // live host blocks with a lock count above 0
    uint32_t liveHeapBuffers;  // heap buffers allocated and not freed
    uint32_t openFiles;        // files opened through HostFileOpen and not closed
    uint32_t allocations;      // allocation attempts since SetHostFaults
    uint32_t reads;            // file reads since SetHostFaults
};

HostCounts GetHostCounts();

// Byte count and lock count of a live block, for tests.
size_t HostBlockSize(HostBlock block);
int HostBlockLockCount(HostBlock block);

}  // namespace vurovi
