// The main() of the benchmarks that need widgets: an offscreen QApplication
// around Google Benchmark's own main.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

namespace corvanel::bench {

inline int runWithQt(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}

}  // namespace corvanel::bench
