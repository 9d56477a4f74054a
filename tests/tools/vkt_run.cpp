#include "tests/tools/vkt_run.h"

#include <png.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vurovi::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "vkt-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

bool FileExists(const std::string& path) {
    return fs::exists(path);
}

namespace {

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

RunResult RunVkt(const std::vector<std::string>& args, const std::string& cwd) {
    const ScratchDir capture;
    std::string command = "cd " + Quoted(cwd) + " && " + Quoted(VKT_BINARY);
    for (const std::string& arg : args) command += " " + Quoted(arg);
    command += " </dev/null >" + Quoted(capture / "out") + " 2>" + Quoted(capture / "err");
    const int status = std::system(command.c_str());
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = Slurp(capture / "out");
    result.err = Slurp(capture / "err");
    return result;
}

namespace {

void OnPngError(png_structp png, png_const_charp message) {
    std::snprintf(static_cast<char*>(png_get_error_ptr(png)), 256, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Only plain values live across the setjmp; the vectors of `out` are filled after it.
bool ReadPngInto(png_structp png, png_infop info, std::FILE* file, PngContents* out,
                 std::vector<std::vector<uint8_t>>* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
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
    rows->assign(out->height, std::vector<uint8_t>(png_get_rowbytes(png, info)));
    for (auto& row : *rows) png_read_row(png, row.data(), nullptr);
    png_read_end(png, info);
    png_textp text;
    png_unknown_chunkp unknown;
    out->otherChunks = png_get_text(png, info, &text, nullptr) +
                       png_get_unknown_chunks(png, info, &unknown) +
                       (png_get_valid(png, info, ~(PNG_INFO_PLTE | PNG_INFO_IDAT)) != 0 ? 1 : 0);
    return true;
}

}  // namespace

PngContents ReadPng(const std::string& path) {
    PngContents out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        out.error = "cannot open " + path;
        return out;
    }
    char message[256] = "";
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, message, OnPngError, OnPngWarning);
    png_infop info = png_create_info_struct(png);
    std::vector<std::vector<uint8_t>> rows;
    const bool read = ReadPngInto(png, info, file, &out, &rows);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (!read) {
        out.error = message;
        return out;
    }
    static const char kDigits[] = "0123456789abcdef";
    for (const auto& row : rows) {
        std::string text;
        for (uint32_t x = 0; x < out.width && out.bitDepth == 4; ++x) {
            text += kDigits[x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F];
        }
        out.rows.push_back(text);
    }
    return out;
}

}  // namespace vurovi::testing
