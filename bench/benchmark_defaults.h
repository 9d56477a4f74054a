// What the Google Benchmark programs share: their default flags and a reporter that keeps the
// median of each case for the summary they print at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace vurovi::bench {

// Google Benchmark with 9 repetitions of every case in random order, aggregates only; flags
// on the command line override these. False when a flag is not known.
inline bool InitializeBenchmark(int argc, char** argv) {
    static char repetitions[] = "--benchmark_repetitions=9";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_display_aggregates_only=true";
    static char minTime[] = "--benchmark_min_time=0.05";
    static std::vector<char*> args;
    args = {argv[0], repetitions, interleave, aggregates, minTime};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

// Shows the runs as usual and keeps each case's median CPU time, in seconds, by name.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            medians[run.run_name.function_name] =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }

    std::map<std::string, double> medians;
};

}  // namespace vurovi::bench
