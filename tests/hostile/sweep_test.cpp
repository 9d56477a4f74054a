// Every cut, every byte set to 0x00, 0xFF and its complement, and every single-bit flip in
// the header and the first rows of a few small pictures, through GetPictureInfo and
// GetPicture from memory and from a file. Each request gives what the codec gives on its
// own and leaves nothing behind (see request_checks.h); under ASan natively, and through
// VUROVI.SPI under Wine with memory images that end at an inaccessible page.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/title_header.h"
#include "tests/hostile/hostile_pictures.h"
#include "tests/hostile/request_checks.h"
#include "tests/plugin/plugin_under_test.h"

namespace vurovi::testing {
namespace {

// How far the bit flips reach past the palette: the first rows of every sweep picture.
constexpr size_t kFlippedRowBytes = 48;
// Failures reported per picture and sweep; the rest are only counted.
constexpr int kReportedFailures = 5;

// Named after the test as well: ctest may run the sweeps side by side.
std::string TempPath(const std::string& name) {
    const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return ::testing::TempDir() + "vurovi_sweep_" + test + "_" + name;
}

std::vector<NamedStream> PicturesToSweep() {
    std::vector<NamedStream> pictures;
    std::ifstream tiny(VUROVI_SOURCE_DIR "/samples/tiny.vkt", std::ios::binary);
    pictures.push_back(
        {"tiny.vkt", std::vector<uint8_t>(std::istreambuf_iterator<char>(tiny), {})});
    for (NamedStream& picture : SweepPictures()) pictures.push_back(std::move(picture));
    return pictures;
}

// Runs every variant through CheckRequests and reports the first few that go wrong.
class Sweep {
  public:
    Sweep(const NamedStream& picture, const char* kind)
        : name_(picture.name + ", " + kind), path_(TempPath(picture.name + ".vkt")) {}
    ~Sweep() {
        EXPECT_EQ(failures_, 0) << name_ << ": " << failures_ << " of " << variants_
                                << " variants went wrong";
    }

    void Check(const std::vector<uint8_t>& variant, const std::string& what) {
        ++variants_;
        const std::string problem = CheckRequests(variant, path_);
        if (problem.empty()) return;
        if (++failures_ <= kReportedFailures) {
            ADD_FAILURE() << name_ << ", " << what << ": " << problem;
        }
    }

    int variants() const { return variants_; }

  private:
    std::string name_;
    std::string path_;
    int variants_ = 0;
    int failures_ = 0;
};

class HostileSweep : public ::testing::Test {
  protected:
    void SetUp() override {
        SetFaults(HostFaults{});
        pictures_ = PicturesToSweep();
        for (const NamedStream& picture : pictures_) {
            ASSERT_FALSE(picture.bytes.empty()) << picture.name;
            TitleHeader header;
            ASSERT_EQ(ParseTitleHeader(picture.bytes.data(), picture.bytes.size(), &header),
                      ResultSuccess)
                << picture.name;
            // Whole, each picture decodes without trouble.
            ASSERT_EQ(CheckRequests(picture.bytes, TempPath(picture.name + ".vkt")), "")
                << picture.name;
        }
    }

    std::vector<NamedStream> pictures_;
};

TEST_F(HostileSweep, EveryCutLength) {
    for (const NamedStream& picture : pictures_) {
        Sweep sweep(picture, "cut");
        for (size_t length = 0; length < picture.bytes.size(); ++length) {
            const std::vector<uint8_t> cut(picture.bytes.begin(), picture.bytes.begin() + length);
            sweep.Check(cut, "cut to " + std::to_string(length) + " bytes");
        }
        EXPECT_EQ(sweep.variants(), static_cast<int>(picture.bytes.size()));
    }
}

TEST_F(HostileSweep, EveryByteSetTo00FFAndItsComplement) {
    for (const NamedStream& picture : pictures_) {
        Sweep sweep(picture, "bytes set");
        for (size_t at = 0; at < picture.bytes.size(); ++at) {
            const uint8_t original = picture.bytes[at];
            for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, static_cast<uint8_t>(~original)}) {
                if (value == original) continue;
                std::vector<uint8_t> changed = picture.bytes;
                changed[at] = value;
                sweep.Check(changed,
                            "byte " + std::to_string(at) + " set to " + std::to_string(value));
            }
        }
    }
}

TEST_F(HostileSweep, EveryBitFlipInTheHeaderAndTheFirstRows) {
    for (const NamedStream& picture : pictures_) {
        TitleHeader header;
        ASSERT_EQ(ParseTitleHeader(picture.bytes.data(), picture.bytes.size(), &header),
                  ResultSuccess);
        const size_t end =
            std::min(picture.bytes.size(), header.pixelDataOffset + kFlippedRowBytes);
        Sweep sweep(picture, "bit flips");
        for (size_t at = 0; at < end; ++at) {
            for (int bit = 0; bit < 8; ++bit) {
                std::vector<uint8_t> flipped = picture.bytes;
                flipped[at] ^= static_cast<uint8_t>(1u << bit);
                sweep.Check(flipped,
                            "bit " + std::to_string(bit) + " of byte " + std::to_string(at));
            }
        }
        EXPECT_EQ(sweep.variants(), static_cast<int>(8 * end));
    }
}

}  // namespace
}  // namespace vurovi::testing
