// Fuzz target: the entry points over the portable host services, as a viewer calls them.
// The input is offered as a memory image of exactly its own length and as a file (behind
// 16 bytes of other data, so the move to the offset is taken); IsSupported sees it as a
// memory head and through a host file handle. The progress callback stops at a row chosen
// by the input's last byte, and one more picture request has an allocation fail.
//
// Each request is checked against the codec run on its own: the result code, the record,
// the comment block, the sizes of the bitmap blocks and their padding, the progress calls,
// and that no block, heap buffer or file is left behind after any failure.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "codec/bitmap_builder.h"
#include "codec/row_decoder.h"
#include "codec/title_header.h"
#include "fuzz/invariants.h"
#include "plugin/entry_points.h"
#include "plugin/host_services_portable.h"

namespace {

using namespace vurovi;

constexpr uint32_t kMemoryFlag = 1;
constexpr uint32_t kFileFlag = 0;
// Other data in front of the image in the file; the requests pass it as the offset.
constexpr uint8_t kLead[16] = {'n', 'o', 't', ' ', 'a',  'n',  ' ',  'i',
                               'm', 'a', 'g', 'e', 0x1A, 0x04, 0xFF, 0xFF};
constexpr HostLength kLeadLength = sizeof kLead;
// Every picture is decoded twice here (memory and file), and the codec target already
// covers the largest sizes: a smaller cap keeps the runs quick.
constexpr size_t kAllocationLimit = 64u << 10;

// Handles the out pointers start with; a failed request must leave them as they are.
HostBlock const kNoInfo = reinterpret_cast<HostBlock>(uintptr_t{0x1234});
HostBlock const kNoBits = reinterpret_cast<HostBlock>(uintptr_t{0x5678});

// One in-memory file for the whole run: its contents are replaced for every input and the
// requests open it by its /proc path, getting a file position of their own.
struct ImageFile {
    int fd = -1;
    char path[64] = {};
};

const ImageFile& FileHolding(const uint8_t* data, size_t size) {
    static ImageFile file = [] {
        ImageFile f;
        f.fd = memfd_create("vurovi-fuzz-image", MFD_CLOEXEC);
        FUZZ_CHECK(f.fd >= 0);
        std::snprintf(f.path, sizeof f.path, "/proc/self/fd/%d", f.fd);
        return f;
    }();
    FUZZ_CHECK(ftruncate(file.fd, 0) == 0);
    FUZZ_CHECK(pwrite(file.fd, kLead, sizeof kLead, 0) == static_cast<ssize_t>(sizeof kLead));
    if (size > 0) {
        FUZZ_CHECK(pwrite(file.fd, data, size, sizeof kLead) == static_cast<ssize_t>(size));
    }
    return file;
}

void CheckNothingHeld() {
    const HostCounts counts = GetHostCounts();
    FUZZ_CHECK(counts.liveBlocks == 0);
    FUZZ_CHECK(counts.lockedBlocks == 0);
    FUZZ_CHECK(counts.liveHeapBuffers == 0);
    FUZZ_CHECK(counts.openFiles == 0);
}

std::vector<uint8_t> TakeBlock(HostBlock block) {
    FUZZ_CHECK(HostBlockLockCount(block) == 0);
    std::vector<uint8_t> bytes(HostBlockSize(block));
    const void* data = HostBlockLock(block);
    if (!bytes.empty()) std::memcpy(bytes.data(), data, bytes.size());
    HostBlockUnlock(block);
    HostBlockFree(block);
    return bytes;
}

// ----- IsSupported -----

void CheckIsSupported(const uint8_t* data, size_t size, const ImageFile& file) {
    const int want = HasTitleMagic(data, size) ? 1 : 0;

    // A viewer's memory head holds at least the first 4 bytes (zeros behind a short file);
    // anything past them is not read, so the copy is no longer than that.
    std::vector<uint8_t> head(data, data + size);
    if (head.size() < kMagicLength) head.resize(kMagicLength, 0);
    FUZZ_CHECK(IsSupported("input", reinterpret_cast<HostHead>(head.data())) == want);

    const int fd = open(file.path, O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0 && fd < 0x10000);
    FUZZ_CHECK(lseek(fd, kLeadLength, SEEK_SET) == kLeadLength);
    FUZZ_CHECK(IsSupported(nullptr, static_cast<HostHead>(fd)) == want);
    const off_t read = size < kHeaderWindowSize ? size : kHeaderWindowSize;
    FUZZ_CHECK(lseek(fd, 0, SEEK_CUR) == kLeadLength + read);
    close(fd);
}

// ----- GetPictureInfo -----

void CheckInfo(int32_t result, const PictureInfo& info, const uint8_t* image, size_t available,
               bool atLeastMinimum) {
    TitleHeader header{};
    const Result want =
        atLeastMinimum ? ParseTitleHeader(image, available, &header) : ResultUnknownFormat;
    FUZZ_CHECK(result == want);
    if (result != ResultSuccess) {
        CheckNothingHeld();
        return;
    }
    FUZZ_CHECK(info.left == 0 && info.top == 0);
    FUZZ_CHECK(info.width == header.width && info.height == header.height);
    FUZZ_CHECK(info.xDensity == 1 && info.yDensity == 1 && info.colorDepth == 4);
    if (header.commentLength == 0) {
        FUZZ_CHECK(info.text == nullptr);
    } else {
        // The allocation cap never refuses a comment that fits the input.
        FUZZ_CHECK(info.text != nullptr);
        const std::vector<uint8_t> text = TakeBlock(info.text);
        const size_t length = static_cast<size_t>(header.commentLength);
        FUZZ_CHECK(text.size() == length + 1);
        FUZZ_CHECK(std::memcmp(text.data(), image + kMagicLength, length) == 0);
        FUZZ_CHECK(text[length] == 0);
    }
    CheckNothingHeld();
}

void CheckGetPictureInfo(const uint8_t* data, size_t size, const ImageFile& file) {
    PictureInfo info;
    std::memset(&info, 0xA5, sizeof info);
    int32_t result = GetPictureInfo(reinterpret_cast<const char*>(data),
                                    static_cast<HostLength>(size), kMemoryFlag, &info);
    CheckInfo(result, info, data, size, size >= kMinimumInfoLength);

    // From a file only the first 2048 bytes are read, with zeros behind a short file.
    uint8_t window[kHeaderWindowSize] = {};
    std::memcpy(window, data, size < sizeof window ? size : sizeof window);
    std::memset(&info, 0xA5, sizeof info);
    result = GetPictureInfo(file.path, kLeadLength, kFileFlag, &info);
    CheckInfo(result, info, window, sizeof window, size >= kMinimumInfoLength);
}

// ----- GetPicture -----

struct Progress {
    int32_t stopAt;
    int32_t calls;
    int32_t lastRow;
};

int32_t VUROVI_STDCALL CountRows(int32_t number, int32_t denominator, intptr_t userData) {
    auto* progress = reinterpret_cast<Progress*>(userData);
    FUZZ_CHECK(number == progress->calls);  // once per row, in order
    FUZZ_CHECK(denominator == progress->lastRow);
    ++progress->calls;
    return number == progress->stopAt ? 1 : 0;
}

struct PictureOutcome {
    int32_t result;
    int32_t calls;
    std::vector<uint8_t> info;
    std::vector<uint8_t> bits;
};

// One picture request, checked against what the header says must come of it.
PictureOutcome RequestPicture(const char* buffer, HostLength length, uint32_t flag,
                              const TitleHeader* header, int32_t stopAt) {
    Progress progress{stopAt, 0, header != nullptr ? header->height - 1 : -1};
    HostBlock info = kNoInfo;
    HostBlock bits = kNoBits;
    PictureOutcome outcome{};
    outcome.result = GetPicture(buffer, length, flag, &info, &bits, CountRows,
                                reinterpret_cast<intptr_t>(&progress));
    outcome.calls = progress.calls;

    if (header == nullptr) {
        FUZZ_CHECK(outcome.result == ResultUnknownFormat);
    } else if (SurfaceSize(header->width, header->height) > kAllocationLimit) {
        FUZZ_CHECK(outcome.result == ResultNoMemory);
    } else if (stopAt <= progress.lastRow) {
        FUZZ_CHECK(outcome.result == ResultAborted);
        FUZZ_CHECK(outcome.calls == stopAt + 1);
    } else {
        FUZZ_CHECK(outcome.result == ResultSuccess);
        FUZZ_CHECK(outcome.calls == header->height);
    }
    if (outcome.result != ResultSuccess) {
        FUZZ_CHECK(info == kNoInfo && bits == kNoBits);
        CheckNothingHeld();
        return outcome;
    }
    fuzz::CheckBitmap(*header, Bitmap{info, bits});
    outcome.info = TakeBlock(info);
    outcome.bits = TakeBlock(bits);
    CheckNothingHeld();
    return outcome;
}

void CheckGetPicture(const uint8_t* data, size_t size, const ImageFile& file) {
    TitleHeader header;
    const bool parsed = ParseTitleHeader(data, size, &header) == ResultSuccess;
    // The last byte picks the row to stop at; rows past the height never stop.
    const int32_t stopAt = size > 0 ? data[size - 1] * 4 : -1;

    const PictureOutcome memory =
        RequestPicture(reinterpret_cast<const char*>(data), static_cast<HostLength>(size),
                       kMemoryFlag, parsed ? &header : nullptr, stopAt);
    const PictureOutcome fromFile =
        RequestPicture(file.path, kLeadLength, kFileFlag, parsed ? &header : nullptr, stopAt);
    FUZZ_CHECK(fromFile.result == memory.result);
    FUZZ_CHECK(fromFile.calls == memory.calls);
    FUZZ_CHECK(fromFile.info == memory.info);
    FUZZ_CHECK(fromFile.bits == memory.bits);

    // One allocation of a file request refused: the heap buffer (1), the info block (2) or
    // the bits block (3).
    HostFaults faults;
    faults.allocationLimit = kAllocationLimit;
    faults.failAllocationNumber = 1 + (size > 1 ? data[size - 2] % 3 : 0);
    SetHostFaults(faults);
    HostBlock info = kNoInfo;
    HostBlock bits = kNoBits;
    const int32_t result = GetPicture(file.path, kLeadLength, kFileFlag, &info, &bits, nullptr, 0);
    const bool bufferRefused = faults.failAllocationNumber == 1;
    FUZZ_CHECK(result == (parsed || bufferRefused ? ResultNoMemory : ResultUnknownFormat));
    FUZZ_CHECK(info == kNoInfo && bits == kNoBits);
    CheckNothingHeld();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // libFuzzer hands over an exact-size heap copy: one byte read too far is a report.
    fuzz::CapAllocations(kAllocationLimit);
    const ImageFile& file = FileHolding(data, size);
    CheckIsSupported(data, size, file);
    CheckGetPictureInfo(data, size, file);
    CheckGetPicture(data, size, file);
    fuzz::CapAllocations(kAllocationLimit);
    return 0;
}
