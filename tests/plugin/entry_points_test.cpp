// The five entry points as a viewer uses them. Written once: natively these call the entry
// points over the portable host services; in the Windows test programs they call the built
// VUROVI.SPI (32-bit) or VUROVI.SPH (64-bit) under Wine (see plugin_under_test.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "codec/row_decoder.h"
#include "tests/plugin/plugin_under_test.h"
#include "tests/support/decode.h"
#include "tests/support/title_stream.h"
#include "tests/support/worked_example.h"

namespace vurovi::testing {
namespace {

// Flag values passed to GetPictureInfo and GetPicture. The flag test shows that only a flag whose
// low three bits are exactly 001 selects memory (1, 9, 0x101, 0xFFFFFFF9). Every other low
// pattern, 3, 5 and 7 included, selects a file.
constexpr uint32_t kFileFlag = 0;
constexpr uint32_t kMemoryFlag = 1;

// Each call decodes a fresh 29-byte copy, so a test may change its bytes without affecting any
// other test.
std::vector<uint8_t> WorkedExample() {
    return FromHex(kWorkedExample);
}

// The bytes of the text without a terminating zero. Callers that need the zero append it with
// Concat or build the string with an explicit length, as with "high\0".
std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Takes the first vector by value, so the caller's vector stays as it was, and returns a followed
// by b.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Turns the magic's last character from '7' into '8' and leaves the rest of the worked example as
// it was. The only thing wrong with the result is the magic.
std::vector<uint8_t> WrongMagic() {
    std::vector<uint8_t> image = FromHex(kWorkedExample);
    image[3] = '8';
    return image;
}

// Rows follow, but a plane count above 4 is not accepted.
std::vector<uint8_t> PlaneCount5() {
    // An 8 x 1 picture with eight raw bytes after the header. Both the information request and the
    // picture request must refuse it.
    return TitleStream().Planes(5).Size(8, 1).Raw(std::vector<uint8_t>(8, 0)).Bytes();
}

// 37 x 21, four planes, a comment: every row kind and every block op, a last block of 5
// pixels, and copies that reach above the picture.
std::vector<uint8_t> FourPlanePicture(const std::string& comment = "four planes\r\n") {
    // One hex digit per pixel, from (3x + 5y) mod 16. For example, x = 0 and y = 0 give '0', x = 1
    // and y = 0 give '3', and x = 0 and y = 1 give '5'. Neighbouring pixels and rows therefore
    // differ, and a misplaced pixel shows up.
    auto pixels = [](int x0, int n, int y) {
        std::string group;
        for (int x = x0; x < x0 + n; ++x) group += "0123456789abcdef"[(3 * x + 5 * y) % 16];
        return group;
    };
    TitleStream stream;
    // The comment comes first, then the plane count and size, which is the same order TitleStream
    // is used in everywhere else.
    stream.Comment(comment).Planes(4).Size(37, 21);
    // Rows cycle through four kinds by y mod 4. With 21 rows, rows 0, 4, …, 20 are literal, so the
    // picture ends on a literal row.
    for (int y = 0; y < 21; ++y) {
        switch (y % 4) {
            // 37 pixels as four groups of 8 and one group of 5 (x 32 to 36). This covers the short
            // last block.
            case 0:
                stream.Literal({pixels(0, 8, y), pixels(8, 8, y), pixels(16, 8, y),
                                pixels(24, 8, y), pixels(32, 5, y)});
                break;
            case 1:
                // Rows 1, 5, 9, 13 and 17 are repeat rows, and each follows a literal row.
                stream.Repeat();
                break;
            case 2:
                // Five op characters, as many as the row has blocks of up to 8 pixels, with two
                // pixel groups: x 0 to 7 and the final 5 pixels.
                stream.Block("01230", {pixels(0, 8, y), pixels(32, 5, y)});
                break;
            default:
                stream.Block("32100", {pixels(24, 8, y), pixels(32, 5, y)});
                break;
        }
    }
    return stream.Bytes();
}

// The test suite and test name joined with '_'. Parameterised test names contain '/', and the name
// becomes part of a temporary file's path, so each '/' is replaced. Callers append a counter or
// extension when one test needs several files.
std::string UniqueName() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "_" + test->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

// --- an image as the host passes it ---

enum class Via { Memory, File, FileAtOffset };

// A label for failure messages. The default branch covers FileAtOffset, whose 128 matches the size
// of kLeadingData.
const char* ViaName(Via via) {
    switch (via) {
        case Via::Memory:
            return "memory image";
        case Via::File:
            return "file";
        default:
            return "file, image at offset 128";
    }
}

// All three ways, in the order WayIndex uses to index FaultCase::want.
const Via kEveryWay[] = {Via::Memory, Via::File, Via::FileAtOffset};

// Other data in front of the image inside a larger file; not a title image itself.
const std::vector<uint8_t> kLeadingData(128, 'x');

// A memory image ending right at an inaccessible page, or a file: the image alone, or
// behind kLeadingData.
class PlacedImage {
  public:
    // The length argument means different things per way. For memory it is the image's byte count.
    // For a file it is the image's offset inside the file: 0 for File, and 128 for FileAtOffset,
    // where kLeadingData sits in front.
    PlacedImage(Via via, const std::vector<uint8_t>& image, const std::string& name) {
        switch (via) {
            // GuardedBytes places the image so that the byte after its end is inaccessible. Any
            // read past the given length faults instead of passing quietly.
            case Via::Memory:
                memory_ = std::make_unique<GuardedBytes>(image);
                length_ = static_cast<HostLength>(image.size());
                flag_ = kMemoryFlag;
                break;
            // A file holding only the image. length_ and flag_ keep their defaults: offset 0 and
            // the file flag.
            case Via::File:
                path_ = WriteTempFile(name + ".vkt", image);
                break;
            // A different extension from the File case, so both ways can use the same name without
            // one file replacing the other.
            case Via::FileAtOffset:
                path_ = WriteTempFile(name + ".dat", Concat(kLeadingData, image));
                length_ = static_cast<HostLength>(kLeadingData.size());
                break;
        }
    }
    // Either the guarded memory or the path's C string. Both are owned by this object, so it must
    // outlive every call made with buffer().
    const char* buffer() const { return memory_ ? memory_->data() : path_.c_str(); }
    HostLength length() const { return length_; }
    uint32_t flag() const { return flag_; }

  private:
    std::unique_ptr<GuardedBytes> memory_;
    std::string path_;
    // These defaults are what the two file ways rely on. Only the memory case overwrites both
    // fields.
    HostLength length_ = 0;
    uint32_t flag_ = kFileFlag;
};

// --- picture information requests ---

constexpr uint8_t kUntouched = 0xA5;

// The record returned by an information request, filled with kUntouched before the call.
// infoUntouched is true only if every byte, padding included, still holds 0xA5. text is valid only
// when hasText is set.
struct InfoAnswer {
    int32_t result;
    PictureInfo info;
    bool infoUntouched;
    bool hasText;
    ReceivedBlock text;
};

// Fills the record with 0xA5, calls GetPictureInfo, and compares the whole record against an
// all-0xA5 copy to detect any write. The text handle is taken only after a success with a non-null
// handle, because on failure the field may still hold the 0xA5 filler.
InfoAnswer RequestInfo(const char* buffer, HostLength length, uint32_t flag) {
    InfoAnswer answer{};
    // memset covers the padding bytes too, so a write that touches only padding still counts as
    // touching the record.
    std::memset(&answer.info, kUntouched, sizeof answer.info);
    answer.result = CallGetPictureInfo(buffer, length, flag, &answer.info);
    PictureInfo untouched;
    std::memset(&untouched, kUntouched, sizeof untouched);
    answer.infoUntouched = std::memcmp(&answer.info, &untouched, sizeof untouched) == 0;
    // The result must be checked first: a failed request leaves text as 0xA5 filler, and that
    // filler would be passed to TakeBlock as a handle.
    if (answer.result == ResultSuccess && answer.info.text != nullptr) {
        answer.hasText = true;
        answer.text = TakeBlock(answer.info.text);
    }
    return answer;
}

InfoAnswer RequestInfo(const PlacedImage& image) {
    return RequestInfo(image.buffer(), image.length(), image.flag());
}

// --- picture requests ---

struct ProgressCall {
    // One callback call as the plug-in made it. The number counts from 0, and the denominator is
    // the height minus one (see CallsUpTo).
    int32_t number;
    int32_t denominator;
    // Needed so that EXPECT_EQ can compare whole vectors of calls.
    bool operator==(const ProgressCall& other) const {
        return number == other.number && denominator == other.denominator;
    }
};

// Lets gtest print calls as "n/d" when a vector comparison fails.
std::ostream& operator<<(std::ostream& out, const ProgressCall& call) {
    return out << call.number << "/" << call.denominator;
}

struct ProgressLog {
    int32_t stopAt = -1;   // the row whose call asks to stop
    int32_t stopWith = 1;  // what that call returns: any value but 0 stops
    // Every callback call, in the order they arrived, including the call that asked to stop.
    std::vector<ProgressCall> calls;
    bool userDataChanged = false;
};

// The plug-in calls this with the host calling convention. userData is the address of the answer's
// ProgressLog, passed through the request unchanged. The function records the call and returns
// stopWith only for the row equal to stopAt. Numbers start at 0, so the default stopAt of -1 never
// stops.
int32_t VUROVI_STDCALL RecordProgress(int32_t number, int32_t denominator, HostUserData userData) {
    auto* log = reinterpret_cast<ProgressLog*>(userData);
    log->calls.push_back({number, denominator});
    // The plug-in must stop on any non-zero return. The stop tests use 1, -1 and INT32_MIN.
    return number == log->stopAt ? log->stopWith : 0;
}

// Calls numbered 0 to last, all with the same denominator, which makes last + 1 calls. For
// example, CallsUpTo(4, 4) is 0/4 through 4/4, five calls for the five-row worked example. A
// 21-row picture gives CallsUpTo(20, 20).
std::vector<ProgressCall> CallsUpTo(int32_t last, int32_t denominator) {
    std::vector<ProgressCall> calls;
    for (int32_t number = 0; number <= last; ++number) calls.push_back({number, denominator});
    return calls;
}

// Handles the out pointers start with: a request that fails must leave them as they are.
HostBlock const kNoInfo = reinterpret_cast<HostBlock>(uintptr_t{0x1234});
// Neither sentinel is a handle the plug-in made, so they must never reach TakeBlock.
// RequestPicture takes blocks only after a success.
HostBlock const kNoBits = reinterpret_cast<HostBlock>(uintptr_t{0x5678});

// The progress log lives inside the answer so that its address, passed as user data, stays valid
// for the whole call. outUntouched is true only if both out handles still hold their sentinels.
struct PictureAnswer {
    int32_t result;
    bool outUntouched;
    ReceivedBlock info;
    ReceivedBlock bits;
    ProgressLog progress;
};

// The field order matters: callers brace-initialise this as {stopAt, withCallback} and {stopAt,
// true, stopWith}. The defaults mean no stop, a callback, and 1 as the stop value.
struct PictureRequest {
    int32_t stopAt = -1;
    bool withCallback = true;
    int32_t stopWith = 1;
};

// Copies the stop plan into the log, starts both out handles at the sentinels, and calls
// GetPicture. The two blocks are taken only after a success.
PictureAnswer RequestPicture(const char* buffer, HostLength length, uint32_t flag,
                             PictureRequest request = {}) {
    PictureAnswer answer{};
    answer.progress.stopAt = request.stopAt;
    answer.progress.stopWith = request.stopWith;
    HostBlock info = kNoInfo;
    HostBlock bits = kNoBits;
    // Without a callback, a null function is passed, but the user data is still the log's address.
    // The log's calls then stay empty.
    answer.result = CallGetPicture(buffer, length, flag, &info, &bits,
                                   request.withCallback ? RecordProgress : nullptr,
                                   reinterpret_cast<HostUserData>(&answer.progress));
    // A failed or aborted request must leave both out handles exactly as passed in.
    answer.outUntouched = info == kNoInfo && bits == kNoBits;
    // Taking the blocks frees what the plug-in handed over. TearDown's ExpectNothingHeld depends
    // on this.
    if (answer.result == ResultSuccess) {
        answer.info = TakeBlock(info);
        answer.bits = TakeBlock(bits);
    }
    return answer;
}

PictureAnswer RequestPicture(const PlacedImage& image, PictureRequest request = {}) {
    return RequestPicture(image.buffer(), image.length(), image.flag(), request);
}

// Reads four bytes, lowest first. The fourth byte is widened to uint32_t before the 24-bit shift,
// because a promoted uint8_t is an int, and for bytes of 0x80 or more the shift would overflow
// int. The other three shifts fit.
uint32_t LittleEndian32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}

// Every test starts without faults and must end with nothing left held by the plug-in.
class Plugin : public ::testing::Test {
  protected:
    // Clears any fault plan, so a plan set in one test never reaches the next.
    void SetUp() override { SetFaults(HostFaults{}); }
    // Clears the fault plan before checking, so the check itself runs without faults.
    void TearDown() override {
        SetFaults(HostFaults{});
        ExpectNothingHeld("at the end of the test");
    }

    // Static, so tests can also call it after each case with a context string, not only at the
    // end. It checks four host counters that must all be 0.
    static void ExpectNothingHeld(const std::string& context) {
        const HostCounts counts = Counts();
        EXPECT_EQ(counts.liveBlocks, 0u) << "blocks left " << context;
        EXPECT_EQ(counts.lockedBlocks, 0u) << "blocks locked " << context;
        EXPECT_EQ(counts.liveHeapBuffers, 0u) << "heap buffers left " << context;
        EXPECT_EQ(counts.openFiles, 0u) << "files left open " << context;
    }
};

// ===== GetPluginInfo =====

TEST_F(Plugin, GetPluginInfoCopiesTheStringWithItsZeroCutToTheBuffer) {
    // want is the count the call returns, and wantWritten is exactly what it writes. A buffer as
    // long as the string plus its zero gets the zero. A buffer that is too short gets a cut with
    // no zero. A length of 0 or any negative length writes nothing and returns 0. Any index
    // outside 0 to 3 returns 0.
    const struct {
        int32_t index;
        int32_t bufferLength;
        int32_t want;
        std::string wantWritten;  // the bytes written, zero included
    } cases[] = {
        {0, 100, 5, std::string("00IN\0", 5)},
        {1, 100, 40, std::string("Corvanth to DIB filter Ver 0.03 by lumo\0", 40)},
        {2, 100, 12, std::string("*.VKT;*.TFT\0", 12)},
        {3, 100, 17, std::string("Vesk Title(4bit)\0", 17)},
        {2, 12, 12, std::string("*.VKT;*.TFT\0", 12)},
        {2, 11, 11, "*.VKT;*.TFT"},  // too small: cut, without a zero
        {0, 3, 3, "00I"},
        {0, 1, 1, "0"},
        {0, 0, 0, ""},
        {0, -1, 0, ""},  // a negative length writes nothing
        {0, INT32_MIN, 0, ""},
        {4, 100, 0, ""},
        {-1, 100, 0, ""},
        {INT32_MIN, 100, 0, ""},
    };
    // The buffer is filled with '#' first, so every byte the call writes, and any byte written
    // beyond the count, shows in the comparison.
    for (const auto& c : cases) {
        char buffer[128];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(CallGetPluginInfo(c.index, buffer, c.bufferLength), c.want)
            << "index " << c.index << ", buffer length " << c.bufferLength;
        // The expected bytes are padded with '#' to 128. For example, index 2 with length 11 must
        // write "*.VKT;*.TFT" and leave byte 11 as '#'.
        std::string want = c.wantWritten;
        want.resize(sizeof buffer, '#');
        EXPECT_EQ(std::string(buffer, sizeof buffer), want)
            << "index " << c.index << ", buffer length " << c.bufferLength;
    }
}

// ===== IsSupported =====

TEST_F(Plugin, IsSupportedLooksOnlyAtTheFirstFourBytesOfAMemoryHead) {
    // Each head sits in a GuardedBytes. "QV27" alone, right before the inaccessible page,
    // answering 1 shows that the call reads no more than the first four bytes.
    const struct {
        const char* name;
        std::vector<uint8_t> head;
        int32_t want;
    } cases[] = {
        {"the magic alone, right before an inaccessible page", Bytes("QV27"), 1},
        {"the magic and a header that does not parse", Bytes("QV27 no terminator"), 1},
        {"the magic and a whole picture", WorkedExample(), 1},
        {"byte 0 differs", Bytes("qV27"), 0},
        {"byte 1 differs", Bytes("Qv27"), 0},
        {"byte 2 differs", Bytes("QV37"), 0},
        {"byte 3 differs", Bytes("QV26"), 0},
        {"the magic one byte late", Bytes(" QV27"), 0},
        {"zero bytes", std::vector<uint8_t>(4, 0), 0},
    };
    // Every head is checked both with a file name and with none, and the answer must be the same
    // either way.
    for (const auto& c : cases) {
        const GuardedBytes head(c.head);
        EXPECT_EQ(CallIsSupported("picture.vkt", reinterpret_cast<HostHead>(head.data())), c.want)
            << c.name;
        EXPECT_EQ(CallIsSupported(nullptr, reinterpret_cast<HostHead>(head.data())), c.want)
            << c.name << ", no file name";
    }
}

// A head value below 0x10000 is read as a host file handle, and from 0x10000 up it is read as a
// pointer.
TEST_F(Plugin, IsSupportedTakesAHeadFrom0x10000OnAsAPointerAndBelowAsAHandle) {
    // 0xFFFF is no open handle: the read fails, which is 0 (as a pointer it would fault).
    EXPECT_EQ(CallIsSupported(nullptr, 0xFFFF), 0);

    // MapPageAt may not be able to place a page at that address. The test then skips rather than
    // fails.
    uint8_t* page = MapPageAt(0x10000);
    if (page == nullptr) GTEST_SKIP() << "the platform does not map a page at 0x10000";
    // The same address holds the right magic and then the wrong one. The answers 1 and then 0 show
    // that the bytes at 0x10000 are read as memory.
    std::memcpy(page, "QV27", 4);
    EXPECT_EQ(CallIsSupported(nullptr, 0x10000), 1);
    std::memcpy(page, "QV28", 4);
    EXPECT_EQ(CallIsSupported(nullptr, 0x10000), 0);
}

TEST_F(Plugin, IsSupportedReadsAHostFileHandleOnFromItsPositionAndLeavesItOpen) {
    // A header longer than 2048 bytes. The expected position of 2048 shows that the call reads a
    // 2048-byte window from the current position. Shorter files stop at their end: 29, 18, 3 or 0
    // bytes. "other data" from position 0 reads all 157 bytes, but they begin with 'x', so it
    // answers 0. From position 128 it answers 1. From the end it reads nothing and answers 0.
    const std::vector<uint8_t> longComment =
        TitleStream().Comment(std::string(3000, 'c')).Planes(0).Size(1, 1).Repeat().Bytes();
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        int64_t start;  // where the host left the handle
        int32_t want;
        int64_t wantPosition;
    } cases[] = {
        {"a title image longer than 2048 bytes", longComment, 0, 1, 2048},
        {"the worked example", WorkedExample(), 0, 1, 29},
        {"the magic and nothing that parses", Bytes("QV27 no terminator"), 0, 1, 18},
        {"a 3-byte file", Bytes("QV2"), 0, 0, 3},
        {"an empty file", {}, 0, 0, 0},
        {"other data", Concat(kLeadingData, WorkedExample()), 0, 0, 157},
        {"the host positioned at the image", Concat(kLeadingData, WorkedExample()), 128, 1, 157},
        {"the host positioned at the end", WorkedExample(), 29, 0, 29},
    };
    // A counter appended to the name, giving each case its own file.
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = WriteTempFile(UniqueName() + std::to_string(n++), c.file);
        const HostHead file = OpenHostFile(path);
        // A zero handle, or one at 0x10000 or above, would be taken for a pointer, so the case
        // would not test handles at all.
        ASSERT_NE(file, 0u) << c.name;
        ASSERT_LT(file, 0x10000u) << "a host file handle lies below 0x10000";
        // The position where the host left the handle. The plug-in must read from there, not from
        // the start of the file.
        SetHostFilePosition(file, c.start);
        EXPECT_EQ(CallIsSupported(path.c_str(), file), c.want) << c.name;
        EXPECT_EQ(HostFilePosition(file), c.wantPosition)
            << c.name << ": the read moves the handle on and leaves it open";
        CloseHostFile(file);
    }
}

// ===== GetPictureInfo =====

TEST_F(Plugin, WorkedExampleAsA29ByteMemoryImageGivesTheExactRecord) {
    // The test compares the record byte by byte, padding included, and checks that the image is
    // exactly 29 bytes long.
    const std::vector<uint8_t> image = WorkedExample();
    ASSERT_EQ(image.size(), 29u);
    const GuardedBytes memory(image);
    PictureInfo info;
    std::memset(&info, kUntouched, sizeof info);
    ASSERT_EQ(CallGetPictureInfo(memory.data(), 29, kMemoryFlag, &info), ResultSuccess);

    // 64-bit handles: 2 bytes of padding (zeros), then an 8-byte handle at offset 24.
    const std::vector<uint8_t> want =
        sizeof(PictureInfo) == 26
            ? FromHex("00000000 00000000 0A000000 05000000 0100 0100 0400 00000000")
            : FromHex("00000000 00000000 0A000000 05000000 0100 0100 0400 0000 0000000000000000");
    // Where the handle is 4 bytes, the record is 26 bytes with no padding. Where it is 8 bytes, 2
    // padding bytes come before the handle, making 32. In both layouts the values read 0, 0, 10,
    // 5, then 1, 1, 4, then a null text handle, because the worked example has no comment.
    ASSERT_EQ(want.size(), sizeof(PictureInfo));
    std::vector<uint8_t> have(sizeof info);
    // The record was filled with 0xA5 before the call, so this comparison also requires the
    // padding to be written as zeros.
    std::memcpy(have.data(), &info, sizeof info);
    EXPECT_EQ(have, want);
}

TEST_F(Plugin, GetPictureInfoReportsSizeDepthAndComment) {
    // The header ends past 3000 bytes. By memory the whole image is given and it succeeds. By file
    // only the 2048-byte window is read, so the header is never complete and the request fails.
    const std::vector<uint8_t> longComment = TitleStream()
                                                 .Comment(std::string(3000, 'c') + "\r\n")
                                                 .Planes(1)
                                                 .Size(640, 400)
                                                 .Repeat()
                                                 .Bytes();
    // Magic, a 14-byte comment, the terminator, plane count 4 and nothing more: the rest of
    // the header comes from the zeros of the 2048-byte window.
    const std::vector<uint8_t> headerOnly = Concat(Bytes("QV27fourteen bytes"), {0x1A, 0x04});
    // Header plus two repeat rows: 18 bytes in all, the shortest image that still succeeds.
    // Cutting the worked example to 17 bytes fails.
    const std::vector<uint8_t> smallest =
        TitleStream().Planes(0).Size(3, 2).Repeat().Repeat().Bytes();
    const std::vector<uint8_t> worked = WorkedExample();
    const std::vector<uint8_t> wrongMagic = WrongMagic();
    const std::vector<uint8_t> noTerminator = Bytes("QV27 a comment that never ends");
    const std::vector<uint8_t> planeCount5 = PlaneCount5();
    // Results are 0 for success and 2 where the header cannot be read. A file succeeds on
    // headerOnly because the window's zeros complete the header, giving 0 x 0. Memory fails on the
    // same bytes, because the header would run past the given length. Every successful case
    // reports colour depth 4, whether it has 0, 1 or 4 planes.
    const struct {
        const char* name;
        std::vector<uint8_t> image;
        Via via;
        int32_t want;
        int32_t width, height;
        bool wantText;
        std::string wantComment;
    } cases[] = {
        {"worked example", worked, Via::Memory, 0, 10, 5, false, ""},
        {"worked example", worked, Via::File, 0, 10, 5, false, ""},
        {"worked example", worked, Via::FileAtOffset, 0, 10, 5, false, ""},
        {"comment abc CR LF", FourPlanePicture("abc\r\n"), Via::Memory, 0, 37, 21, true, "abc"},
        {"comment abc CR LF", FourPlanePicture("abc\r\n"), Via::File, 0, 37, 21, true, "abc"},
        {"comment abc CR LF", FourPlanePicture("abc\r\n"), Via::FileAtOffset, 0, 37, 21, true,
         "abc"},
        {"3000-byte comment", longComment, Via::Memory, 0, 640, 400, true, std::string(3000, 'c')},
        {"3000-byte comment past the window", longComment, Via::File, 2, 0, 0, false, ""},
        {"3000-byte comment past the window", longComment, Via::FileAtOffset, 2, 0, 0, false, ""},
        {"18 bytes", smallest, Via::Memory, 0, 3, 2, false, ""},
        {"18 bytes", smallest, Via::File, 0, 3, 2, false, ""},
        {"17 bytes", {worked.begin(), worked.begin() + 17}, Via::Memory, 2, 0, 0, false, ""},
        {"17 bytes", {worked.begin(), worked.begin() + 17}, Via::File, 2, 0, 0, false, ""},
        {"header cut after the plane count", headerOnly, Via::File, 0, 0, 0, true,
         "fourteen bytes"},
        {"header cut after the plane count", headerOnly, Via::Memory, 2, 0, 0, false, ""},
        {"wrong magic", wrongMagic, Via::Memory, 2, 0, 0, false, ""},
        {"wrong magic", wrongMagic, Via::File, 2, 0, 0, false, ""},
        {"no terminator", noTerminator, Via::Memory, 2, 0, 0, false, ""},
        {"no terminator", noTerminator, Via::File, 2, 0, 0, false, ""},
        {"plane count 5", planeCount5, Via::Memory, 2, 0, 0, false, ""},
        {"plane count 5", planeCount5, Via::FileAtOffset, 2, 0, 0, false, ""},
    };
    // The counter makes every case's file name distinct within the test.
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = std::string(c.name) + ", " + ViaName(c.via);
        const PlacedImage image(c.via, c.image, UniqueName() + std::to_string(n++));
        const InfoAnswer answer = RequestInfo(image);
        ASSERT_EQ(answer.result, c.want) << name;
        // A failed request must not have written any byte of the record.
        if (c.want != ResultSuccess) {
            EXPECT_TRUE(answer.infoUntouched) << name;
            continue;
        }
        EXPECT_EQ(answer.info.left, 0) << name;
        EXPECT_EQ(answer.info.top, 0) << name;
        EXPECT_EQ(answer.info.width, c.width) << name;
        EXPECT_EQ(answer.info.height, c.height) << name;
        EXPECT_EQ(answer.info.xDensity, 1) << name;
        EXPECT_EQ(answer.info.yDensity, 1) << name;
        EXPECT_EQ(answer.info.colorDepth, 4) << name;
        // The text block is present exactly when the image has a comment. The worked example and
        // the 18-byte picture have none.
        ASSERT_EQ(answer.hasText, c.wantText) << name;
        if (!answer.hasText) continue;
        EXPECT_EQ(answer.text.lockCount, 0) << name << ": the text block is handed over unlocked";
        // The comment comes back without its CR LF and with one zero after it. For example,
        // "abc\r\n" gives the four bytes "abc\0", and the 3000-byte comment comes back whole.
        EXPECT_EQ(answer.text.bytes, Concat(Bytes(c.wantComment), {0})) << name;
    }
}

TEST_F(Plugin, GetPictureInfoRefusesWhatCannotBeAnImage) {
    const std::vector<uint8_t> worked = WorkedExample();
    const std::string path = WriteTempFile(UniqueName() + ".vkt", worked);
    const std::string missing = ::testing::TempDir() + "vurovi_no_such_file.vkt";
    const std::string directory = ::testing::TempDir();
    const GuardedBytes memory(worked);
    // A missing path, a directory or a negative offset is a file error. An offset inside the image
    // or past its end is treated as an unknown format, as is memory with a negative or zero length
    // or a null pointer. No case may write any byte of the record.
    const struct {
        const char* name;
        const char* buffer;
        HostLength length;
        uint32_t flag;
        int32_t want;
    } cases[] = {
        {"a path that does not exist", missing.c_str(), 0, kFileFlag, ResultFileError},
        {"a directory", directory.c_str(), 0, kFileFlag, ResultFileError},
        {"a negative offset", path.c_str(), -1, kFileFlag, ResultFileError},
        {"an offset inside the image", path.c_str(), 1, kFileFlag, ResultUnknownFormat},
        {"an offset past the end", path.c_str(), 1000, kFileFlag, ResultUnknownFormat},
        {"a negative memory length", memory.data(), -1, kMemoryFlag, ResultUnknownFormat},
        {"a memory length of 0", memory.data(), 0, kMemoryFlag, ResultUnknownFormat},
        {"no memory at all", nullptr, 0, kMemoryFlag, ResultUnknownFormat},
    };
    for (const auto& c : cases) {
        const InfoAnswer answer = RequestInfo(c.buffer, c.length, c.flag);
        EXPECT_EQ(answer.result, c.want) << c.name;
        EXPECT_TRUE(answer.infoUntouched) << c.name;
    }
}

TEST_F(Plugin, TheLowThreeBitsOfTheFlagChooseMemoryOrFile) {
    const std::vector<uint8_t> worked = WorkedExample();
    const GuardedBytes memory(worked);
    const std::string path = WriteTempFile(UniqueName() + ".vkt", worked);
    // Flags whose low three bits are exactly 001 must be treated as memory, whatever the higher
    // bits hold.
    for (uint32_t flag : {1u, 9u, 0x101u, 0xFFFFFFF9u}) {
        EXPECT_EQ(RequestInfo(memory.data(), 29, flag).result, ResultSuccess) << flag;
        const PictureAnswer picture = RequestPicture(memory.data(), 29, flag);
        EXPECT_EQ(picture.result, ResultSuccess) << flag;
    }
    // Every other low-bit pattern, including 3, 5 and 7 whose lowest bit is set, must be treated
    // as a file path with offset 0.
    for (uint32_t flag : {0u, 2u, 3u, 4u, 5u, 7u, 8u, 0xDu, 0x10u, 0xFFFFFFF8u}) {
        EXPECT_EQ(RequestInfo(path.c_str(), 0, flag).result, ResultSuccess) << flag;
        const PictureAnswer picture = RequestPicture(path.c_str(), 0, flag);
        EXPECT_EQ(picture.result, ResultSuccess) << flag;
    }
}

// ===== GetPicture =====

TEST_F(Plugin, WorkedExampleGivesTheExactBlocksByMemoryAndByFile) {
    // A 40-byte bitmap header: size 40, width 10, height 5, 1 plane, 4 bits, no compression, image
    // size 0, densities 1 and 1, 16 colours used, 0 important. The first two palette entries
    // follow: 00000000 and F8F8F800.
    std::vector<uint8_t> wantInfo = FromHex(
        "28000000 0A000000 05000000 0100 0400 00000000 00000000 01000000 01000000 10000000"
        "00000000 00000000 F8F8F800");
    // 104 bytes is 40 plus 16 four-byte palette entries. The entries after the first two are zero.
    wantInfo.resize(104, 0);
    // Five rows of 8 bytes. A row of 10 pixels at 4 bits is 5 bytes, padded to 8 bytes in each
    // row.
    const std::vector<uint8_t> wantBits = FromHex(
        "1111000011000000 0000000000000000 0000111111000000 1111000011000000 1111000011000000");
    for (Via via : kEveryWay) {
        const PlacedImage image(via, WorkedExample(), UniqueName());
        const PictureAnswer answer = RequestPicture(image);
        ASSERT_EQ(answer.result, ResultSuccess) << ViaName(via);
        EXPECT_EQ(answer.info.lockCount, 0) << ViaName(via) << ": handed over unlocked";
        EXPECT_EQ(answer.bits.lockCount, 0) << ViaName(via) << ": handed over unlocked";
        EXPECT_EQ(answer.info.bytes, wantInfo) << ViaName(via);
        EXPECT_EQ(answer.bits.bytes, wantBits) << ViaName(via);
        // One call per row of the 5-row picture, numbered 0 to 4 over 4.
        EXPECT_EQ(answer.progress.calls, CallsUpTo(4, 4)) << ViaName(via);
    }
}

TEST_F(Plugin, AFourPlanePictureComesOutTheSameByEveryWay) {
    const std::vector<uint8_t> stream = FourPlanePicture();
    // The reference result comes from the codec alone, with no plug-in or host in the way.
    const DecodedPicture want = Decode(stream);  // the codec on its own
    ASSERT_EQ(want.result, ResultSuccess);
    ASSERT_EQ(want.bits.size(), RowStride(37) * 21);
    for (Via via : kEveryWay) {
        for (bool withCallback : {true, false}) {
            const std::string name =
                std::string(ViaName(via)) + (withCallback ? "" : ", no progress callback");
            const PlacedImage image(via, stream, UniqueName());
            const PictureAnswer answer = RequestPicture(image, {-1, withCallback});
            ASSERT_EQ(answer.result, ResultSuccess) << name;
            // Offset 14 of the bitmap header is the 16-bit bit count, so only the low half of the
            // 32-bit read is compared.
            EXPECT_EQ(LittleEndian32(answer.info.bytes, 14) & 0xFFFF, 4u) << "biBitCount";
            EXPECT_EQ(LittleEndian32(answer.info.bytes, 32), 16u) << "biClrUsed";
            EXPECT_EQ(answer.info.bytes, want.info) << name;
            EXPECT_EQ(answer.bits.bytes, want.bits) << name;
            // With no callback nothing is recorded. This shows the plug-in does not call a null
            // function.
            EXPECT_EQ(answer.progress.calls,
                      withCallback ? CallsUpTo(20, 20) : std::vector<ProgressCall>{})
                << name;
        }
    }
}

TEST_F(Plugin, TheProgressCallbackCanStopTheDecode) {
    for (Via via : kEveryWay) {
        // Stops at the middle row, the first row and the last row. Stopping at row 20 of 20 must
        // still abort, even though no rows remain.
        for (int32_t stopAt : {10, 0, 20}) {
            for (int32_t stopWith : {1, -1, INT32_MIN}) {
                const std::string name = std::string(ViaName(via)) + ", stop at row " +
                                         std::to_string(stopAt) + " with " +
                                         std::to_string(stopWith);
                const PlacedImage image(via, FourPlanePicture(), UniqueName());
                const PictureAnswer answer = RequestPicture(image, {stopAt, true, stopWith});
                // Aborting must leave both out handles as they were and leave nothing held.
                EXPECT_EQ(answer.result, ResultAborted) << name;
                EXPECT_TRUE(answer.outUntouched) << name;
                // The callback is not called again after it asks to stop. The stopping call is the
                // last one recorded.
                EXPECT_EQ(answer.progress.calls, CallsUpTo(stopAt, 20)) << name;
                ExpectNothingHeld("after " + name);
            }
        }
    }
}

TEST_F(Plugin, APictureWithoutPixelsStillHandsOverAnEmptyBitsBlock) {
    // A width of 0 still makes one progress call per row, numbered over height minus one. For
    // example, 0 x 3 gives 0/2, 1/2 and 2/2. A height of 0 makes none. The info block is always
    // the full 104 bytes, even when the bits block is empty.
    const struct {
        int width, height;
        size_t wantBits;
        std::vector<ProgressCall> wantCalls;
    } cases[] = {
        {0, 3, 0, CallsUpTo(2, 2)},
        {5, 0, 0, {}},
        {0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.width) + " x " + std::to_string(c.height);
        TitleStream stream;
        // One plane. The bits block is expected to be empty whatever the row ops contain.
        stream.Planes(1).Size(c.width, c.height);
        // Block rows too: at width 0 each still has one op byte, a literal one its group.
        for (int y = 0; y < c.height; ++y) {
            if (y % 2 == 0) {
                stream.Block("0", {"1"});
            } else {
                stream.Literal({});
            }
        }
        const GuardedBytes memory(stream.Bytes());
        const PictureAnswer answer = RequestPicture(
            memory.data(), static_cast<HostLength>(stream.Bytes().size()), kMemoryFlag);
        ASSERT_EQ(answer.result, ResultSuccess) << name;
        // The full header-plus-palette size even when there are no pixels.
        EXPECT_EQ(answer.info.size, 104u) << name;
        EXPECT_EQ(answer.bits.size, c.wantBits) << name;
        EXPECT_EQ(answer.progress.calls, c.wantCalls) << name;
    }
}

TEST_F(Plugin, GetPictureFailsWithTheCodeOfWhatWentWrong) {
    const std::vector<uint8_t> worked = WorkedExample();
    const std::string path = WriteTempFile(UniqueName() + ".vkt", worked);
    const std::string missing = ::testing::TempDir() + "vurovi_no_such_file.vkt";
    const std::string directory = ::testing::TempDir();
    const std::vector<uint8_t> cut = FromHex("51563237 1A 01 0000");  // ends inside word A
    const GuardedBytes wrongMagic(WrongMagic());
    const GuardedBytes planeCount5(PlaneCount5());
    const GuardedBytes noTerminator(Bytes("QV27 a comment that never ends"));
    const GuardedBytes cutHeader(cut);
    const GuardedBytes memory(worked);
    // An empty GuardedBytes, so the pointer is real but nothing lies behind it.
    const GuardedBytes nothing({});
    // Converts a byte count to the host length type, so each case passes exactly its own image's
    // size.
    const auto length = [](const std::vector<uint8_t>& bytes) {
        return static_cast<HostLength>(bytes.size());
    };
    const struct {
        const char* name;
        const char* buffer;
        HostLength length;
        uint32_t flag;
        int32_t want;
    } cases[] = {
        {"wrong magic", wrongMagic.data(), 29, kMemoryFlag, ResultUnknownFormat},
        {"plane count 5", planeCount5.data(), length(PlaneCount5()), kMemoryFlag,
         ResultUnknownFormat},
        {"no terminator", noTerminator.data(), length(Bytes("QV27 a comment that never ends")),
         kMemoryFlag, ResultUnknownFormat},
        {"header cut short", cutHeader.data(), length(cut), kMemoryFlag, ResultUnknownFormat},
        {"a memory length of 0", nothing.data(), 0, kMemoryFlag, ResultUnknownFormat},
        {"a negative memory length", memory.data(), -1, kMemoryFlag, ResultUnknownFormat},
        {"no memory at all", nullptr, 0, kMemoryFlag, ResultUnknownFormat},
        {"a path that does not exist", missing.c_str(), 0, kFileFlag, ResultFileError},
        {"a directory", directory.c_str(), 0, kFileFlag, ResultFileError},
        {"a negative offset", path.c_str(), -1, kFileFlag, ResultFileError},
        {"an offset at the end of the file", path.c_str(), 29, kFileFlag, ResultUnknownFormat},
        {"an offset beyond the end of the file", path.c_str(), 30, kFileFlag, ResultNoMemory},
        {"an offset inside the image", path.c_str(), 1, kFileFlag, ResultUnknownFormat},
    };
    // Every failure, whatever its code, must leave the out handles untouched, make no progress
    // call and leave nothing held. For the 29-byte file, an offset of exactly 29 is an unknown
    // format, while an offset of 30 gives ResultNoMemory.
    for (const auto& c : cases) {
        const PictureAnswer answer = RequestPicture(c.buffer, c.length, c.flag);
        EXPECT_EQ(answer.result, c.want) << c.name;
        EXPECT_TRUE(answer.outUntouched) << c.name;
        EXPECT_TRUE(answer.progress.calls.empty()) << c.name;
        ExpectNothingHeld("after " + std::string(c.name));
    }
}

TEST_F(Plugin, GetPreviewIsNotOffered) {
    const GuardedBytes memory(WorkedExample());
    HostBlock info = kNoInfo;
    HostBlock bits = kNoBits;
    // The request is refused with ResultNotImplemented, even with a valid memory image and
    // callback, and the sentinels are left untouched.
    EXPECT_EQ(CallGetPreview(memory.data(), 29, kMemoryFlag, &info, &bits, RecordProgress, 0),
              ResultNotImplemented);
    // Null out pointers, a negative length and an all-ones flag give the same answer. Nothing is
    // read or written.
    EXPECT_EQ(CallGetPreview(nullptr, -1, 0xFFFFFFFF, nullptr, nullptr, nullptr, 0),
              ResultNotImplemented);
    EXPECT_EQ(info, kNoInfo);
    EXPECT_EQ(bits, kNoBits);
}

// ===== pointer-sized values =====

std::vector<HostUserData> g_seenUserData;

// Records each user data value in a global, so the test can compare all calls after the request.
// The test clears the global before each request.
int32_t VUROVI_STDCALL RememberUserData(int32_t, int32_t, HostUserData userData) {
    g_seenUserData.push_back(userData);
    return 0;
}

TEST_F(Plugin, TheUserDataReachesTheCallbackUnchanged) {
    // Where user data is 64 bits wide, the last one has bits set in both halves.
    const HostUserData cases[] = {0, -1, INT32_MIN, INT32_MAX,
                                  static_cast<HostUserData>(uint64_t{0x8123456789ABCDEF})};
    const GuardedBytes memory(WorkedExample());
    for (HostUserData userData : cases) {
        g_seenUserData.clear();
        HostBlock info = kNoInfo;
        HostBlock bits = kNoBits;
        // The blocks are taken right after the request, so they are freed before the next case.
        ASSERT_EQ(CallGetPicture(memory.data(), 29, kMemoryFlag, &info, &bits, RememberUserData,
                                 userData),
                  ResultSuccess);
        TakeBlock(info);
        TakeBlock(bits);
        // Five rows give five calls, and each must carry the same value the test passed in.
        EXPECT_EQ(g_seenUserData, std::vector<HostUserData>(5, userData)) << userData;
    }
}

// A 64-bit host passes offsets as 64-bit values: one beyond 31 or 32 bits must not wrap
// to an offset inside the file.
TEST_F(Plugin, AnOffsetWiderThan32BitsIsNotCutShort) {
    // Where offsets are 32 bits wide, these offsets cannot be passed at all.
    if (sizeof(HostLength) < 8) GTEST_SKIP() << "offsets are 32 bits wide in this module";
    const std::string path = WriteTempFile(UniqueName() + ".vkt", WorkedExample());
    // Each offset cut to 32 bits would land somewhere valid: 2^31 becomes negative, 2^32 and 2^40
    // become 0, and 2^32 + 1 becomes an offset inside the image. Passed whole, each lies past the
    // end of the 29-byte file.
    const struct {
        uint64_t offset;
        const char* name;
    } cases[] = {
        {uint64_t{1} << 31, "2^31, negative as a 32-bit value"},
        {uint64_t{1} << 32, "2^32, 0 when cut to 32 bits"},
        {(uint64_t{1} << 32) + 1, "2^32 + 1"},
        {uint64_t{1} << 40, "2^40"},
    };
    for (const auto& c : cases) {
        // Reinterprets the unsigned value in the host length type, which is 8 bytes wide here, so
        // no bits are lost.
        const auto offset = static_cast<HostLength>(c.offset);
        // Past the end of a 29-byte file: nothing to read for the header, no image at all.
        const InfoAnswer info = RequestInfo(path.c_str(), offset, kFileFlag);
        EXPECT_EQ(info.result, ResultUnknownFormat) << c.name;
        EXPECT_TRUE(info.infoUntouched) << c.name;
        const PictureAnswer picture = RequestPicture(path.c_str(), offset, kFileFlag);
        // These are the same results as for offset 30 in a 29-byte file: the picture request gives
        // ResultNoMemory, while the information request reports an unknown format.
        EXPECT_EQ(picture.result, ResultNoMemory) << c.name;
        EXPECT_TRUE(picture.outUntouched) << c.name;
        ExpectNothingHeld(std::string("after offset ") + c.name);
    }
}

// Big files, made sparse so that they cost no disk: a picture inside one is found by the
// full 64-bit size and offset, never read cut short from the low 32 bits of the size, and
// the gigabytes after it are not read: both requests agree whatever the size of the file.
TEST_F(Plugin, APictureInsideAFileOfSeveralGiBIsFoundWhateverFollowsIt) {
    const std::vector<uint8_t> stream = FourPlanePicture("big file\r\n");
    const auto length = static_cast<uint64_t>(stream.size());
    // Cutting a size to 32 bits makes 4 GiB + 16 read as 16 bytes, and 6 GiB read as 2 GiB.
    constexpr uint64_t k4GiB = uint64_t{1} << 32;
    const bool offsets64 = sizeof(HostLength) == 8;
    // Each case sets the file size and the picture's offset. In "ending a file of 4 GiB - 1
    // bytes", the offset is 2^32 - 1 minus the stream length, so the picture ends exactly at the
    // file's last byte.
    const struct {
        const char* name;
        uint64_t fileSize;
        uint64_t offset;  // of the picture, passed as the image's offset
        bool needs64BitOffset;
    } cases[] = {
        {"ending the file 4 KiB below 2 GiB", 0x7FFFF000 + length, 0x7FFFF000, false},
        {"ending a file of 4 GiB - 1 bytes", k4GiB - 1, k4GiB - 1 - length, true},
        {"right after 4 GiB", k4GiB + 4096 + length, k4GiB + 4096, true},
        {"after 4 GiB, 1 MiB before the end", k4GiB + 4096 + length + (1 << 20), k4GiB + 4096,
         true},
        // The picture first and then 4 GiB - 1 or more bytes: only the picture is read.
        {"first in a file of 4 GiB - 1 bytes", k4GiB - 1, 0, false},
        {"first in a file of 4 GiB + 16 bytes", k4GiB + 16, 0, false},
        {"first in a file of 6 GiB", 6 * (k4GiB / 4), 0, false},
    };
    const DecodedPicture want = Decode(stream);
    for (const auto& c : cases) {
        // These offsets do not fit a 32-bit host length, so such a host skips these cases rather
        // than failing them.
        if (c.needs64BitOffset && !offsets64) continue;  // a 32-bit host cannot pass the offset
        const std::string path =
            WriteSparseFile(UniqueName() + ".dat", c.fileSize, c.offset, stream);
        ASSERT_FALSE(path.empty()) << "cannot make a sparse file of " << c.fileSize << " bytes";
        const auto offset = static_cast<HostLength>(c.offset);

        const InfoAnswer info = RequestInfo(path.c_str(), offset, kFileFlag);
        EXPECT_EQ(info.result, ResultSuccess) << c.name;
        EXPECT_EQ(info.info.width, 37) << c.name;
        EXPECT_EQ(info.info.height, 21) << c.name;

        // No test asks for gigabytes: what would need them is refused by the fault plan.
        HostFaults faults;
        // 64 MiB is far above what the 37 x 21 picture needs. A request that sized its read or
        // buffer by the file's gigabytes fails here instead of allocating them.
        faults.allocationLimit = 64 << 20;
        SetFaults(faults);
        const PictureAnswer picture = RequestPicture(path.c_str(), offset, kFileFlag);
        SetFaults(HostFaults{});
        // The file is removed right after the request, before any check, so no later assertion can
        // leave a sparse file of several GiB behind.
        std::remove(path.c_str());
        EXPECT_EQ(picture.result, ResultSuccess) << c.name;
        EXPECT_EQ(picture.info.bytes, want.info) << c.name;
        EXPECT_EQ(picture.bits.bytes, want.bits) << c.name;
        ExpectNothingHeld(std::string("after the picture ") + c.name);
    }
}

// width x height, four planes, literal rows of pixels that change from row to row: every
// row is 1 + 4 * ceil(width / 8) bytes, so where rows end is known.
std::vector<uint8_t> LiteralPicture(int width, int height, const std::string& comment) {
    // Pixel digits come from (7x + 3y + x/5) mod 16, so both columns and rows vary. The groups
    // hold 8 pixels each, with a shorter last group when the width is not a multiple of 8.
    TitleStream stream;
    stream.Comment(comment).Planes(4).Size(width, height);
    for (int y = 0; y < height; ++y) {
        std::vector<std::string> groups;
        // x0 steps by 8, so a width of 640 gives 80 groups, and the row is 1 + 4 × 80 = 321 bytes.
        for (int x0 = 0; x0 < width; x0 += 8) {
            std::string group;
            for (int x = x0; x < x0 + 8 && x < width; ++x) {
                group += "0123456789abcdef"[(x * 7 + y * 3 + x / 5) % 16];
            }
            groups.push_back(group);
        }
        stream.Literal(groups);
    }
    return stream.Bytes();
}

// A file is read in steps until the picture is whole (64 KiB first, then more). Pictures
// larger than a step, a header that ends past it, a row that ends exactly at its end, and
// files that end inside the rows, each with other data after the image or without, by
// offset 0 and 128: every one gives the bitmap of its bytes decoded in memory.
TEST_F(Plugin, AFileIsReadUntilThePictureIsWhole) {
    // The size of the file reader's first step, which the cases are placed around.
    constexpr size_t kStep = 64 * 1024;
    const std::vector<uint8_t> large = LiteralPicture(640, 400, "large\r\n");  // 128 KiB of rows
    // A comment that puts the end of a row at exactly kStep, with more rows after it.
    const std::vector<uint8_t> plain = LiteralPicture(640, 250, "");
    TitleHeader header;
    ASSERT_EQ(ParseTitleHeader(plain.data(), plain.size(), &header), ResultSuccess);
    // The literal row size for width 640.
    const size_t rowBytes = 1 + 4 * 80;
    // Every comment byte moves the pixel data one byte later, so a comment of (kStep - offset) mod
    // 321 bytes leaves a whole number of 321-byte rows before kStep.
    const std::vector<uint8_t> aligned =
        LiteralPicture(640, 250, std::string((kStep - header.pixelDataOffset) % rowBytes, 'a'));
    ASSERT_EQ(ParseTitleHeader(aligned.data(), aligned.size(), &header), ResultSuccess);
    // Checks the arithmetic against the parsed header, rather than trusting that comment bytes map
    // one to one onto the pixel data offset.
    ASSERT_EQ((kStep - header.pixelDataOffset) % rowBytes, 0u);
    // A header of over 192 KiB, which ends beyond the third step. The reader must keep stepping
    // just to finish the header.
    const std::vector<uint8_t> longComment =
        LiteralPicture(64, 20, std::string(3 * kStep, 'c') + "\r\n");
    // Per its own comment, these bytes would read as repeat rows. A reader that ran past the image
    // into them would produce a different bitmap.
    const std::vector<uint8_t> after(3 * kStep, 0xC5);  // would read as repeat rows

    const struct {
        const char* name;
        const std::vector<uint8_t>& stream;
        size_t keep;  // bytes of the stream in the file; the rest is cut off
        bool dataAfter;
    } cases[] = {
        {"a picture of 128 KiB", large, large.size(), false},
        {"a picture of 128 KiB, data after it", large, large.size(), true},
        {"a row ends where the first step does", aligned, aligned.size(), true},
        {"a comment of 192 KiB", longComment, longComment.size(), true},
        {"cut at one step", large, kStep, false},
        {"cut one byte past one step", large, kStep + 1, false},
        {"cut at 100,000 bytes", large, 100000, false},
        {"cut inside a comment of 192 KiB", longComment, 2 * kStep + 3, false},
        {"cut after the row that ends at one step", aligned, kStep, false},
    };
    for (const auto& c : cases) {
        // Only the first keep bytes go into the file. For example, "cut at one step" keeps 65,536
        // bytes of the 128 KiB picture.
        std::vector<uint8_t> image(c.stream.begin(), c.stream.begin() + c.keep);
        // The expected result is decoded from the kept bytes before the trailing data is appended.
        // The file request must therefore give the same result, code included, as decoding those
        // bytes in memory.
        const DecodedPicture want = Decode(image);
        if (c.dataAfter) image.insert(image.end(), after.begin(), after.end());
        // Only files are read in steps, so the memory way is not tested here.
        for (Via via : {Via::File, Via::FileAtOffset}) {
            const std::string name = std::string(c.name) + ", " + ViaName(via);
            const PlacedImage placed(via, image, UniqueName());
            const PictureAnswer answer = RequestPicture(placed);
            EXPECT_EQ(answer.result, want.result) << name;
            EXPECT_EQ(answer.info.bytes, want.info) << name;
            EXPECT_EQ(answer.bits.bytes, want.bits) << name;
            ExpectNothingHeld(name);
        }
    }
}

// A picture at the start of a file of 1 or 6 GiB, or inside one with other data after it:
// the request reads what the picture needs, so the process's peak memory stays within a
// few megabytes of what the picture alone costs, far below the size of the file. The
// files are sparse: they cost no disk.
TEST_F(Plugin, APictureInAGiBFileCostsWhatThePictureAloneCosts) {
    // 400 rows of 321 bytes, about 128 KiB, the same size as the stepped-read test's large
    // picture.
    const std::vector<uint8_t> stream = LiteralPicture(640, 400, "in a big file\r\n");
    // 1 MiB of trailing 0xC5 bytes. The request must stop at the picture and never read them.
    const std::vector<uint8_t> withDataAfter = Concat(stream, std::vector<uint8_t>(1 << 20, 0xC5));
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    // The allowed growth in peak memory: 64 MiB, against files of 1 or 6 GiB.
    constexpr uint64_t kAllowed = 64 << 20;
    const struct {
        const char* name;
        uint64_t fileSize;
        uint64_t offset;
        const std::vector<uint8_t>& bytes;
    } cases[] = {
        {"first in a file of 1 GiB", kGiB, 0, stream},
        {"first in a file of 6 GiB", 6 * kGiB, 0, stream},
        {"at 1 MiB in a file of 1 GiB, 1 MiB of data after it", kGiB, 1 << 20, withDataAfter},
        {"at 1 MiB in a file of 6 GiB, 1 MiB of data after it", 6 * kGiB, 1 << 20, withDataAfter},
    };
    // Decoding the picture alone in memory, and then once more from a small file, pushes the peak
    // to the picture's own cost before anything is measured. The growth in each case then counts
    // only what the big file adds.
    const DecodedPicture want = Decode(stream);
    // The picture from a file of its own first: its cost is part of the baseline.
    const PlacedImage alone(Via::File, stream, UniqueName());
    ASSERT_EQ(RequestPicture(alone).bits.bytes, want.bits);
    for (const auto& c : cases) {
        const std::string path =
            WriteSparseFile(UniqueName() + ".dat", c.fileSize, c.offset, c.bytes);
        ASSERT_FALSE(path.empty()) << "cannot make a sparse file of " << c.fileSize << " bytes";
        // Peak memory is read just before and just after the picture request, so the growth counts
        // that request alone.
        const uint64_t before = PeakMemoryBytes();
        const PictureAnswer picture =
            RequestPicture(path.c_str(), static_cast<HostLength>(c.offset), kFileFlag);
        const uint64_t after = PeakMemoryBytes();
        // The information request runs after the second peak reading, so its cost is not included
        // in the measured growth.
        const InfoAnswer info =
            RequestInfo(path.c_str(), static_cast<HostLength>(c.offset), kFileFlag);
        // The file is removed before any assertion, so a failing check cannot leave a file of up
        // to 6 GiB behind.
        std::remove(path.c_str());
        ASSERT_GT(before, 0u) << "no measure of the process's memory";
        EXPECT_LT(after - before, kAllowed) << c.name << ": " << (after - before) << " bytes more";
        EXPECT_EQ(picture.result, ResultSuccess) << c.name;
        EXPECT_EQ(picture.info.bytes, want.info) << c.name;
        EXPECT_EQ(picture.bits.bytes, want.bits) << c.name;
        EXPECT_EQ(info.result, ResultSuccess) << c.name;
        EXPECT_EQ(info.info.width, 640) << c.name;
        EXPECT_EQ(info.info.height, 400) << c.name;
        ExpectNothingHeld(c.name);
    }
}

// A page at the first of a few addresses above 4 GiB that the platform lets the process
// have. The low 32 bits of each are all zero, so a head or a pointer cut to 32 bits would
// read as 0. Null where there is no such page to be had.
uint8_t* MapPageAboveFourGiB() {
    // A 32-bit process has no such addresses.
    if (sizeof(uintptr_t) < 8) return nullptr;
    // Tries 2^32, 2^33 and so on up to 2^46, fifteen addresses, each with its low 32 bits zero. It
    // returns the first one that can be mapped.
    for (int shift = 32; shift <= 46; ++shift) {
        uint8_t* page = MapPageAt(static_cast<uintptr_t>(uint64_t{1} << shift));
        if (page != nullptr) return page;
    }
    return nullptr;
}

TEST_F(Plugin, AMemoryImageAboveThe4GiBLineIsUsedWhereItIs) {
    if (sizeof(void*) < 8) GTEST_SKIP() << "a 32-bit process has no memory above 4 GiB";
    uint8_t* page = MapPageAboveFourGiB();
    if (page == nullptr) GTEST_SKIP() << "cannot reserve a page above 4 GiB in this process";
    // The page's address as a head value. It is well above 0x10000, and its low half is zero.
    const auto head = reinterpret_cast<HostHead>(page);
    ASSERT_GE(static_cast<uint64_t>(head), uint64_t{1} << 32);
    // Cut to 32 bits, this head would be 0, below 0x10000, and would therefore be taken for a file
    // handle.
    ASSERT_EQ(head & 0xFFFFFFFF, 0u) << "no bit set in the low half";

    const std::vector<uint8_t> stream = FourPlanePicture("high\r\n");
    // The whole stream must fit in the one mapped page.
    ASSERT_LE(stream.size(), 4096u);
    std::memcpy(page, stream.data(), stream.size());
    const char* buffer = reinterpret_cast<const char*>(page);
    const auto length = static_cast<HostLength>(stream.size());

    // Answering 1 requires the full 64-bit value to be read as a pointer. Cut to its low half, the
    // value would become 0 and be treated as a handle.
    EXPECT_EQ(CallIsSupported("high.vkt", head), 1) << "a head with only high bits is a pointer";
    // The wrong magic answers 0, which shows the bytes at the high address are actually read.
    // Restoring '7' keeps the image valid for the requests after it.
    page[3] = '8';
    EXPECT_EQ(CallIsSupported("high.vkt", head), 0);
    page[3] = '7';

    const InfoAnswer info = RequestInfo(buffer, length, kMemoryFlag);
    ASSERT_EQ(info.result, ResultSuccess);
    EXPECT_EQ(info.info.width, 37);
    EXPECT_EQ(info.info.height, 21);
    ASSERT_TRUE(info.hasText);
    // The comment "high\r\n" comes back as "high" followed by one zero.
    EXPECT_EQ(info.text.bytes, Bytes(std::string("high\0", 5)));

    const DecodedPicture want = Decode(stream);
    const PictureAnswer picture = RequestPicture(buffer, length, kMemoryFlag);
    ASSERT_EQ(picture.result, ResultSuccess);
    EXPECT_EQ(picture.info.bytes, want.info);
    EXPECT_EQ(picture.bits.bytes, want.bits);
    EXPECT_EQ(picture.progress.calls, CallsUpTo(20, 20));
}

// ===== platform failures =====

// A file that shrinks between the size query and the read: only the bytes read are decoded,
// as if the image ended there.
TEST_F(Plugin, AShortReadDecodesOnlyTheBytesRead) {
    const std::vector<uint8_t> stream = FourPlanePicture();
    // Each short read ends at a different point inside the rows of the four-plane picture.
    for (uint32_t missing : {1u, 40u, 100u}) {
        for (Via via : {Via::File, Via::FileAtOffset}) {
            const std::string name =
                std::string(ViaName(via)) + ", " + std::to_string(missing) + " bytes short";
            const PlacedImage image(via, stream, UniqueName());
            HostFaults faults;
            faults.shortReadBy = missing;
            SetFaults(faults);
            const PictureAnswer answer = RequestPicture(image);
            SetFaults(HostFaults{});
            ASSERT_EQ(answer.result, ResultSuccess) << name;
            // The expected bitmap is the codec's decode of only the bytes that arrive. For
            // example, 100 bytes short means the stream's length minus 100.
            const DecodedPicture want = Decode(stream, stream.size() - missing);
            EXPECT_EQ(answer.bits.bytes, want.bits) << name;
        }
    }
    // The information request needs 18 bytes read: the worked example's header is exactly 18.
    const PlacedImage worked(Via::File, WorkedExample(), UniqueName());
    // With 17 bytes read the request must fail, and with 18 bytes, the worked example's whole
    // header, it must succeed.
    for (uint32_t bytesRead : {17u, 18u}) {
        HostFaults faults;
        // The shortfall is measured against the information request's 2048-byte read. 2048 - 17
        // leaves 17 bytes. The last plan is left for TearDown to clear.
        faults.shortReadBy = 2048 - bytesRead;
        SetFaults(faults);
        EXPECT_EQ(RequestInfo(worked).result, bytesRead < 18 ? ResultUnknownFormat : ResultSuccess)
            << bytesRead << " bytes read";
    }
}

// The expected result for each of the three ways, indexed by WayIndex. A 0 means the fault never
// touches that way's path.
struct FaultCase {
    const char* name;
    HostFaults faults;
    int32_t want[3];  // by memory, by file, by file at offset 128
};

// Takes a pointer to one of HostFaults' bool members, so one helper can set any single failure
// flag and leave the rest at their defaults.
HostFaults Fail(bool HostFaults::*which) {
    HostFaults faults;
    faults.*which = true;
    return faults;
}

// Makes only the allocation with this number fail. Numbers count from 1, so 1 means the first
// allocation.
HostFaults FailAllocation(uint32_t number) {
    HostFaults faults;
    faults.failAllocationNumber = number;
    return faults;
}

// Must follow the same order as kEveryWay and the comment on FaultCase::want.
int WayIndex(Via via) {
    return via == Via::Memory ? 0 : via == Via::File ? 1 : 2;
}

// Each platform call failing in turn: the documented code, nothing left behind.
TEST_F(Plugin, GetPictureSurvivesEveryPlatformFailure) {
    // Memory makes two allocations and a file read makes three, so the third allocation failing
    // affects only files, and the fourth affects no way at all. Open, size and read failures do
    // not touch memory. A seek failure leaves the read at the file's start. That start is the
    // image for File, so File succeeds, and it is kLeadingData for the offset way, which answers
    // 2.
    const FaultCase cases[] = {
        // memory: info block, bits block; file: heap buffer, info block, bits block
        {"first allocation", FailAllocation(1), {4, 4, 4}},
        {"second allocation", FailAllocation(2), {4, 4, 4}},
        {"third allocation", FailAllocation(3), {0, 4, 4}},
        {"fourth allocation", FailAllocation(4), {0, 0, 0}},
        {"open", Fail(&HostFaults::failOpen), {0, 6, 6}},
        {"size", Fail(&HostFaults::failSize), {0, 8, 8}},
        // the move's outcome is not examined: the read starts at the other data
        {"seek", Fail(&HostFaults::failSeek), {0, 0, 2}},
        {"read", Fail(&HostFaults::failRead), {0, 6, 6}},
    };
    for (Via via : kEveryWay) {
        const PlacedImage image(via, FourPlanePicture(), UniqueName());
        // A fault-free request for each way. Every fault case that still succeeds must give the
        // same bits as this one.
        const PictureAnswer plain = RequestPicture(image);
        ASSERT_EQ(plain.result, ResultSuccess);
        for (const FaultCase& c : cases) {
            const std::string name = std::string(c.name) + " fails, " + ViaName(via);
            SetFaults(c.faults);
            const PictureAnswer answer = RequestPicture(image);
            SetFaults(HostFaults{});
            // Every failure must leave both out handles as they were and leave nothing held,
            // whichever platform call failed.
            EXPECT_EQ(answer.result, c.want[WayIndex(via)]) << name;
            if (answer.result == ResultSuccess) {
                EXPECT_EQ(answer.bits.bytes, plain.bits.bytes) << name;
            } else {
                EXPECT_TRUE(answer.outUntouched) << name;
            }
            ExpectNothingHeld("after " + name);
        }
    }
}

TEST_F(Plugin, GetPictureInfoSurvivesEveryPlatformFailure) {
    // An information request allocates at most the text block. A failed read answers 2 rather than
    // 6, because the request then has no header to examine.
    const FaultCase cases[] = {
        // the only allocation is the text block: without it the request succeeds, textless
        {"first allocation", FailAllocation(1), {0, 0, 0}},
        {"open", Fail(&HostFaults::failOpen), {0, 6, 6}},
        {"size", Fail(&HostFaults::failSize), {0, 0, 0}},  // the size is not needed
        {"seek", Fail(&HostFaults::failSeek), {0, 0, 2}},
        {"read", Fail(&HostFaults::failRead), {0, 2, 2}},  // no header to read: 2, not 6
    };
    for (Via via : kEveryWay) {
        const PlacedImage image(via, FourPlanePicture("abc\r\n"), UniqueName());
        for (const FaultCase& c : cases) {
            const std::string name = std::string(c.name) + " fails, " + ViaName(via);
            SetFaults(c.faults);
            const InfoAnswer answer = RequestInfo(image);
            // The counter is read while the fault plan is still set. The checks expect it to count
            // this request alone: 1 after a success, even when that one allocation was refused,
            // and 0 after any failure.
            const uint32_t allocations = Counts().allocations;
            SetFaults(HostFaults{});
            EXPECT_EQ(answer.result, c.want[WayIndex(via)]) << name;
            if (answer.result == ResultSuccess) {
                EXPECT_EQ(answer.info.width, 37) << name;
                // Only a refused first allocation loses the text. Every other successful case must
                // still hand it over.
                const bool textRefused = c.faults.failAllocationNumber == 1;
                EXPECT_EQ(answer.hasText, !textRefused) << name;
                EXPECT_EQ(allocations, 1u) << name << ": one text block, nothing else";
            } else {
                EXPECT_TRUE(answer.infoUntouched) << name;
                EXPECT_EQ(allocations, 0u) << name << ": nothing is allocated on a failure path";
            }
            ExpectNothingHeld("after " + name);
        }
    }
}

// The same open handle is used twice: first with the read failing, then without.
TEST_F(Plugin, IsSupportedReportsAFailedReadAsNotSupported) {
    const std::string path = WriteTempFile(UniqueName() + ".vkt", WorkedExample());
    const HostHead file = OpenHostFile(path);
    ASSERT_NE(file, 0u);
    SetFaults(Fail(&HostFaults::failRead));
    EXPECT_EQ(CallIsSupported(path.c_str(), file), 0);
    SetFaults(HostFaults{});
    // The second call can answer 1 only if it reads the magic from the position the first call
    // started at. A handle left at the end would answer 0, as the "positioned at the end" case
    // shows.
    EXPECT_EQ(CallIsSupported(path.c_str(), file), 1);
    CloseHostFile(file);
}

}  // namespace

// Every temporary file gets the vurovi_ prefix in gtest's temporary directory. A name used twice
// overwrites the earlier file.
std::string WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = ::testing::TempDir() + "vurovi_" + name;
    // The stream is opened in binary mode, so bytes such as CR LF and 0x1A are written exactly as
    // given.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // A failed write is reported as a test failure, but the path is still returned. The stream
    // closes when the function returns, so callers see the whole file.
    EXPECT_TRUE(file.good()) << "cannot write " << path;
    return path;
}

}  // namespace vurovi::testing
