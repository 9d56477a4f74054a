#include "tools/vkt/interrupt.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <initializer_list>

namespace vurovi::vkt {

namespace {

// Fixed storage, so the handler reads it without allocating or locking. A slot is taken by
// its `state` going Free -> Writing, filled, then made Armed; the handler removes the
// files of armed slots only.
enum SlotState : int { Free = 0, Writing = 1, Armed = 2 };

struct TemporarySlot {
    std::atomic<int> state{Free};
    char path[PATH_MAX];
};

constexpr int kSlots = 512;  // 256 threads at most, each with one file at a time
TemporarySlot slots[kSlots];
std::atomic<bool> progressShown{false};
std::atomic<bool> stopping{false};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots");

void OnInterrupt(int signalNumber) {
    // Set before the slots are read: a file registered after this removes itself.
    stopping.store(true);
    for (TemporarySlot& slot : slots) {
        if (slot.state.load() == Armed) unlink(slot.path);
    }
    if (progressShown.load()) {
        static const char kClear[] = "\r\033[K";
        ssize_t ignored = write(STDERR_FILENO, kClear, sizeof kClear - 1);
        (void)ignored;
    }
    // End by the signal itself, as if it had not been caught.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signalNumber);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous;
        // A signal ignored by whoever started the program stays ignored (nohup, background).
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(signalNumber, &action, nullptr);
    }
}

int RegisterTemporary(const char* path) {
    if (std::strlen(path) >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = Free;
        if (slots[i].state.compare_exchange_strong(expected, Writing)) {
            std::strcpy(slots[i].path, path);
            slots[i].state.store(Armed);
            if (stopping.load()) {
                // The handler may have looked at the slots already; the program is ending.
                unlink(slots[i].path);
                slots[i].state.store(Free);
                return -1;
            }
            return i;
        }
    }
    return -1;
}

void ReleaseTemporary(int slot) {
    if (slot >= 0 && slot < kSlots) slots[slot].state.store(Free);
}

void SetProgressLineShown(bool shown) {
    progressShown.store(shown);
}

}  // namespace vurovi::vkt
