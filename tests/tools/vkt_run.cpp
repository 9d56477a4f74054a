/*
 * Runs the built vkt program for tests, and writes and reads PNG files through libpng. RunVkt and
 * RunVktPiped hand vkt to the shell, while RunVktOnTerminal and StartVkt fork and exec it through
 * ExecVkt. The first three gather output in a ScratchDir that is removed when the call returns;
 * StartVkt writes into a directory the caller names and leaves the child running, so each StartVkt
 * needs one WaitVkt to collect it. WriteTestPng turns digit rows into packed samples and ReadPng
 * turns stored samples back into digit rows; both route libpng errors through OnPngError, which
 * fills a 256-byte buffer and jumps back to a setjmp helper.
 */
#include "tests/tools/vkt_run.h"

#include <fcntl.h>
#include <png.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vurovi::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    // mkdtemp replaces the six X characters in place and creates the directory, so the name is
    // only known after the call.
    std::string pattern = (fs::temp_directory_path() / "vkt-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code form keeps remove_all from throwing out of a destructor; a failed removal is
    // dropped.
    fs::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // One check after the write also covers a file that could not be opened, since writing to a
    // closed stream sets its fail bit.
    if (!file) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A missing or unreadable file gives an empty vector rather than an error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

bool FileExists(const std::string& path) {
    return fs::exists(path);
}

namespace {

// Wraps text in single quotes for the shell, turning each quote into '\'' so the shell closes,
// adds and reopens the quotes; it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Like ReadFile but as text; a file that was never written reads as an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

RunResult RunVkt(const std::vector<std::string>& args, const std::string& cwd,
                 const std::string& input, const std::string& output) {
    const ScratchDir capture;
    std::string command = "cd " + Quoted(cwd) + " && " + Quoted(VKT_BINARY);
    for (const std::string& arg : args) command += " " + Quoted(arg);
    // When output is given, vkt never writes capture/out, so result.out comes back empty.
    command += " <" + Quoted(input) + " >" + Quoted(output.empty() ? capture / "out" : output) +
               " 2>" + Quoted(capture / "err");
    const int status = std::system(command.c_str());
    RunResult result;
    // A run ended by a signal is reported as 128 plus the signal number, the same scheme
    // ExitCodeOf uses.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = Slurp(capture / "out");
    result.err = Slurp(capture / "err");
    return result;
}

RunResult RunVktPiped(const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& input, size_t memoryLimitKb) {
    const ScratchDir capture;
    std::string command = "cd " + Quoted(cwd) + " && { ";
    // The ulimit sits inside the braced group, so the limit covers vkt and echo but not cat.
    if (memoryLimitKb != 0) command += "ulimit -v " + std::to_string(memoryLimitKb) + "; ";
    command += Quoted(VKT_BINARY);
    for (const std::string& arg : args) command += " " + Quoted(arg);
    // The exit code of vkt, not of cat, which a plain pipeline would give.
    command += " <" + Quoted(input) + " 2>" + Quoted(capture / "err") + "; echo $? >" +
               Quoted(capture / "code") + "; } | cat >" + Quoted(capture / "out");
    // The shell's status is ignored because it is cat's; the real code comes from the code file.
    std::system(command.c_str());
    RunResult result;
    const std::string code = Slurp(capture / "code");
    // If the group never reached the echo, the code file is missing or empty and the result is -1.
    result.exitCode = code.empty() ? -1 : std::stoi(code);
    result.out = Slurp(capture / "out");
    result.err = Slurp(capture / "err");
    return result;
}

namespace {

// In the child after fork: the working directory, the standard files, then vkt itself.
[[noreturn]] void ExecVkt(const std::vector<std::string>& args, const std::string& cwd, int in,
                          int out, int err) {
    // Exit code 127 lets the parent tell a failed chdir or exec from vkt's own codes, through the
    // status it collects.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // argv[0] is the binary path, and the strings stay owned by args, which outlive execv because
    // execv does not return on success.
    std::vector<char*> argv = {const_cast<char*>(VKT_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(VKT_BINARY, argv.data());
    _exit(127);
}

int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

RunResult RunVktOnTerminal(const std::vector<std::string>& args, const std::string& cwd) {
    const ScratchDir capture;
    int terminal = -1, device = -1;
    if (openpty(&terminal, &device, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    // The child gets an empty stdin and a stderr file, while its stdout is the terminal's device
    // side.
    const int in = open("/dev/null", O_RDONLY);
    const int err = open((capture / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = fork();
    if (pid == 0) ExecVkt(args, cwd, in, device, err);
    // The parent must drop its copy of the device side; while any copy stays open, read on the
    // terminal never reports the end and the loop below blocks.
    close(device);
    close(in);
    close(err);
    RunResult result;
    char buffer[4096];
    for (;;) {
        // With the pseudo-terminal's default settings, Linux turns each \n into \r\n, so out holds
        // what a terminal shows, not the raw bytes vkt wrote.
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the program has closed its side
        result.out.append(buffer, static_cast<size_t>(got));
    }
    close(terminal);
    int status = 0;
    // The child is collected only after all output has been read, so a full terminal buffer cannot
    // stall it.
    waitpid(pid, &status, 0);
    result.exitCode = ExitCodeOf(status);
    result.err = Slurp(capture / "err");
    return result;
}

StartedVkt StartVkt(const std::vector<std::string>& args, const std::string& cwd,
                    const std::string& capture) {
    const int in = open("/dev/null", O_RDONLY);
    // capture must be an existing directory; out and err are truncated, so an earlier run's files
    // are replaced.
    const int out = open((capture + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((capture + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = fork();
    if (pid == 0) ExecVkt(args, cwd, in, out, err);
    close(in);
    close(out);
    close(err);
    return StartedVkt{pid};
}

int WaitVkt(const StartedVkt& vkt) {
    int status = 0;
    // Blocks until the child ends and collects it; it must be called once for each StartVkt.
    waitpid(vkt.pid, &status, 0);
    return ExitCodeOf(status);
}

namespace {

void OnPngError(png_structp png, png_const_charp message) {
    // The error pointer is the 256-byte message buffer that ReadPng or WriteTestPng handed to
    // libpng, and snprintf cuts longer messages to fit.
    std::snprintf(static_cast<char*>(png_get_error_ptr(png)), 256, "%s", message);
    // Jumps back to the setjmp in ReadPngInto or WritePngTo, which then returns false.
    png_longjmp(png, 1);
}

// Warnings are dropped so they neither print nor fail the read or write.
void OnPngWarning(png_structp, png_const_charp) {}

// Only plain values live across the setjmp; the vectors of `out` are filled after it.
bool ReadPngInto(png_structp png, png_infop info, std::FILE* file, PngContents* out,
                 std::vector<std::vector<uint8_t>>* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    // Keeping every unknown chunk lets otherChunks count chunks libpng has no handler for.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
    png_read_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->bitDepth = png_get_bit_depth(png, info);
    out->colorType = png_get_color_type(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) != 0) {
        for (int i = 0; i < entries; ++i) {
            out->palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
        }
    }
    // One buffer of png_get_rowbytes bytes per image row, so each row holds the samples exactly as
    // stored.
    rows->assign(out->height, std::vector<uint8_t>(png_get_rowbytes(png, info)));
    for (auto& row : *rows) png_read_row(png, row.data(), nullptr);
    // Reads the chunks after the image data, so text and other chunks placed after IDAT are
    // counted too.
    png_read_end(png, info);
    png_unknown_chunkp unknown;
    // Unknown chunks count one each, while any valid flag outside PLTE and IDAT adds just 1,
    // however many such flags are set.
    out->otherChunks = png_get_unknown_chunks(png, info, &unknown) +
                       (png_get_valid(png, info, ~(PNG_INFO_PLTE | PNG_INFO_IDAT)) != 0 ? 1 : 0);
    return true;
}

// The text chunks, read after the setjmp: libpng only hands out pointers here.
void ReadTexts(png_structp png, png_infop info, PngContents* out) {
    png_textp text = nullptr;
    const int count = png_get_text(png, info, &text, nullptr);
    for (int i = 0; i < count; ++i) {
        // Compression values from the iTXt-none value upward mark an iTXt entry, whose length is
        // itxt_length; every other value is labelled tEXt.
        const bool international = text[i].compression >= PNG_ITXT_COMPRESSION_NONE;
        const size_t length = international ? text[i].itxt_length : text[i].text_length;
        out->texts.push_back(std::string(international ? "iTXt " : "tEXt ") + text[i].key + ": " +
                             std::string(text[i].text, length));
    }
}

}  // namespace

PngContents ReadPng(const std::string& path) {
    PngContents out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        out.error = "cannot open " + path;
        return out;
    }
    // Filled by OnPngError and read only after a failed read.
    char message[256] = "";
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, message, OnPngError, OnPngWarning);
    png_infop info = png_create_info_struct(png);
    std::vector<std::vector<uint8_t>> rows;
    const bool read = ReadPngInto(png, info, file, &out, &rows);
    // Texts are read only after a good read and before the structs are destroyed, because the text
    // pointers belong to libpng.
    if (read) ReadTexts(png, info, &out);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (!read) {
        out.error = message;
        return out;
    }
    static const char kDigits[] = "0123456789abcdef";
    for (const auto& row : rows) {
        std::string text;
        // Only bit depth 4 is turned into digits, two pixels per byte with the high nibble first,
        // so a byte 0x3A gives "3a"; at other depths each row is an empty string.
        for (uint32_t x = 0; x < out.width && out.bitDepth == 4; ++x) {
            text += kDigits[x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F];
        }
        out.rows.push_back(text);
    }
    return out;
}

int DigitValue(char digit) {
    // Digits 0-9 give 0-9 and a-z give 10-35, so 'f' is 15 and 'z' is 35; capitals throw.
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'z') return digit - 'a' + 10;
    throw std::invalid_argument(std::string("not a pixel digit: ") + digit);
}

namespace {

// Samples per pixel for a colour type; grey and indexed fall to the default of 1.
int Channels(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        default:
            return 1;
    }
}

// Packs samples of `depth` bits into bytes as PNG stores them: most significant first.
std::vector<uint8_t> PackRow(const std::vector<uint16_t>& samples, int depth) {
    std::vector<uint8_t> row;
    unsigned bits = 0;
    unsigned filled = 0;
    for (uint16_t sample : samples) {
        if (depth == 16) {
            // Depth 16 goes out as two bytes, high byte first, and never touches the bit
            // accumulator.
            row.push_back(static_cast<uint8_t>(sample >> 8));
            row.push_back(static_cast<uint8_t>(sample));
            continue;
        }
        // Below 8 bits, samples gather until a byte is full; at depth 4, samples 3, 10, 5 give
        // 0x3A, then 5 is left over.
        bits = bits << depth | sample;
        filled += depth;
        if (filled == 8) {
            row.push_back(static_cast<uint8_t>(bits));
            bits = filled = 0;
        }
    }
    // A leftover part byte is shifted to the top with zero bits below, so the leftover 5 becomes
    // 0x50.
    if (filled > 0) row.push_back(static_cast<uint8_t>(bits << (8 - filled)));
    return row;
}

// Only plain values live across the setjmp.
bool WritePngTo(png_structp png, png_infop info, std::FILE* file, const TestPng& p, png_bytepp rows,
                png_colorp palette, int paletteSize, png_bytep alphas, png_color_16p key) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    // The width is the character count of the first row; at() throws out_of_range when there are
    // no rows.
    png_set_IHDR(png, info, static_cast<uint32_t>(p.rows.at(0).size()),
                 static_cast<uint32_t>(p.rows.size()), p.bitDepth, p.colorType,
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (paletteSize > 0) png_set_PLTE(png, info, palette, paletteSize);
    if (!p.transparency.empty()) {
        const bool indexed = p.colorType == PNG_COLOR_TYPE_PALETTE;
        // Indexed images pass one alpha per palette entry; other colour types pass a single
        // transparent colour in key.
        png_set_tRNS(png, info, alphas, indexed ? static_cast<int>(p.transparency.size()) : 1, key);
    }
    png_write_info(png, info);
    // png_write_image writes every Adam7 pass itself when interlacing is set.
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

void WriteTestPng(const std::string& path, const TestPng& png) {
    const bool indexed = png.colorType == PNG_COLOR_TYPE_PALETTE;
    std::vector<std::vector<uint8_t>> packed;
    for (const std::string& text : png.rows) {
        std::vector<uint16_t> samples;
        for (char digit : text) {
            const int value = DigitValue(digit);
            if (indexed) {
                samples.push_back(static_cast<uint16_t>(value));
            } else {
                // at() throws out_of_range for a digit beyond the colours given.
                const std::vector<uint16_t>& color = png.colors.at(value);
                if (static_cast<int>(color.size()) != Channels(png.colorType)) {
                    throw std::invalid_argument("colour of the wrong channel count");
                }
                samples.insert(samples.end(), color.begin(), color.end());
            }
        }
        packed.push_back(PackRow(samples, png.bitDepth));
    }
    std::vector<png_bytep> rows;
    // These pointers point into packed, which must stay unchanged until the write below is done.
    for (auto& row : packed) rows.push_back(row.data());
    std::vector<png_color> palette;
    if (indexed) {
        for (const auto& color : png.colors) {
            // Palette samples are cut to a byte each and need at least three samples per colour,
            // else at() throws.
            palette.push_back({static_cast<png_byte>(color.at(0)),
                               static_cast<png_byte>(color.at(1)),
                               static_cast<png_byte>(color.at(2))});
        }
    }
    std::vector<png_byte> alphas;
    png_color_16 key{};
    if (indexed) {
        for (uint16_t alpha : png.transparency) alphas.push_back(static_cast<png_byte>(alpha));
    } else if (png.transparency.size() == 1) {
        key.gray = png.transparency[0];
    } else if (png.transparency.size() == 3) {
        key.red = png.transparency[0];
        key.green = png.transparency[1];
        key.blue = png.transparency[2];
    }

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    char message[256] = "";
    png_structp writer =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, message, OnPngError, OnPngWarning);
    png_infop info = png_create_info_struct(writer);
    const bool written = WritePngTo(
        writer, info, file, png, rows.data(), palette.data(), static_cast<int>(palette.size()),
        alphas.empty() ? nullptr : alphas.data(), indexed ? nullptr : &key);
    png_destroy_write_struct(&writer, &info);
    std::fclose(file);
    // The file is closed before the throw, so the message holds libpng's own text.
    if (!written) throw std::runtime_error("cannot write " + path + ": " + message);
}

}  // namespace vurovi::testing
