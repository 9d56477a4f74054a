// The public API's decode in each layout, against its own 4-bit DIB rows on the same
// picture: what widening to one byte a pixel, RGB or RGBA adds. Output buffers are allocated
// and touched once, so page faults are not measured. Ends with a table of median times and
// the ratio of each layout to DIB4 on the same picture, all from this one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_cases.h"
#include "bench/benchmark_defaults.h"
#include "vurovi/vurovi.h"

namespace {

struct Picture {
    std::string name;
    std::vector<uint8_t> bytes;
};

const struct {
    vurovi_layout layout;
    const char* name;
} kLayouts[] = {{VUROVI_LAYOUT_DIB4, "DIB4"},
                {VUROVI_LAYOUT_INDEX8, "INDEX8"},
                {VUROVI_LAYOUT_RGB8, "RGB8"},
                {VUROVI_LAYOUT_RGBA8, "RGBA8"}};

std::vector<Picture> Pictures() {
    using vurovi::bench::PictureKind;
    std::vector<Picture> pictures;
    std::ifstream boing(VUROVI_SAMPLES_DIR "/boing.vkt", std::ios::binary);
    pictures.push_back({"boing.vkt/640x400", {std::istreambuf_iterator<char>(boing), {}}});
    for (PictureKind kind : {PictureKind::Literal, PictureKind::RandomOps, PictureKind::Repeat}) {
        for (auto [w, h] : {std::pair{640, 400}, std::pair{4096, 4096}}) {
            pictures.push_back({std::string(vurovi::bench::PictureKindName(kind)) + "/" +
                                    std::to_string(w) + "x" + std::to_string(h),
                                vurovi::bench::MakePicture(kind, static_cast<uint16_t>(w),
                                                           static_cast<uint16_t>(h))});
        }
    }
    return pictures;
}

}  // namespace

int main(int argc, char** argv) {
    if (!vurovi::bench::InitializeBenchmark(argc, argv)) return 1;

    static std::vector<Picture> pictures = Pictures();
    static std::vector<std::vector<uint8_t>> outputs;
    outputs.reserve(pictures.size() * 4);
    for (const Picture& picture : pictures) {
        vurovi_info info;
        if (vurovi_get_info(picture.bytes.data(), picture.bytes.size(), &info) != VUROVI_OK) {
            std::fprintf(stderr, "%s: not a title image\n", picture.name.c_str());
            return 1;
        }
        for (const auto& layout : kLayouts) {
            size_t size = 0;
            vurovi_decoded_size(info.width, info.height, layout.layout, 0, &size);
            outputs.emplace_back(size, 1);
            std::vector<uint8_t>* out = &outputs.back();
            const Picture* p = &picture;
            const vurovi_layout l = layout.layout;
            const std::string name = picture.name + "/" + layout.name;
            benchmark::RegisterBenchmark(name.c_str(), [p, out, l](benchmark::State& state) {
                for (auto _ : state) {
                    vurovi_decode(p->bytes.data(), p->bytes.size(), l, out->data(), out->size(), 0,
                                  nullptr, nullptr);
                    benchmark::DoNotOptimize(out->data());
                }
            })->Unit(benchmark::kMicrosecond);
        }
    }

    vurovi::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-26s %8s %12s %10s\n", "picture", "layout", "median (us)", "x DIB4");
    for (const Picture& picture : pictures) {
        const auto dib = reporter.medians.find(picture.name + "/DIB4");
        for (const auto& layout : kLayouts) {
            const auto it = reporter.medians.find(picture.name + "/" + layout.name);
            if (it == reporter.medians.end() || dib == reporter.medians.end()) continue;
            std::printf("%-26s %8s %12.1f %10.2f\n", picture.name.c_str(), layout.name,
                        it->second * 1e6, it->second / dib->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
