/*
 * Builds the benchmark cases and prints their summary. MakePicture turns a fixed-seed random
 * generator into a 4-plane title stream of one row kind. MakeDecodeCases pairs each picture with
 * every decoder and adds a memcpy baseline per size. MakeEndToEndCases writes each picture to a
 * file and pairs a GetPicture case with a read-and-fill baseline. Every case allocates its buffers
 * and runs once in its constructor. PrintSummary finds results again through the slash-separated
 * names the factories assign, and takes its list of sizes from the memcpy names.
 */
#include "bench/bench_cases.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "tests/support/reference_decoder.h"
#include "tests/support/title_stream.h"

#if !defined(_WIN32)
#include "plugin/entry_points.h"
#include "plugin/host_services.h"
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#endif

namespace vurovi::bench {

namespace {

// Each literal row and each literal block carries this many bytes per 8-pixel block; it must match
// the Planes() count given to TitleStream in MakePicture.
constexpr int kPlanes = 4;
constexpr PictureKind kAllKinds[] = {PictureKind::Literal, PictureKind::CopyAbove,
                                     PictureKind::Repeat, PictureKind::RandomOps};

std::string SizeName(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Each byte is the top 8 bits of one 32-bit mt19937 output.
void AppendRandom(std::mt19937* rng, size_t count, std::vector<uint8_t>* out) {
    for (size_t i = 0; i < count; ++i) out->push_back(static_cast<uint8_t>((*rng)() >> 24));
}

// The picture is shared with the other decoders' cases of the same kind and size; the surface
// buffer belongs to this case alone and is overwritten by every Run without being cleared.
class DecodeCase : public Case {
  public:
    DecodeCase(std::shared_ptr<const std::vector<uint8_t>> picture, RowDecoder decode)
        : picture_(std::move(picture)), decode_(decode) {
        ParseTitleHeader(picture_->data(), picture_->size(), &header_);
        bits_.assign(SurfaceSize(header_.width, header_.height), 0);
        surface_ =
            PixelSurface{bits_.data(), RowStride(header_.width), header_.width, header_.height};
        pixels = static_cast<double>(header_.width) * header_.height;
        Run();  // the first pass pays for the page faults
    }

    void Run() override {
        DecodePictureOnce(header_, picture_->data(), picture_->size(), decode_, &surface_);
    }

  private:
    std::shared_ptr<const std::vector<uint8_t>> picture_;
    RowDecoder decode_;
    TitleHeader header_;
    std::vector<uint8_t> bits_;
    PixelSurface surface_;
};

// Copies as many bytes as a decoded surface of the same size holds; the summary's "% memcpy"
// column divides this case's time by a decoder's time.
class MemcpyCase : public Case {
  public:
    MemcpyCase(int width, int height)
        : source_(SurfaceSize(static_cast<uint16_t>(width), static_cast<uint16_t>(height)), 0x5A),
          target_(source_.size(), 0) {
        pixels = static_cast<double>(width) * height;
        Run();
    }

    void Run() override { std::memcpy(target_.data(), source_.data(), source_.size()); }

  private:
    std::vector<uint8_t> source_;
    std::vector<uint8_t> target_;
};

#if !defined(_WIN32)
// Reads a whole file into a fresh heap buffer the way the picture request does.
uint8_t* ReadWholeFile(const std::string& path, uint32_t* size) {
    HostFile file;
    if (!HostFileOpen(path.c_str(), &file)) return nullptr;
    uint8_t* buffer = nullptr;
    uint32_t read = 0;
    uint64_t fileSize = 0;
    // Files larger than UINT32_MAX bytes give nullptr without touching *size; on a failed or short
    // read *size already holds the file size, but the buffer is freed and nullptr returned.
    if (HostFileSize(file, &fileSize) && fileSize <= UINT32_MAX) {
        *size = static_cast<uint32_t>(fileSize);
        buffer = static_cast<uint8_t*>(HeapAllocate(*size));
        if (buffer != nullptr && (!HostFileRead(file, buffer, *size, &read) || read != *size)) {
            HeapFree(buffer);
            buffer = nullptr;
        }
    }
    HostFileClose(file);
    return buffer;
}

// Progress callback passed to GetPicture; it ignores its arguments and returns 0 on every call.
int32_t VUROVI_STDCALL KeepGoing(int32_t, int32_t, intptr_t) {
    return 0;
}

// The constructor writes the picture to path_, and a failed open is skipped silently; the
// destructor deletes the file. In decode mode each Run goes through GetPicture; otherwise it does
// the read-and-fill baseline.
class FileCase : public Case {
  public:
    FileCase(const std::vector<uint8_t>& picture, const std::string& path, bool decode)
        : path_(path), decode_(decode) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file != nullptr) {
            std::fwrite(picture.data(), 1, picture.size(), file);
            std::fclose(file);
        }
        ParseTitleHeader(picture.data(), picture.size(), &header_);
        pixels = static_cast<double>(header_.width) * header_.height;
        Run();
    }
    ~FileCase() override { std::remove(path_.c_str()); }

    void Run() override {
        if (decode_) {
            HostBlock info = nullptr;
            HostBlock bits = nullptr;
            // Both blocks are freed only when GetPicture reports success.
            if (GetPicture(path_.c_str(), 0, 0, &info, &bits, KeepGoing, 0) == ResultSuccess) {
                HostBlockFree(info);
                HostBlockFree(bits);
            }
            return;
        }
        uint32_t size = 0;
        uint8_t* image = ReadWholeFile(path_, &size);
        if (image == nullptr) return;
        const size_t bytes = SurfaceSize(header_.width, header_.height);
        HostBlock block = HostBlockAllocate(bytes);
        if (block != nullptr) {
            // Writing every byte touches every page of the new block, the way a decode writes its
            // whole output.
            std::memset(HostBlockLock(block), 0x77, bytes);
            HostBlockUnlock(block);
            HostBlockFree(block);
        }
        HeapFree(image);
    }

  private:
    std::string path_;
    bool decode_;
    TitleHeader header_;
};
#endif

}  // namespace

// These names make up the case names and the KIND argument of decode_timing; values outside the
// enum give "?".
const char* PictureKindName(PictureKind kind) {
    switch (kind) {
        case PictureKind::Literal:
            return "literal";
        case PictureKind::CopyAbove:
            return "copy-above";
        case PictureKind::Repeat:
            return "repeat";
        case PictureKind::RandomOps:
            return "random-ops";
    }
    return "?";
}

// The fixed seed makes every call with the same arguments return the same bytes. blocks rounds up
// to whole 8-pixel blocks, so width 640 gives 80 and width 4095 gives 512. Repeat and CopyAbove
// begin with a literal row; RandomOps has block rows only.
std::vector<uint8_t> MakePicture(PictureKind kind, uint16_t width, uint16_t height) {
    std::mt19937 rng(12345);
    const size_t blocks = (width + 7u) / 8u;
    const size_t opBytes = BlockRowOpBytes(width);
    std::vector<uint8_t> rows;
    for (int y = 0; y < height; ++y) {
        if (kind == PictureKind::Literal || (y == 0 && kind != PictureKind::RandomOps)) {
            rows.push_back(kModeLiteralRow);
            AppendRandom(&rng, blocks * kPlanes, &rows);
        } else if (kind == PictureKind::Repeat) {
            rows.push_back(kModeRepeatRow);
        } else if (kind == PictureKind::CopyAbove) {
            rows.push_back(kModeBlockRow);
            rows.insert(rows.end(), opBytes, 0x55);  // four copy-from-above ops per byte
        } else {
            rows.push_back(kModeBlockRow);
            const size_t opsAt = rows.size();
            AppendRandom(&rng, opBytes, &rows);
            size_t literals = 0;
            for (size_t b = 0; b < blocks; ++b) {
                // Ops are packed two bits each, four to a byte, with the first block in the top
                // bits: block 5 reads byte 1 at shift 4. Each op equal to BlockOpLiteral needs
                // kPlanes more random bytes after the op bytes.
                literals += ((rows[opsAt + b / 4] >> (6 - 2 * (b % 4))) & 3) == BlockOpLiteral;
            }
            AppendRandom(&rng, literals * kPlanes, &rows);
        }
    }
    // The generated rows are wrapped after a header that declares the plane count and the size.
    return testing::TitleStream().Planes(kPlanes).Size(width, height).Raw(rows).Bytes();
}

// PrintSummary finds the reference column by the name "per-pixel", so renaming an entry here
// changes the summary.
std::vector<Decoder> Decoders() {
    return {
        {"DecodeRow", DecodeRow},
        {"DecodeRowPortable", DecodeRowPortable},
        {"per-pixel", testing::ReferenceDecodeRow},
    };
}

// Each decoder call returns the position where the next row starts. Once the position reaches
// available, the remaining rows are not decoded. The final position is returned.
size_t DecodePictureOnce(const TitleHeader& header, const uint8_t* image, size_t available,
                         RowDecoder decode, PixelSurface* surface) {
    size_t position = header.pixelDataOffset;
    for (int y = 0; y < header.height; ++y) {
        if (position < available) position = decode(y, header, image, available, position, surface);
    }
    return position;
}

// For the sizes {4096x4096, 640x400} this builds 2 x (4 kinds x 3 decoders + 1 memcpy) = 26 cases.
// Each size's memcpy case comes after its decode cases.
std::vector<std::unique_ptr<Case>> MakeDecodeCases(const std::vector<std::pair<int, int>>& sizes) {
    std::vector<std::unique_ptr<Case>> cases;
    for (const auto& [width, height] : sizes) {
        const std::string size = SizeName(width, height);
        for (PictureKind kind : kAllKinds) {
            auto picture = std::make_shared<const std::vector<uint8_t>>(
                MakePicture(kind, static_cast<uint16_t>(width), static_cast<uint16_t>(height)));
            for (const Decoder& decoder : Decoders()) {
                cases.push_back(std::make_unique<DecodeCase>(picture, decoder.decode));
                cases.back()->name =
                    std::string(PictureKindName(kind)) + "/" + size + "/" + decoder.name;
            }
        }
        cases.push_back(std::make_unique<MemcpyCase>(width, height));
        cases.back()->name = "memcpy/" + size;
    }
    return cases;
}

// Each kind adds two cases that read the same file: the decode case first, then its baseline.
std::vector<std::unique_ptr<Case>> MakeEndToEndCases(uint16_t width, uint16_t height,
                                                     const std::string& directory) {
    std::vector<std::unique_ptr<Case>> cases;
#if !defined(_WIN32)
#if defined(__GLIBC__)
    // A fixed threshold keeps every large block a fresh mapping, as a fresh moveable block of
    // this size is on the target platform; otherwise glibc would recycle freed blocks.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    const std::string size = SizeName(width, height);
    for (PictureKind kind : kAllKinds) {
        const std::vector<uint8_t> picture = MakePicture(kind, width, height);
        const std::string path =
            directory + "/vurovi-bench-" + PictureKindName(kind) + "-" + size + ".vkt";
        cases.push_back(std::make_unique<FileCase>(picture, path, true));
        cases.back()->name = "end-to-end/" + size + "/" + PictureKindName(kind);
        cases.push_back(std::make_unique<FileCase>(picture, path, false));
        cases.back()->name = "read+fill/" + size + "/" + PictureKindName(kind);
    }
#else
    (void)width;
    (void)height;
    (void)directory;
#endif
    return cases;
}

namespace {

// Splits at every '/' and keeps empty parts: "memcpy/640x400" gives {"memcpy", "640x400"}, and a
// name without a slash gives one part.
std::vector<std::string> SplitName(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        parts.push_back(name.substr(start, slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

}  // namespace

// byName keeps pointers into measurements, and a repeated name keeps its last entry. Decode rows
// that are missing or have zero time are skipped. A per-pixel time that is not found gives 0 in
// the "x per-pixel" column.
void PrintSummary(const std::vector<Measurement>& measurements, std::FILE* out) {
    std::map<std::string, const Measurement*> byName;
    for (const Measurement& m : measurements) byName[m.name] = &m;
    auto seconds = [&](const std::string& name) {
        const auto it = byName.find(name);
        return it == byName.end() ? 0.0 : it->second->seconds;
    };
    // Sizes in the order of their memcpy baselines, largest first.
    std::vector<const Measurement*> copies;
    for (const Measurement& m : measurements) {
        if (SplitName(m.name)[0] == "memcpy") copies.push_back(&m);
    }
    // Sorting by pixels puts the largest size first: 4096x4096 (16,777,216 pixels) before 640x400
    // (256,000).
    std::sort(copies.begin(), copies.end(),
              [](const Measurement* a, const Measurement* b) { return a->pixels > b->pixels; });

    std::fprintf(out, "\nDecode speed, 4 planes, median time per picture (DecodeRow uses %s)\n",
                 VUROVI_HAVE_SSE2_ROW_DECODER ? "SSE2" : "the portable path");
    std::fprintf(out, "%-36s %10s %9s %9s %12s\n", "case", "Mpixel/s", "ns/pixel", "% memcpy",
                 "x per-pixel");
    // For example, 16,777,216 pixels in 0.05 s prints 335.5 Mpixel/s and 2.980 ns/pixel.
    auto row = [&](const Measurement& m) {
        std::fprintf(out, "%-36s %10.1f %9.3f", m.name.c_str(), m.pixels / m.seconds / 1e6,
                     m.seconds / m.pixels * 1e9);
    };
    for (const Measurement* copy : copies) {
        const std::string size = SplitName(copy->name)[1];
        for (PictureKind kind : kAllKinds) {
            const std::string picture = std::string(PictureKindName(kind)) + "/" + size;
            for (const Decoder& decoder : Decoders()) {
                const auto it = byName.find(picture + "/" + decoder.name);
                if (it == byName.end() || it->second->seconds <= 0) continue;
                const Measurement& m = *it->second;
                row(m);
                // With memcpy at 2 ms and a decode at 8 ms, this prints 25%; with per-pixel at 40
                // ms it prints 5.0x.
                std::fprintf(out, " %8.0f%% %11.1fx\n", 100.0 * copy->seconds / m.seconds,
                             seconds(picture + "/per-pixel") / m.seconds);
            }
        }
        // The memcpy row closes each size's block and prints only the first three columns.
        row(*copy);
        std::fprintf(out, "\n");
    }

    // The end-to-end heading is printed once, before the first pair with both times positive;
    // without such a pair, as on Win32, the whole section is left out.
    bool header = false;
    for (const Measurement* copy : copies) {
        const std::string size = SplitName(copy->name)[1];
        for (PictureKind kind : kAllKinds) {
            const std::string suffix = size + "/" + PictureKindName(kind);
            const double endToEnd = seconds("end-to-end/" + suffix);
            const double baseline = seconds("read+fill/" + suffix);
            if (endToEnd <= 0 || baseline <= 0) continue;
            if (!header) {
                std::fprintf(out,
                             "\nEnd to end: GetPicture on the file (blocks freed after);\n"
                             "against: read the file, fill a fresh zeroed block of the output "
                             "size\n");
                std::fprintf(out, "%-36s %10s %13s %8s\n", "case", "ms", "read+fill ms", "ratio");
                header = true;
            }
            // A ratio above 1 means GetPicture took longer than reading the file and filling a
            // block of the output's size.
            std::fprintf(out, "%-36s %10.2f %13.2f %7.2fx\n", ("end-to-end/" + suffix).c_str(),
                         endToEnd * 1e3, baseline * 1e3, endToEnd / baseline);
        }
    }
}

}  // namespace vurovi::bench
