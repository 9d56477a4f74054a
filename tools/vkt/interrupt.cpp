#include "tools/vkt/interrupt.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "tools/vkt/system.h"

namespace vurovi::vkt {

namespace {

// Fixed storage, so the handler reads it without allocating or locking. A slot is claimed
// (Free -> Creating) before its file is made, and Armed once its name is filled in; the
// handler waits for slots being created and removes the files of armed ones.
enum SlotState : int { Free = 0, Creating = 1, Armed = 2 };

struct TemporarySlot {
    std::atomic<int> state{Free};
    char path[kMaxPath];
};

constexpr int kSlots = 512;  // 256 threads at most, each with one file at a time
TemporarySlot slots[kSlots];
std::atomic<bool> progressShown{false};
std::atomic<bool> stopping{false};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots");

void OnStop() {
    // Set before the slots are read: a file registered after this removes itself.
    stopping.store(true);
    for (TemporarySlot& slot : slots) {
        // Another thread is making its file (this one never is: it holds the signals off
        // meanwhile); it takes a few microseconds.
        while (slot.state.load() == Creating) {
        }
        if (slot.state.load() == Armed) RemoveNow(slot.path);
    }
    if (progressShown.load()) {
        static const char kClear[] = "\r\033[K";
        WriteErrorNow(kClear, sizeof kClear - 1);
    }
}

}  // namespace

void InstallInterruptHandlers() {
    InstallStopHandler(OnStop);
}

int CreateTemporary(std::string* pattern, int* slot) {
    *slot = -1;
    if (pattern->size() >= kMaxPath) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int i = 0; i < kSlots && *slot < 0; ++i) {
        int expected = Free;
        if (slots[i].state.compare_exchange_strong(expected, Creating)) *slot = i;
    }
    // Claimed before `stopping` is read: a handler that has set it already makes this
    // give up; one that sets it later waits for the file to be armed.
    if (*slot < 0) {
        errno = EMFILE;
        return -1;
    }
    if (stopping.load()) {
        slots[*slot].state.store(Free);
        *slot = -1;
        errno = EINTR;
        return -1;
    }
    const int fd = CreateUniqueFile(pattern);
    const int reason = errno;
    if (fd >= 0) {
        std::memcpy(slots[*slot].path, pattern->c_str(), pattern->size() + 1);
        slots[*slot].state.store(Armed);
    } else {
        slots[*slot].state.store(Free);
        *slot = -1;
    }
    errno = reason;
    return fd;
}

void ReleaseTemporary(int slot) {
    if (slot >= 0 && slot < kSlots) slots[slot].state.store(Free);
}

void SetProgressLineShown(bool shown) {
    progressShown.store(shown);
}

}  // namespace vurovi::vkt
