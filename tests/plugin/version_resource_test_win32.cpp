// The module's version resource as Windows reads it (the version library, as Explorer's
// Properties > Details does): fixed numbers and strings from project(VERSION), the file's
// own name, a description and the copyright.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The module the test program loaded (plugin_under_test_win32.cpp).
std::string LoadedModulePath() {
    // An 8-byte pointer means the 64-bit program, which loads VUROVI.SPH.
    const HMODULE module = GetModuleHandleA(sizeof(void*) == 8 ? "VUROVI.SPH" : "VUROVI.SPI");
    char path[MAX_PATH] = {};
    // Gives an empty path if the module is not loaded or its path cannot be read.
    if (module == nullptr || GetModuleFileNameA(module, path, MAX_PATH) == 0) return "";
    return path;
}

std::string BaseName(const std::string& path) {
    // Cuts after the last backslash or slash; a path with neither is returned whole.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

TEST(VersionResource, GivesTheProjectVersionAndTheModulesName) {
    const std::string path = LoadedModulePath();
    ASSERT_FALSE(path.empty()) << "the module is not loaded";
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << path << " has no version resource";
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, data.data()));

    void* value = nullptr;
    UINT length = 0;
    // The root query "\\" gives the fixed-size VS_FIXEDFILEINFO part of the resource.
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    // The high word is major << 16 | minor and the low word is patch << 16 with a fourth part of
    // 0: version 1.2.3 gives 0x00010002 and 0x00030000.
    const DWORD high = VUROVI_PROJECT_VERSION_MAJOR << 16 | VUROVI_PROJECT_VERSION_MINOR;
    const DWORD low = VUROVI_PROJECT_VERSION_PATCH << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);

    // The strings under the language and code page the resource names.
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", &value, &length));
    // Each translation entry is 4 bytes, a language and a code page, and only the first one is
    // used.
    ASSERT_GE(length, 4u);
    const auto* translation = static_cast<const WORD*>(value);
    char prefix[64];
    // Both values are printed as 4 lower-case hex digits, giving the 8-digit block name under
    // StringFileInfo.
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04x%04x\\", translation[0],
                  translation[1]);
    auto text = [&](const char* key) -> std::string {
        void* found = nullptr;
        UINT chars = 0;
        const std::string query = std::string(prefix) + key;
        // A missing key or an empty value gives "".
        if (!VerQueryValueA(data.data(), query.c_str(), &found, &chars) || chars == 0) return "";
        return static_cast<const char*>(found);
    };
    EXPECT_EQ(text("FileVersion"), VUROVI_PROJECT_VERSION);
    EXPECT_EQ(text("ProductVersion"), VUROVI_PROJECT_VERSION);
    EXPECT_EQ(text("ProductName"), "vurovi");
    EXPECT_EQ(text("OriginalFilename"), BaseName(path));
    EXPECT_NE(text("FileDescription").find("Susie import filter"), std::string::npos);
    EXPECT_NE(text("LegalCopyright").find("MIT"), std::string::npos);
}

}  // namespace
