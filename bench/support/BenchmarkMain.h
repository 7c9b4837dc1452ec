#pragma once
// The main of a benchmark that reports its peak memory (measured in forked children, before any
// thread starts) and then runs its timed rows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>

namespace bench_support {

template <typename ReportPeaks>
int RunAfterPeaks(int argc, char** argv, ReportPeaks&& reportPeaks) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        reportPeaks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_support
