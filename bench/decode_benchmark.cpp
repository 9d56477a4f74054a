// Decode speed with Google Benchmark: every case in one run, repetitions interleaved at
// random, a summary of medians and ratios at the end. Flags on the command line override the
// defaults set here (for example --benchmark_filter=4096 or --benchmark_repetitions=15).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_cases.h"

namespace {

using vurovi::bench::Case;
using vurovi::bench::Measurement;

// Shows the runs as usual and keeps the median of each case for the summary.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    explicit MedianReporter(const std::map<std::string, double>& pixels) : pixels_(pixels) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            const std::string& name = run.run_name.function_name;
            const double seconds =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            medians.push_back(Measurement{name, seconds, pixels_.at(name)});
        }
    }

    std::vector<Measurement> medians;

  private:
    const std::map<std::string, double>& pixels_;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args{argv[0]};
    static char repetitions[] = "--benchmark_repetitions=9";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_display_aggregates_only=true";
    static char minTime[] = "--benchmark_min_time=0.05";
    for (char* flag : {repetitions, interleave, aggregates, minTime}) args.push_back(flag);
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    std::vector<std::unique_ptr<Case>> cases =
        vurovi::bench::MakeDecodeCases({{4096, 4096}, {640, 400}});
    const char* tmp = std::getenv("TMPDIR");
    for (auto& c : vurovi::bench::MakeEndToEndCases(4096, 4096, tmp != nullptr ? tmp : "/tmp")) {
        cases.push_back(std::move(c));
    }

    std::map<std::string, double> pixels;
    for (const auto& c : cases) {
        Case* run = c.get();
        pixels[run->name] = run->pixels;
        benchmark::RegisterBenchmark(run->name.c_str(), [run](benchmark::State& state) {
            for (auto _ : state) run->Run();
            state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * run->pixels));
        })->Unit(benchmark::kMillisecond);
    }

    MedianReporter reporter(pixels);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    vurovi::bench::PrintSummary(reporter.medians, stdout);
    benchmark::Shutdown();
    return 0;
}
