// Decode speed with Google Benchmark: every case in one run, repetitions interleaved at
// random, a summary of medians and ratios at the end. Flags on the command line override the
// defaults set here (for example --benchmark_filter=4096 or --benchmark_repetitions=15).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/bench_cases.h"
#include "bench/benchmark_defaults.h"

using vurovi::bench::Case;
using vurovi::bench::Measurement;

int main(int argc, char** argv) {
    if (!vurovi::bench::InitializeBenchmark(argc, argv)) return 1;

    std::vector<std::unique_ptr<Case>> cases =
        vurovi::bench::MakeDecodeCases({{4096, 4096}, {640, 400}});
    const char* tmp = std::getenv("TMPDIR");
    for (auto& c : vurovi::bench::MakeEndToEndCases(4096, 4096, tmp != nullptr ? tmp : "/tmp")) {
        cases.push_back(std::move(c));
    }

    for (const auto& c : cases) {
        Case* run = c.get();
        benchmark::RegisterBenchmark(run->name.c_str(), [run](benchmark::State& state) {
            for (auto _ : state) run->Run();
            state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * run->pixels));
        })->Unit(benchmark::kMillisecond);
    }

    vurovi::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::vector<Measurement> medians;
    for (const auto& c : cases) {
        const auto median = reporter.medians.find(c->name);
        if (median != reporter.medians.end())
            medians.push_back({c->name, median->second, c->pixels});
    }
    vurovi::bench::PrintSummary(medians, stdout);
    benchmark::Shutdown();
    return 0;
}
