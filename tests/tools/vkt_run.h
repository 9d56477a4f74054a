// Helpers for the vkt tests: scratch directories, files, running the built program, and
// reading a PNG back through libpng exactly as stored (no transformations).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Defined in AddressSanitizer builds, whose shadow memory makes an address-space limit on the
// tool meaningless (tests that run vkt under `ulimit -v` are skipped there).
#if defined(__SANITIZE_ADDRESS__)
#define VKT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VKT_ADDRESS_SANITIZER 1
#endif
#endif

namespace vurovi::testing {

// A fresh directory, removed with everything in it at the end of the scope.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
bool FileExists(const std::string& path);

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the built vkt with `args` in directory `cwd`, stdin empty (or read from `input`),
// stdout and stderr caught (stdout written to `output` instead when given).
RunResult RunVkt(const std::vector<std::string>& args, const std::string& cwd,
                 const std::string& input = "/dev/null", const std::string& output = "");

// Runs vkt as RunVkt does, but with its standard output a pipe (read on into `out`), and
// with its address space limited to `memoryLimitKb` (0: no limit) by the shell's ulimit.
RunResult RunVktPiped(const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& input = "/dev/null", size_t memoryLimitKb = 0);

// Runs vkt with a terminal as its standard output; `out` is what reached the terminal.
RunResult RunVktOnTerminal(const std::vector<std::string>& args, const std::string& cwd);

// vkt started in the background, stdin empty, stdout and stderr into files of `capture`.
struct StartedVkt {
    int pid = -1;
};
StartedVkt StartVkt(const std::vector<std::string>& args, const std::string& cwd,
                    const std::string& capture);

// Waits for it to end; the exit code, or 128 + the signal that ended it.
int WaitVkt(const StartedVkt& vkt);

struct PngContents {
    std::string error;  // empty when the file was read
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    std::vector<std::array<uint8_t, 3>> palette;  // red, green, blue
    std::vector<std::string> rows;                // palette indexes as hex digits, top first
    // Text chunks in order, as "tEXt KEYWORD: TEXT" or "iTXt KEYWORD: TEXT".
    std::vector<std::string> texts;
    int otherChunks = 0;  // time, gamma and such; none are written
};

PngContents ReadPng(const std::string& path);

// A PNG to write for a test, of any colour type and bit depth.
struct TestPng {
    int colorType;  // PNG_COLOR_TYPE_*: 0 grey, 2 RGB, 3 indexed, 4 grey and alpha, 6 RGBA
    int bitDepth;
    // The colours the rows refer to, as the samples of one pixel at the bit depth (grey;
    // grey, alpha; red, green, blue; red, green, blue, alpha). Indexed: the palette (red,
    // green, blue, 8 bits each).
    std::vector<std::vector<uint16_t>> colors;
    // One character per pixel, top row first: 0-9 and a-z, the position in `colors` (indexed:
    // the index written).
    std::vector<std::string> rows;
    std::vector<uint16_t> transparency = {};  // a tRNS chunk: alphas (indexed) or one colour
    bool interlaced = false;
};

// Writes `png` to `path` through libpng; throws on failure.
void WriteTestPng(const std::string& path, const TestPng& png);

// The value of a digit of TestPng::rows.
int DigitValue(char digit);

}  // namespace vurovi::testing
