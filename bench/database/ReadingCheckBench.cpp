// The reading check on a large demo fleet (1000 buses, 10 years of daily
// readings by default; see bench/support/BenchFleet.h), after the first
// opening of the tables (the tag order read once, as the program has done by
// the time the mileage window shows):
//   - the previous reading of each of the day's 1000 rows, as the mileage
//     grid asks for the rows it paints and for the row being typed;
//   - the doubtful readings of the last month, as "corvanel-data check-km
//     --since" lists them.
#include <benchmark/benchmark.h>

#include <QDate>
#include <QLocale>
#include <memory>

#include "bench/support/BenchFleet.h"
#include "database/Udata.h"
#include "database/fleet/ReadingCheck.h"

namespace {

using namespace corvanel;

struct OpenFleet {
    bench::SilentBoxes boxes;
    Conversions conv{QLocale(QLocale::French, QLocale::Belgium)};
    std::unique_ptr<Tdata> data;

    OpenFleet() {
        data = std::make_unique<Tdata>(dbase::Env::posix(), bench::makeFleet(""), boxes, conv);
        data->setReadOnly(true);
        data->Tbus.open();
        data->Tkm.open();
        data->Tkm.setIndexName(cat::km::IKM_PK);
    }
    TTable& km() { return data->Tkm; }
};

void BM_PreviousReadingsOfTheDaysRows(benchmark::State& state) {
    OpenFleet fleet;
    TTable& km = fleet.km();
    const TField& bus = km.fieldByName(cat::km::KM_BUS_ID);
    const TField& day = km.fieldByName(cat::km::KM_DATE);
    // The newest day's rows stand first in the readings' order.
    const QDate newest = day.valueAt(0).toDate();
    int rows = 0;
    while (rows < km.rowCount() && day.valueAt(rows).toDate() == newest) ++rows;
    benchmark::DoNotOptimize(findPreviousReading(km, bus.valueAt(0).toDouble(), newest));
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (int r = 0; r < rows; ++r)
            found += findPreviousReading(km, bus.valueAt(r).toDouble(), newest).has_value();
    }
    state.counters["rows"] = rows;
    state.counters["found"] = found;
    state.counters["table_rows"] = km.rowCount();
}
BENCHMARK(BM_PreviousReadingsOfTheDaysRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DoubtfulReadingsOfTheLastMonth(benchmark::State& state) {
    OpenFleet fleet;
    TTable& km = fleet.km();
    const QDate since = km.fieldByName(cat::km::KM_DATE).valueAt(0).toDate().addMonths(-1);
    size_t flagged = 0;
    for (auto _ : state) {
        flagged = findDoubtfulReadings(km, since).size();
        benchmark::DoNotOptimize(flagged);
    }
    state.counters["flagged"] = double(flagged);
}
BENCHMARK(BM_DoubtfulReadingsOfTheLastMonth)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
