// Keeps a test program's allocations under a budget (3 GB natively, 2 GB an allocation
// under ASan), so a plug-in that took the gigabytes a header claims fails as on a machine
// without that memory instead of filling this one. Natively through the address-space
// limit; under AddressSanitizer (which reserves terabytes of address space) through its
// allocator.
#pragma once

namespace vurovi::testing {

// Call first in main().
void LimitAllocations();

}  // namespace vurovi::testing
