/*
 * Checks the plug-in's GetPictureInfo and GetPicture against the codec's own results for one
 * stream, once from memory and once from a file. Each check first works out what the codec gives.
 * It then fills the request's outputs with sentinels, so any write on failure shows. Finally it
 * reads the host counters through HeldByPlugin. CheckRequests returns the first problem found, or
 * "" when all four pass.
 */
#include "tests/hostile/request_checks.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "codec/title_header.h"
#include "plugin/image_source.h"
#include "tests/plugin/plugin_under_test.h"
#include "tests/support/decode.h"

namespace vurovi::testing {

namespace {

// The flag tells a request whether the buffer is a file path (0) or the stream's bytes in memory
// (1).
constexpr uint32_t kFileFlag = 0;
constexpr uint32_t kMemoryFlag = 1;
// Fill byte for the info record. A record still all 0xA5 after a failed call was never written.
constexpr uint8_t kUntouched = 0xA5;
// These are sentinel handles. If a failed GetPicture writes anything to them, null included, the
// change shows.
HostBlock const kNoInfo = reinterpret_cast<HostBlock>(uintptr_t{0x1234});
HostBlock const kNoBits = reinterpret_cast<HostBlock>(uintptr_t{0x5678});

struct Progress {
    int32_t calls = 0;
    bool inOrder = true;
    int32_t denominator = 0;
};

// Each call must carry the number of calls before it (0, 1, 2, ...). From the second call on, it
// must also repeat the previous denominator. For example, calls numbered 0, 1, 3 clear inOrder at
// the third. Returning 0 lets the decode go on.
int32_t VUROVI_STDCALL CountRows(int32_t number, int32_t denominator, intptr_t userData) {
    auto* progress = reinterpret_cast<Progress*>(userData);
    if (number != progress->calls || (progress->calls > 0 && denominator != progress->denominator))
        progress->inOrder = false;
    progress->denominator = denominator;
    ++progress->calls;
    return 0;
}

std::string CheckInfo(const char* way, const char* buffer, HostLength length, uint32_t flag,
                      const uint8_t* parsedBytes, size_t parsedLength, bool longEnough) {
    TitleHeader header{};
    // A stream shorter than kMinimumInfoLength must be refused as an unknown format without any
    // parse. Otherwise the plug-in must give whatever a parse of the same bytes gives.
    const int32_t want =
        longEnough ? ParseTitleHeader(parsedBytes, parsedLength, &header) : ResultUnknownFormat;
    PictureInfo info;
    std::memset(&info, kUntouched, sizeof info);
    const int32_t result = CallGetPictureInfo(buffer, length, flag, &info);
    std::ostringstream problem;
    if (result != want) {
        problem << "GetPictureInfo from " << way << " gave " << result << ", want " << want;
        return problem.str();
    }
    if (result != ResultSuccess) {
        PictureInfo untouched;
        std::memset(&untouched, kUntouched, sizeof untouched);
        if (std::memcmp(&info, &untouched, sizeof info) != 0) {
            return std::string("GetPictureInfo from ") + way + " wrote the record on failure";
        }
        return HeldByPlugin();
    }
    // Only width and height come from the header. Position, densities and a depth of 4 are the
    // same for every picture. The message shows only the size, although every field is checked.
    if (info.left != 0 || info.top != 0 || info.width != header.width ||
        info.height != header.height || info.xDensity != 1 || info.yDensity != 1 ||
        info.colorDepth != 4) {
        problem << "GetPictureInfo from " << way << ": record " << info.width << " x "
                << info.height << ", want " << header.width << " x " << header.height;
        return problem.str();
    }
    if (header.commentLength == 0) {
        if (info.text != nullptr) return std::string("a text block without a comment, ") + way;
        return HeldByPlugin();
    }
    if (info.text == nullptr) return std::string("no text block for the comment, ") + way;
    const ReceivedBlock text = TakeBlock(info.text);
    // The expected text is the header's comment range plus a terminating zero. For example, a
    // 4-byte comment gives a 5-byte block.
    std::vector<uint8_t> wantText(parsedBytes + header.commentOffset,
                                  parsedBytes + header.commentOffset + header.commentLength);
    wantText.push_back(0);
    if (text.lockCount != 0 || text.bytes != wantText) {
        return std::string("the text block is not the trimmed comment and a zero, ") + way;
    }
    return HeldByPlugin();
}

std::string CheckPicture(const char* way, const char* buffer, HostLength length, uint32_t flag,
                         const DecodedPicture& want) {
    Progress progress;
    HostBlock info = kNoInfo;
    HostBlock bits = kNoBits;
    const int32_t result = CallGetPicture(buffer, length, flag, &info, &bits, CountRows,
                                          reinterpret_cast<intptr_t>(&progress));
    std::ostringstream problem;
    if (result != want.result) {
        problem << "GetPicture from " << way << " gave " << result << ", want " << want.result;
        return problem.str();
    }
    // When want.calls is empty, no progress call may happen and the last denominator is not
    // compared.
    if (static_cast<size_t>(progress.calls) != want.calls.size() || !progress.inOrder ||
        (!want.calls.empty() && progress.denominator != want.calls.back().second)) {
        problem << "GetPicture from " << way << ": " << progress.calls << " progress calls, want "
                << want.calls.size();
        return problem.str();
    }
    if (result != ResultSuccess) {
        if (info != kNoInfo || bits != kNoBits) {
            return std::string("GetPicture from ") + way + " wrote a handle on failure";
        }
        return HeldByPlugin();
    }
    const ReceivedBlock infoBlock = TakeBlock(info);
    const ReceivedBlock bitsBlock = TakeBlock(bits);
    if (infoBlock.lockCount != 0 || bitsBlock.lockCount != 0) {
        return std::string("GetPicture from ") + way + " handed over a locked block";
    }
    if (infoBlock.bytes != want.info) return std::string("info block differs, ") + way;
    if (bitsBlock.bytes != want.bits) return std::string("bits block differs, ") + way;
    return HeldByPlugin();
}

}  // namespace

// good() is read while the file is still open; the file is closed when the stream leaves scope.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return file.good();
}

// All four counters must be zero. If any is not, the message gives all four.
std::string HeldByPlugin() {
    const HostCounts counts = Counts();
    if (counts.liveBlocks == 0 && counts.lockedBlocks == 0 && counts.liveHeapBuffers == 0 &&
        counts.openFiles == 0) {
        return "";
    }
    std::ostringstream held;
    held << "left behind: " << counts.liveBlocks << " blocks (" << counts.lockedBlocks
         << " locked), " << counts.liveHeapBuffers << " heap buffers, " << counts.openFiles
         << " files";
    return held.str();
}

std::string CheckRequests(const std::vector<uint8_t>& image, const std::string& path) {
    // The codec on its own first: natively it shares the counters with the plug-in, and it
    // frees all it takes.
    const DecodedPicture want = Decode(image);
    if (!WriteWholeFile(path, image)) return "cannot write " + path;
    const GuardedBytes memory(image);
    const auto length = static_cast<HostLength>(image.size());
    // The same size test applies to the file requests, because the file holds the whole image.
    const bool longEnough = image.size() >= kMinimumInfoLength;

    std::string problem = CheckInfo("memory", memory.data(), length, kMemoryFlag, image.data(),
                                    image.size(), longEnough);
    if (!problem.empty()) return problem;
    // The expected header for a file comes from a window of kHeaderWindowSize bytes: the image,
    // cut to that size or padded with zeros. For example, a 29-byte image gives 29 bytes followed
    // by zeros.
    std::vector<uint8_t> window(kHeaderWindowSize, 0);
    std::copy_n(image.begin(), std::min(image.size(), window.size()), window.begin());
    problem =
        CheckInfo("a file", path.c_str(), 0, kFileFlag, window.data(), window.size(), longEnough);
    if (!problem.empty()) return problem;

    problem = CheckPicture("memory", memory.data(), length, kMemoryFlag, want);
    if (!problem.empty()) return problem;
    return CheckPicture("a file", path.c_str(), 0, kFileFlag, want);
}

}  // namespace vurovi::testing
