// Every failure point of the two picture requests, injected in turn over pictures that
// succeed, stop early, carry a comment, have no pixels or do not parse: every allocation,
// the open, the size query, the move to the offset and the read. Each gives its documented
// code and leaves no block, heap buffer or file behind. Then the largest picture, whose
// 2 GiB bits block a 32-bit process cannot have.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/title_header.h"
#include "tests/hostile/hostile_pictures.h"
#include "tests/hostile/request_checks.h"
#include "tests/plugin/plugin_under_test.h"
#include "tests/support/title_stream.h"

namespace vurovi::testing {
namespace {

constexpr uint32_t kFileFlag = 0;
constexpr uint32_t kMemoryFlag = 1;
HostBlock const kNoInfo = reinterpret_cast<HostBlock>(uintptr_t{0x1234});
HostBlock const kNoBits = reinterpret_cast<HostBlock>(uintptr_t{0x5678});

enum class Way { Memory, File, FileAtOffset };
const Way kEveryWay[] = {Way::Memory, Way::File, Way::FileAtOffset};
const char* const kWayNames[] = {"memory", "file", "file at offset 128"};
const std::vector<uint8_t> kLeadingData(128, 'x');  // not a title image itself

std::string WayName(Way way) {
    return kWayNames[static_cast<int>(way)];
}

// An image as the host passes it: a memory image ending at an inaccessible page, or a
// file holding the image alone or behind kLeadingData.
class Placed {
  public:
    Placed(Way way, const std::vector<uint8_t>& image, const std::string& name) {
        if (way == Way::Memory) {
            memory_ = std::make_unique<GuardedBytes>(image);
            length_ = static_cast<HostLength>(image.size());
            return;
        }
        std::vector<uint8_t> file;
        if (way == Way::FileAtOffset) {
            file = kLeadingData;
            length_ = static_cast<HostLength>(kLeadingData.size());
        }
        file.insert(file.end(), image.begin(), image.end());
        path_ = ::testing::TempDir() + "vurovi_faults_" + name;
        EXPECT_TRUE(WriteWholeFile(path_, file)) << path_;
    }
    const char* buffer() const { return memory_ ? memory_->data() : path_.c_str(); }
    HostLength length() const { return length_; }
    uint32_t flag() const { return memory_ ? kMemoryFlag : kFileFlag; }

  private:
    std::unique_ptr<GuardedBytes> memory_;
    std::string path_;
    HostLength length_ = 0;
};

struct Outcome {
    int32_t result;
    uint32_t allocations;  // attempted during the request
    uint32_t reads;        // file reads during the request
    int32_t progressCalls;
    bool untouched;  // the host's record or handles, on failure
    std::vector<uint8_t> bits;
    bool hasText;
};

int32_t VUROVI_STDCALL StopAtRow(int32_t number, int32_t, intptr_t userData) {
    auto* calls = reinterpret_cast<int32_t*>(userData);
    ++calls[0];
    return number == calls[1] ? 1 : 0;
}

Outcome RequestPicture(const Placed& image, const HostFaults& faults, int32_t stopAt) {
    SetFaults(faults);
    int32_t progress[2] = {0, stopAt};
    HostBlock info = kNoInfo;
    HostBlock bits = kNoBits;
    Outcome outcome{};
    outcome.result = CallGetPicture(image.buffer(), image.length(), image.flag(), &info, &bits,
                                    StopAtRow, reinterpret_cast<intptr_t>(progress));
    outcome.allocations = Counts().allocations;
    outcome.reads = Counts().reads;
    SetFaults(HostFaults{});
    outcome.progressCalls = progress[0];
    outcome.untouched = info == kNoInfo && bits == kNoBits;
    if (outcome.result == ResultSuccess) {
        TakeBlock(info);
        outcome.bits = TakeBlock(bits).bytes;
    }
    return outcome;
}

Outcome RequestInfo(const Placed& image, const HostFaults& faults) {
    SetFaults(faults);
    PictureInfo info;
    std::memset(&info, 0xA5, sizeof info);
    PictureInfo untouched = info;
    Outcome outcome{};
    outcome.result = CallGetPictureInfo(image.buffer(), image.length(), image.flag(), &info);
    outcome.allocations = Counts().allocations;
    SetFaults(HostFaults{});
    outcome.untouched = std::memcmp(&info, &untouched, sizeof info) == 0;
    outcome.hasText = outcome.result == ResultSuccess && info.text != nullptr;
    if (outcome.hasText) TakeBlock(info.text);
    return outcome;
}

HostFaults FailAllocation(uint32_t number) {
    HostFaults faults;
    faults.failAllocationNumber = number;
    return faults;
}

HostFaults Fail(bool HostFaults::*which) {
    HostFaults faults;
    faults.*which = true;
    return faults;
}

struct FaultPicture {
    std::string name;
    std::vector<uint8_t> bytes;
    bool parses;
    bool hasComment;
    bool headerInWindow;  // the information request from a file finds it
    uint32_t fileSteps;   // buffers the picture request allocates for a file, one read each
};

// 8 x 30000, four planes: 150 KB of literal rows, past the first two read steps of a file.
std::vector<uint8_t> TallPicture() {
    TitleStream stream;
    stream.Planes(4).Size(8, 30000);
    const std::string pixels = "0123456789abcdef0123456";
    for (int y = 0; y < 30000; ++y) stream.Literal({pixels.substr(y % 16, 8)});
    return stream.Bytes();
}

std::vector<FaultPicture> FaultPictures() {
    return {
        {"worked example", WorkedExampleStream(), true, false, true, 1},
        {"every row kind, with a comment", EveryRowKindStream(), true, true, true, 1},
        {"no pixels", TitleStream().Comment("x").Planes(1).Size(0, 0).Bytes(), true, true, true, 1},
        {"comment past the header window",
         TitleStream().Comment(std::string(2100, 'c')).Planes(0).Size(3, 1).Repeat().Bytes(), true,
         true, false, 1},
        {"plane count 5", TitleStream().Planes(5).Size(8, 1).Bytes(), false, false, true, 1},
        {"rows past two read steps", TallPicture(), true, false, true, 3},
    };
}

class HostileFaults : public ::testing::Test {
  protected:
    void SetUp() override { SetFaults(HostFaults{}); }
    void TearDown() override {
        SetFaults(HostFaults{});
        EXPECT_EQ(HeldByPlugin(), "");
    }
};

// The allocations of GetPicture, in order: the heap buffers of a file (one for each read
// step), then the info block and the bits block once the header parses. Failing each gives
// 4; one past the last changes nothing.
TEST_F(HostileFaults, EveryAllocationOfGetPictureFailsInTurn) {
    for (const FaultPicture& picture : FaultPictures()) {
        for (Way way : kEveryWay) {
            const Placed image(way, picture.bytes, "picture.vkt");
            for (int32_t stopAt : {-1, 0}) {
                const std::string name = picture.name + ", " + WayName(way) +
                                         (stopAt < 0 ? "" : ", stopped at the first row");
                const Outcome plain = RequestPicture(image, HostFaults{}, stopAt);
                const uint32_t want =
                    (way == Way::Memory ? 0 : picture.fileSteps) + (picture.parses ? 2 : 0);
                EXPECT_EQ(plain.allocations, want) << name;
                TitleHeader header{};
                ParseTitleHeader(picture.bytes.data(), picture.bytes.size(), &header);
                const bool stops = stopAt == 0 && header.height > 0;
                EXPECT_EQ(plain.result, !picture.parses ? ResultUnknownFormat
                                        : stops         ? ResultAborted
                                                        : ResultSuccess)
                    << name;
                for (uint32_t number = 1; number <= plain.allocations + 1; ++number) {
                    const std::string failing =
                        name + ", allocation " + std::to_string(number) + " fails";
                    const Outcome outcome = RequestPicture(image, FailAllocation(number), stopAt);
                    if (number > plain.allocations) {
                        EXPECT_EQ(outcome.result, plain.result) << failing;
                        EXPECT_EQ(outcome.bits, plain.bits) << failing;
                    } else {
                        EXPECT_EQ(outcome.result, ResultNoMemory) << failing;
                        EXPECT_TRUE(outcome.untouched) << failing;
                        EXPECT_EQ(outcome.progressCalls, 0) << failing << ": no row is decoded";
                    }
                    EXPECT_EQ(HeldByPlugin(), "") << failing;
                }
            }
        }
    }
}

// The reads of GetPicture from a file, one for each step, failing in turn: 6, nothing held,
// no row decoded.
TEST_F(HostileFaults, EveryReadOfGetPictureFailsInTurn) {
    for (const FaultPicture& picture : FaultPictures()) {
        for (Way way : {Way::File, Way::FileAtOffset}) {
            const std::string name = picture.name + ", " + WayName(way);
            const Placed image(way, picture.bytes, "reads.vkt");
            EXPECT_EQ(RequestPicture(image, HostFaults{}, -1).reads, picture.fileSteps) << name;
            for (uint32_t number = 1; number <= picture.fileSteps; ++number) {
                const std::string failing = name + ", read " + std::to_string(number) + " fails";
                HostFaults faults;
                faults.failReadNumber = number;
                const Outcome outcome = RequestPicture(image, faults, -1);
                EXPECT_EQ(outcome.result, ResultFileError) << failing;
                EXPECT_TRUE(outcome.untouched) << failing;
                EXPECT_EQ(outcome.progressCalls, 0) << failing;
                EXPECT_EQ(HeldByPlugin(), "") << failing;
            }
        }
    }
}

// GetPictureInfo allocates only the comment block; without it the request still succeeds.
TEST_F(HostileFaults, EveryAllocationOfGetPictureInfoFailsInTurn) {
    for (const FaultPicture& picture : FaultPictures()) {
        for (Way way : kEveryWay) {
            const std::string name = picture.name + ", " + WayName(way);
            const Placed image(way, picture.bytes, "info.vkt");
            const bool found = picture.parses && (way == Way::Memory || picture.headerInWindow);
            const Outcome plain = RequestInfo(image, HostFaults{});
            EXPECT_EQ(plain.result, found ? ResultSuccess : ResultUnknownFormat) << name;
            EXPECT_EQ(plain.allocations, found && picture.hasComment ? 1u : 0u) << name;
            EXPECT_EQ(plain.hasText, found && picture.hasComment) << name;
            const Outcome refused = RequestInfo(image, FailAllocation(1));
            EXPECT_EQ(refused.result, plain.result) << name << ", allocation 1 fails";
            EXPECT_FALSE(refused.hasText) << name << ", allocation 1 fails";
            EXPECT_EQ(HeldByPlugin(), "") << name;
        }
    }
}

// The open, the size query, the move and the read, each failing alone. A memory image
// makes none of these calls; the move is made only to an offset other than 0, and its
// outcome is not examined: the read then starts at the other data in front of the image.
TEST_F(HostileFaults, EachFileOperationFailsInTurn) {
    const struct {
        const char* name;
        bool HostFaults::*fault;
        int32_t wantPicture;  // from a file; -1: as without the fault
        int32_t wantInfo;
    } operations[] = {
        {"open", &HostFaults::failOpen, ResultFileError, ResultFileError},
        {"size", &HostFaults::failSize, ResultInternalError, -1},  // the size is not needed
        {"read", &HostFaults::failRead, ResultFileError, ResultUnknownFormat},
        {"seek", &HostFaults::failSeek, -1, -1},
    };
    for (const FaultPicture& picture : FaultPictures()) {
        for (Way way : kEveryWay) {
            const Placed image(way, picture.bytes, "operations.vkt");
            const Outcome plainPicture = RequestPicture(image, HostFaults{}, -1);
            const Outcome plainInfo = RequestInfo(image, HostFaults{});
            for (const auto& operation : operations) {
                const std::string name =
                    picture.name + ", " + WayName(way) + ", " + operation.name + " fails";
                int32_t wantPicture = operation.wantPicture;
                int32_t wantInfo = operation.wantInfo;
                if (way == Way::Memory) wantPicture = wantInfo = -1;
                if (way == Way::FileAtOffset && operation.fault == &HostFaults::failSeek) {
                    wantPicture = wantInfo = ResultUnknownFormat;  // the leading data is read
                }
                if (wantPicture < 0) wantPicture = plainPicture.result;
                if (wantInfo < 0) wantInfo = plainInfo.result;

                const Outcome picture = RequestPicture(image, Fail(operation.fault), -1);
                EXPECT_EQ(picture.result, wantPicture) << name << ", GetPicture";
                if (picture.result != ResultSuccess) {
                    EXPECT_TRUE(picture.untouched) << name;
                }
                EXPECT_EQ(HeldByPlugin(), "") << name << ", GetPicture";

                const Outcome info = RequestInfo(image, Fail(operation.fault));
                EXPECT_EQ(info.result, wantInfo) << name << ", GetPictureInfo";
                if (info.result != ResultSuccess) {
                    EXPECT_TRUE(info.untouched) << name;
                }
                EXPECT_EQ(HeldByPlugin(), "") << name << ", GetPictureInfo";
            }
        }
    }
}

// 65535 x 65535: a bits block of 2,147,450,880 bytes. Under 32-bit Wine the module asks the
// real LocalAlloc, which a 32-bit process cannot satisfy; natively and in the 64-bit module,
// where such a block can be had, the services refuse blocks of 1 GiB and more, as a 32-bit
// process would. Either way: 4, nothing held, and the next picture decodes as usual.
TEST_F(HostileFaults, TheLargestPictureCannotBeHadAndLeavesTheHostAlive) {
    const std::vector<uint8_t> largest =
        TitleStream().Comment("largest\r\n").Planes(0).Size(65535, 65535).Bytes();
    HostFaults faults;
#if !defined(_WIN32) || defined(_WIN64)
    faults.allocationLimit = size_t{1} << 30;
#endif
    for (Way way : kEveryWay) {
        const std::string name = WayName(way);
        const Placed image(way, largest, "largest.vkt");
        const Outcome info = RequestInfo(image, faults);
        ASSERT_EQ(info.result, ResultSuccess) << name;
        const Outcome picture = RequestPicture(image, faults, -1);
        EXPECT_EQ(picture.result, ResultNoMemory) << name;
        EXPECT_TRUE(picture.untouched) << name;
        EXPECT_EQ(picture.progressCalls, 0) << name;
        EXPECT_EQ(HeldByPlugin(), "") << name;
        EXPECT_EQ(CheckRequests(WorkedExampleStream(), ::testing::TempDir() + "vurovi_after.vkt"),
                  "")
            << "after the largest picture, " << name;
    }
}

}  // namespace
}  // namespace vurovi::testing
