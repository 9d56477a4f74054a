/*
 * Keeps the test program's memory under a budget. Under AddressSanitizer, the runtime's default
 * options cap each allocation at 2048 MB and make an oversized request return null instead of
 * aborting. Otherwise LimitAllocations lowers the soft address-space limit to 3 GiB.
 */
#include "tests/viewers/allocation_budget.h"

#include <sys/resource.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VUROVI_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VUROVI_UNDER_ASAN 1
#endif

#ifdef VUROVI_UNDER_ASAN
// Read by the ASan runtime at start; ASAN_OPTIONS from the environment still apply.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=2048";
}
#endif

namespace vurovi::testing {

void LimitAllocations() {
#ifndef VUROVI_UNDER_ASAN
    // 3 << 30 = 3221225472 bytes, which is 3 GiB.
    constexpr rlim_t kAddressSpace = rlim_t{3} << 30;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return;
    // The limit is only ever lowered: a soft limit already below 3 GiB is kept, and the hard limit
    // is written back as read.
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kAddressSpace) {
        limit.rlim_cur = kAddressSpace;
        setrlimit(RLIMIT_AS, &limit);
    }
#endif
}

}  // namespace vurovi::testing
