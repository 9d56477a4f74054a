// Running one piece of work per input file on several threads, with the messages of each
// file printed in input order and a progress bar on a terminal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vurovi::vkt {

// What one file gave: text for stdout, and lines for stderr (errors and warnings, without
// the line end).
struct FileOutcome {
    std::string out;
    std::vector<std::string> messages;
    bool failed = false;
};

// How far a file has got, in thousandths, set by the worker and read by the progress bar.
using FileProgress = std::atomic<uint32_t>;

using FileWork = std::function<FileOutcome(size_t index, FileProgress* progress)>;

// The outcome of a file whose work threw, from the exception's message ("out of memory").
using FileFailure = std::function<FileOutcome(size_t index, const std::string& problem)>;

struct BatchOptions {
    unsigned jobs = 0;         // threads; 0: one per core
    bool progressBar = false;  // draw a bar on stderr
    FileFailure failure;       // how a command tells of it; empty: the message alone
};

// Runs work(0) .. work(count - 1) on up to `jobs` threads and prints each outcome once all
// before it are printed. Returns the number of outcomes that failed. A work function that
// throws counts as a failed file, told by options.failure.
size_t RunBatch(size_t count, const FileWork& work, const BatchOptions& options);

// The bar for `done` of `total` work (fractions of files count), fitted into `columns`, e.g.
// "[##########..........]  3/6".
std::string ProgressLine(double done, size_t files, size_t total, size_t columns);

// The number of threads to use for `files` files when `jobs` is asked for (0: one per core).
unsigned ThreadCount(unsigned jobs, size_t files);

}  // namespace vurovi::vkt
