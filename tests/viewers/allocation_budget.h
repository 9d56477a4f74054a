// Keeps a test program's allocations under a budget, so a header that claims a picture of
// many gigabytes makes the plug-in fail as it would on a machine without that memory,
// instead of filling this one. Natively through the address-space limit; under
// AddressSanitizer (which reserves terabytes of address space) through its allocator.
#pragma once

#include <cstddef>

namespace vurovi::testing {

// Pictures up to this many bytes must load; those above kRefusedPictureBytes must fail.
constexpr size_t kLoadablePictureBytes = size_t{256} << 20;
constexpr size_t kRefusedPictureBytes = size_t{4} << 30;

// Call first in main().
void LimitAllocations();

}  // namespace vurovi::testing
