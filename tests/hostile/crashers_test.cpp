// Inputs that once broke something, or that sit right at an edge the fuzzers and sweeps
// found worth keeping: each file in crashers/ goes through the four picture requests and
// must give what the codec gives on its own, leaving nothing behind. The fuzz presets
// replay the same folder through both fuzz targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/hostile/request_checks.h"
#include "tests/plugin/plugin_under_test.h"

namespace vurovi::testing {
namespace {

TEST(HostileCrashers, EveryRegressionCaseIsHandled) {
    SetFaults(HostFaults{});
    std::vector<std::filesystem::path> cases;
    for (const auto& entry : std::filesystem::directory_iterator(VUROVI_CRASHERS_DIR)) {
        if (entry.is_regular_file()) cases.push_back(entry.path());
    }
    std::sort(cases.begin(), cases.end());
    ASSERT_FALSE(cases.empty()) << "no regression cases in " << VUROVI_CRASHERS_DIR;
    const std::string path = ::testing::TempDir() + "vurovi_crasher.vkt";
    for (const auto& file : cases) {
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in.good()) << file;
        const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(CheckRequests(bytes, path), "") << file.filename().string();
    }
}

}  // namespace
}  // namespace vurovi::testing
