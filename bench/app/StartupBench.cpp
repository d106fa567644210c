// Start-up to a computed fleet overview on a large demo fleet: opening the
// sixteen tables and computing the overview, beside the time it takes merely
// to read the data files.
//
// The fleet (1000 buses, 10 years of daily readings by default; override with
// CORVANEL_BENCH_BUSES / CORVANEL_BENCH_YEARS) is generated once into
// $TMPDIR/corvanel-bench-<buses>x<years> and reused by later runs.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <QDate>
#include <QLocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BenchFleet.h"
#include "database/Udata.h"
#include "database/dbase/File.h"
#include "database/fleet/FleetOverview.h"

namespace {

const std::string& fleetDir() {
    static const std::string dir = corvanel::bench::makeFleet("");
    return dir;
}

using corvanel::bench::SilentBoxes;

void BM_ReadDataFiles(benchmark::State& state) {
    const std::string& dir = fleetDir();
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        size_t total = 0;
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount())
                total += static_cast<size_t>(in.gcount());
        }
        benchmark::DoNotOptimize(total);
        state.counters["MB"] = double(total) / 1e6;
    }
}
BENCHMARK(BM_ReadDataFiles)->Unit(benchmark::kMillisecond);

void BM_OpenTablesAndComputeOverview(benchmark::State& state) {
    const std::string& dir = fleetDir();
    SilentBoxes boxes;
    corvanel::Conversions conv(QLocale(QLocale::French, QLocale::Belgium));
    for (auto _ : state) {
        corvanel::Tdata data(dbase::Env::posix(), dir, boxes, conv);
        for (corvanel::TTable* t :
             {&data.Tanalyse, &data.Tarticle, &data.Tbus, &data.Tbusoperation, &data.Tcontrole,
              &data.Tcpville, &data.Tdetailcommande, &data.Tentretien, &data.Tfournisseur,
              &data.Theader, &data.Tkm, &data.Toperation, &data.Tproprietaire, &data.Ttypebus,
              &data.Ttypeop, &data.Ttempo})
            t->open();
        auto rows = corvanel::computeFleetOverview(data, QDate::currentDate());
        benchmark::DoNotOptimize(rows.data());
        state.counters["buses"] = double(rows.size());
    }
}
BENCHMARK(BM_OpenTablesAndComputeOverview)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
