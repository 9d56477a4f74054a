/*
 * Runs one piece of work per file on a pool of threads and prints the outcomes strictly in index
 * order from the calling thread. Workers take indexes from a shared atomic counter, turn any
 * exception into a failed outcome, and store each outcome under a mutex while waking the printer.
 * The printer waits for the next index in order and prints every consecutive finished outcome.
 * Between prints it redraws a progress bar from the finished count plus the thousandths each
 * unfinished file has reported. ProgressLine builds the bar text and ThreadCount picks the pool
 * size.
 */
#include "tools/vkt/batch.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "tools/vkt/command.h"
#include "tools/vkt/interrupt.h"
#include "tools/vkt/system.h"

namespace vurovi::vkt {

namespace {

// A failed stdout write is recorded with its errno and told=false, so MainProgram reports it once
// at the end instead of once per file.
void WriteOutcome(const FileOutcome& outcome) {
    if (!outcome.out.empty()) {
        // Flushed to keep stdout and stderr in order on a shared terminal.
        if (std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout) != outcome.out.size() ||
            std::fflush(stdout) != 0) {
            NoteStandardOutputError(errno, false);
        }
    }
    for (const std::string& line : outcome.messages) std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

std::string ProgressLine(double done, size_t files, size_t total, size_t columns) {
    const std::string count = " " + std::to_string(files) + "/" + std::to_string(total);
    // Three columns are kept for the two brackets and one spare. For example, with " 3/6" (4
    // columns) on an 80-column terminal, room is 73 and the bar is capped at 50; done 3.5 of 6
    // then fills 29 cells.
    const size_t room = columns > count.size() + 3 ? columns - count.size() - 3 : 0;
    const size_t barWidth = room < 50 ? room : 50;
    // With nothing to do the bar is drawn full, which also avoids dividing by zero.
    const double fraction = total == 0 ? 1.0 : done / static_cast<double>(total);
    size_t filled = static_cast<size_t>(fraction * static_cast<double>(barWidth));
    // The clamp keeps the dot count from underflowing if done ever exceeds total.
    if (filled > barWidth) filled = barWidth;
    return "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]" + count;
}

unsigned ThreadCount(unsigned jobs, size_t files) {
    unsigned threads = jobs != 0 ? jobs : std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    // Never more threads than files, and at least one even for an empty batch.
    if (threads > files) threads = static_cast<unsigned>(files == 0 ? 1 : files);
    return threads;
}

size_t RunBatch(size_t count, const FileWork& work, const BatchOptions& options) {
    // At least one element is allocated, so indexing stays valid when count is zero.
    std::unique_ptr<FileProgress[]> progress(new FileProgress[count == 0 ? 1 : count]);
    // Atomics that are default-constructed have no defined value before C++20, so every slot is
    // zeroed explicitly.
    for (size_t i = 0; i < count; ++i) progress[i] = 0;
    std::vector<std::optional<FileOutcome>> outcomes(count);
    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<size_t> next{0};
    size_t finishedCount = 0;

    const auto worker = [&] {
        // Each post-increment of the atomic hands out a distinct index, so every file is worked
        // exactly once across all threads.
        for (size_t i = next++; i < count; i = next++) {
            FileOutcome outcome;
            std::string problem;
            try {
                outcome = work(i, &progress[i]);
            } catch (const std::bad_alloc&) {
                problem = "out of memory";
            } catch (const std::exception& e) {
                problem = e.what();
            }
            // The failure callback may build the message, but the outcome is forced to failed
            // whatever it returns.
            if (!problem.empty()) {
                outcome = options.failure ? options.failure(i, problem)
                                          : FileOutcome{"", {problem}, true};
                outcome.failed = true;
            }
            // A full slot is skipped by the bar loop, because the file is counted through
            // finishedCount instead.
            progress[i] = 1000;
            // The outcome and the count change under one lock, so the printer sees them together.
            std::lock_guard<std::mutex> lock(mutex);
            outcomes[i] = std::move(outcome);
            ++finishedCount;
            finished.notify_one();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < ThreadCount(options.jobs, count); ++t) threads.emplace_back(worker);

    size_t failures = 0;
    size_t printed = 0;
    bool barShown = false;
    while (printed < count) {
        std::vector<FileOutcome> ready;
        size_t filesDone;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The 100 ms limit lets the bar redraw even while the next file in order is still
            // running. Only that file wakes the wait early.
            finished.wait_for(lock, std::chrono::milliseconds(100),
                              [&] { return outcomes[printed].has_value(); });
            // Takes the whole run of consecutive finished outcomes and moves them out, so the
            // writing happens after the lock is released.
            while (printed + ready.size() < count && outcomes[printed + ready.size()]) {
                ready.push_back(std::move(*outcomes[printed + ready.size()]));
            }
            filesDone = finishedCount;
        }
        // Erases the bar before any output, so file text never lands on the bar's line.
        if (barShown && !ready.empty()) {
            std::fputs("\r\033[K", stderr);
            SetProgressLineShown(false);
        }
        for (const FileOutcome& outcome : ready) {
            WriteOutcome(outcome);
            if (outcome.failed) ++failures;
            // Clears the emptied slot, so the next wait checks only later indexes.
            outcomes[printed++].reset();
        }
        if (options.progressBar && printed < count) {
            double done = static_cast<double>(filesDone);
            // Adds a fraction for each file not yet printed. For example, 2 finished plus one file
            // at 500 gives 2.5.
            for (size_t i = printed; i < count; ++i) {
                // Finished files are already counted; the others add their fraction.
                const uint32_t thousandths = progress[i];
                if (thousandths < 1000) done += thousandths / 1000.0;
            }
            std::fprintf(stderr, "\r%s\033[K",
                         ProgressLine(done, filesDone, count, TerminalColumns()).c_str());
            std::fflush(stderr);
            barShown = true;
            SetProgressLineShown(true);
        }
    }
    // By now every index has been printed, so every worker has left its loop and the joins return.
    if (barShown) std::fputs("\r\033[K", stderr);
    SetProgressLineShown(false);
    for (std::thread& thread : threads) thread.join();
    return failures;
}

}  // namespace vurovi::vkt
