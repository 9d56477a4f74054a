// What a caller of the public API pays, through the shared library: the decode in each layout,
// the documented sequence (vurovi_get_header, then the decode) to RGBA, the same with the
// decode that also gives the extent of the rows (vurovi_decode_with_info), and with
// vurovi_get_info, which walks through the rows for their extent, and in the same run two
// baselines of the RGBA output's size (memcpy from another buffer, memset) and, where the
// build has them, libpng, libspng and stb_image decoding the same picture's 4-bit palette PNG
// to RGBA. Output buffers are allocated and touched once, so page faults are not measured
// (stb_image allocates its own). Ends with a table of median times and their ratios to DIB4,
// to memcpy and to the RGBA decode, all from this one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_cases.h"
#include "bench/benchmark_defaults.h"
#if VUROVI_BENCH_PNG_PEERS
#include "bench/png_peers.h"
#endif
#include "vurovi/vurovi.h"

namespace {

struct Picture {
    std::string name;
    std::vector<uint8_t> bytes;
    vurovi_info info{};
    std::vector<uint8_t> png;  // the same picture as a palette PNG, for the peers
};

const struct {
    vurovi_layout layout;
    const char* name;
} kLayouts[] = {{VUROVI_LAYOUT_DIB4, "DIB4"},
                {VUROVI_LAYOUT_INDEX8, "INDEX8"},
                {VUROVI_LAYOUT_RGB8, "RGB8"},
                {VUROVI_LAYOUT_RGBA8, "RGBA8"}};

// The cases of the documented sequence and of the one with the extent of the rows, and the
// baselines, by name after the picture's.
constexpr char kHeaderAndDecode[] = "header+RGBA8";
constexpr char kHeaderAndDecodeWithInfo[] = "header+RGBA8+info";
constexpr char kInfoAndDecode[] = "info+RGBA8";
constexpr char kMemcpy[] = "memcpy";
constexpr char kMemset[] = "memset";

std::vector<Picture> Pictures() {
    using vurovi::bench::PictureKind;
    std::vector<Picture> pictures;
    std::ifstream boing(VUROVI_SAMPLES_DIR "/boing.vkt", std::ios::binary);
    pictures.push_back({"boing.vkt/640x400", {std::istreambuf_iterator<char>(boing), {}}, {}, {}});
    for (PictureKind kind : {PictureKind::Literal, PictureKind::CopyAbove, PictureKind::RandomOps,
                             PictureKind::Repeat}) {
        for (auto [w, h] : {std::pair{640, 400}, std::pair{4096, 4096}}) {
            pictures.push_back({std::string(vurovi::bench::PictureKindName(kind)) + "/" +
                                    std::to_string(w) + "x" + std::to_string(h),
                                vurovi::bench::MakePicture(kind, static_cast<uint16_t>(w),
                                                           static_cast<uint16_t>(h)),
                                {},
                                {}});
        }
    }
    return pictures;
}

// The buffers of one size that the cases of every picture of that size share (they run one
// at a time): an output, and a source for memcpy.
struct Buffers {
    std::vector<uint8_t> out;
    std::vector<uint8_t> source;
};

Buffers* BuffersOfSize(size_t size) {
    static std::map<size_t, Buffers> buffers;  // nodes stay where they are
    Buffers& b = buffers[size];
    if (b.out.size() != size)
        b = Buffers{std::vector<uint8_t>(size, 1), std::vector<uint8_t>(size, 2)};
    return &b;
}

void Register(const std::string& name, std::function<void()> run) {
    benchmark::RegisterBenchmark(name.c_str(), [run](benchmark::State& state) {
        for (auto _ : state) run();
    })->Unit(benchmark::kMicrosecond);
}

void RegisterPicture(const Picture* p) {
    const uint8_t* data = p->bytes.data();
    const size_t length = p->bytes.size();
    // Every layout's output fits the RGBA one.
    size_t rgbaSize = 0;
    vurovi_decoded_size(p->info.width, p->info.height, VUROVI_LAYOUT_RGBA8, 0, &rgbaSize);
    Buffers* buffers = BuffersOfSize(rgbaSize);
    std::vector<uint8_t>* rgba = &buffers->out;
    for (const auto& layout : kLayouts) {
        const vurovi_layout l = layout.layout;
        Register(p->name + "/" + layout.name, [=] {
            vurovi_decode(data, length, l, rgba->data(), rgba->size(), 0, nullptr, nullptr);
            benchmark::DoNotOptimize(rgba->data());
        });
    }
    // The sequences: what is read before the decode, and whether the decode gives the info.
    using GetInfo = vurovi_error (*)(const void*, size_t, vurovi_info*);
    const struct {
        const char* name;
        GetInfo get;
        bool decodeGivesInfo;
    } sequences[] = {{kHeaderAndDecode, vurovi_get_header, false},
                     {kHeaderAndDecodeWithInfo, vurovi_get_header, true},
                     {kInfoAndDecode, vurovi_get_info, false}};
    for (const auto& sequence : sequences) {
        const GetInfo get = sequence.get;
        const bool withInfo = sequence.decodeGivesInfo;
        Register(p->name + "/" + sequence.name, [=] {
            vurovi_info info;
            size_t size = 0;
            if (get(data, length, &info) != VUROVI_OK ||
                vurovi_decoded_size(info.width, info.height, VUROVI_LAYOUT_RGBA8, 0, &size) !=
                    VUROVI_OK ||
                size > rgba->size()) {
                return;
            }
            // vurovi_decode is this call without the info.
            vurovi_decode_with_info(data, length, VUROVI_LAYOUT_RGBA8, rgba->data(), size, 0,
                                    nullptr, nullptr, withInfo ? &info : nullptr);
            benchmark::DoNotOptimize(rgba->data());
            benchmark::DoNotOptimize(info.complete_rows);
        });
    }
    const std::vector<uint8_t>* source = &buffers->source;
    Register(p->name + "/" + kMemcpy, [=] {
        std::memcpy(rgba->data(), source->data(), rgba->size());
        benchmark::DoNotOptimize(rgba->data());
    });
    Register(p->name + "/" + kMemset, [=] {
        std::memset(rgba->data(), 0xFF, rgba->size());
        benchmark::DoNotOptimize(rgba->data());
    });
#if VUROVI_BENCH_PNG_PEERS
    if (p->png.empty()) return;
    for (const vurovi::bench::PngPeer& peer : vurovi::bench::PngPeers()) {
        const auto decode = peer.decode;
        Register(p->name + "/" + peer.name, [=] {
            decode(p->png, rgba->data(), rgba->size());
            benchmark::DoNotOptimize(rgba->data());
        });
    }
#endif
}

// The names of the table's rows after the picture's, in order.
std::vector<std::string> RowNames() {
    std::vector<std::string> names;
    for (const auto& layout : kLayouts) names.push_back(layout.name);
    names.insert(names.end(),
                 {kHeaderAndDecode, kHeaderAndDecodeWithInfo, kInfoAndDecode, kMemcpy, kMemset});
#if VUROVI_BENCH_PNG_PEERS
    for (const vurovi::bench::PngPeer& peer : vurovi::bench::PngPeers()) {
        names.push_back(peer.name);
    }
#endif
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    if (!vurovi::bench::InitializeBenchmark(argc, argv)) return 1;

    static std::vector<Picture> pictures = Pictures();
    for (Picture& picture : pictures) {
        if (vurovi_get_info(picture.bytes.data(), picture.bytes.size(), &picture.info) !=
            VUROVI_OK) {
            std::fprintf(stderr, "%s: not a title image\n", picture.name.c_str());
            return 1;
        }
#if VUROVI_BENCH_PNG_PEERS
        std::vector<uint8_t> indexes(size_t{picture.info.width} * picture.info.height);
        vurovi_decode(picture.bytes.data(), picture.bytes.size(), VUROVI_LAYOUT_INDEX8,
                      indexes.data(), indexes.size(), 0, nullptr, nullptr);
        picture.png = vurovi::bench::PalettePng(picture.info, indexes);
        if (picture.png.empty()) std::fprintf(stderr, "%s: no PNG\n", picture.name.c_str());
#endif
        RegisterPicture(&picture);
    }

    vurovi::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-22s %17s %12s %8s %9s %8s\n", "picture", "case", "median (us)", "x DIB4",
                "x memcpy", "x RGBA8");
    const auto median = [&](const std::string& name) {
        const auto it = reporter.medians.find(name);
        return it == reporter.medians.end() ? 0.0 : it->second;
    };
    for (const Picture& picture : pictures) {
        const double dib = median(picture.name + "/DIB4");
        const double copy = median(picture.name + "/" + kMemcpy);
        const double rgba = median(picture.name + "/RGBA8");
        for (const std::string& row : RowNames()) {
            const double time = median(picture.name + "/" + row);
            if (time == 0 || dib == 0 || copy == 0 || rgba == 0) continue;
            std::printf("%-22s %17s %12.1f %8.2f %9.2f %8.2f\n", picture.name.c_str(), row.c_str(),
                        time * 1e6, time / dib, time / copy, time / rgba);
        }
    }
    benchmark::Shutdown();
    return 0;
}
