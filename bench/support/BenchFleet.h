// What the benchmarks share: a large demo fleet generated once and reused,
// and boxes that nobody answers.
#pragma once

#include <cstdlib>
#include <string>

#include "database/Boxes.h"
#include "database/dbase/File.h"
#include "database/demo/DemoFleet.h"

namespace corvanel::bench {

inline int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

// Buses and years of the benchmark fleet: 1000 and 10 unless
// CORVANEL_BENCH_BUSES / CORVANEL_BENCH_YEARS say otherwise.
inline int fleetBuses() {
    return envInt("CORVANEL_BENCH_BUSES", 1000);
}
inline int fleetYears() {
    return envInt("CORVANEL_BENCH_YEARS", 10);
}

// The data directory of a demo fleet generated once into
// $TMPDIR/corvanel-bench-<name><buses>x<years> and reused by later runs.
inline std::string makeFleet(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = std::string(tmp ? tmp : "/tmp") + "/corvanel-bench-" + name +
                             std::to_string(fleetBuses()) + "x" + std::to_string(fleetYears());
    const std::string data = base + "/data";
    if (!dbase::Env::posix().exists(data + "/t_km.DBF")) {
        std::system(("rm -rf '" + base + "' && mkdir -p '" + base + "'").c_str());
        DemoOptions o;
        o.buses = fleetBuses();
        o.years = fleetYears();
        createDemo(dbase::Env::posix(), data, o);
    }
    return data;
}

// Nothing asks a question while a benchmark runs.
using corvanel::SilentBoxes;

}  // namespace corvanel::bench
