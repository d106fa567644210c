// Searches through the table cursors on a large demo fleet: opening the
// sixteen tables, then for every bus locating its model, its first
// inspection, its first odometer reading (in "IKM_PK" order) and its model's
// first operation link, as the fleet overview does.
//
// The fleet (1000 buses, 10 years of daily readings by default; override with
// CORVANEL_BENCH_BUSES / CORVANEL_BENCH_YEARS) is generated once into
// $TMPDIR/corvanel-bench-<buses>x<years> and reused by later runs.
#include <benchmark/benchmark.h>

#include <QDate>
#include <QLocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "database/Boxes.h"
#include "database/Udata.h"
#include "database/dbase/File.h"
#include "database/demo/DemoFleet.h"
#include "database/fleet/FleetOverview.h"

namespace {

using namespace corvanel;

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

const std::string& fleetDir() {
    static const std::string dir = [] {
        const int buses = envInt("CORVANEL_BENCH_BUSES", 1000);
        const int years = envInt("CORVANEL_BENCH_YEARS", 10);
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = std::string(tmp ? tmp : "/tmp") + "/corvanel-bench-" +
                                 std::to_string(buses) + "x" + std::to_string(years);
        const std::string data = base + "/data";
        if (!dbase::Env::posix().exists(data + "/t_km.DBF")) {
            std::system(("rm -rf '" + base + "' && mkdir -p '" + base + "'").c_str());
            DemoOptions o;
            o.buses = buses;
            o.years = years;
            createDemo(dbase::Env::posix(), data, o);
        }
        return data;
    }();
    return dir;
}

// In the order the main window opens them.
void openAll(Tdata& d) {
    for (TTable* t : {&d.Tanalyse, &d.Tarticle, &d.Tbus, &d.Tbusoperation, &d.Tcontrole,
                      &d.Tcpville, &d.Tdetailcommande, &d.Tentretien, &d.Tfournisseur, &d.Theader,
                      &d.Tkm, &d.Toperation, &d.Tproprietaire, &d.Ttypebus, &d.Ttypeop, &d.Ttempo})
        t->open();
}

void BM_OpenSixteenTables(benchmark::State& state) {
    const std::string& dir = fleetDir();
    SilentBoxes boxes;
    const Conversions conv(QLocale(QLocale::French, QLocale::Belgium));
    for (auto _ : state) {
        Tdata data(dbase::Env::posix(), dir, boxes, conv);
        openAll(data);
        benchmark::DoNotOptimize(data.Tkm.rowCount());
    }
}
BENCHMARK(BM_OpenSixteenTables)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenAndLocatePerBus(benchmark::State& state) {
    const std::string& dir = fleetDir();
    SilentBoxes boxes;
    const Conversions conv(QLocale(QLocale::French, QLocale::Belgium));
    int buses = 0, found = 0;
    for (auto _ : state) {
        Tdata data(dbase::Env::posix(), dir, boxes, conv);
        openAll(data);
        TField& busId = data.field(cat::bus::BUS_ID);
        TField& model = data.field(cat::bus::BUS_TYBUID);
        TField& km = data.field(cat::km::KM_KM);
        buses = found = 0;
        data.Tbus.first();
        while (!data.Tbus.eof()) {
            const qint64 id = busId.asInteger();
            const qint64 type = model.asInteger();
            found += data.Ttypebus.locate(cat::typebus::TYBU_ID, type);
            found += data.Tcontrole.locate(cat::controle::CONT_BUSID, id);
            if (data.Tkm.locate(cat::km::KM_BUS_ID, id)) {
                data.Tkm.setIndexName(cat::km::IKM_PK);
                benchmark::DoNotOptimize(km.asString());
                ++found;
            }
            found += data.Tbusoperation.locate(cat::busoperation::BOP_TYBUID, type);
            ++buses;
            data.Tbus.next();
        }
    }
    state.counters["buses"] = buses;
    state.counters["found"] = found;
}
BENCHMARK(BM_OpenAndLocatePerBus)->Unit(benchmark::kMillisecond)->UseRealTime();

// A bus without any reading: the search has to read the whole odometer
// table once (building the lookup structure of KM_BUS_ID).
void BM_LocateBusWithoutReadings(benchmark::State& state) {
    const std::string& dir = fleetDir();
    SilentBoxes boxes;
    const Conversions conv(QLocale(QLocale::French, QLocale::Belgium));
    for (auto _ : state) {
        state.PauseTiming();
        auto data = std::make_unique<Tdata>(dbase::Env::posix(), dir, boxes, conv);
        data->Tkm.open();
        state.ResumeTiming();
        benchmark::DoNotOptimize(data->Tkm.locate(cat::km::KM_BUS_ID, 1e9));
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LocateBusWithoutReadings)->Unit(benchmark::kMillisecond)->Iterations(3);

// The overview's newest readings of the whole fleet plus `range(0)` buses
// without any reading (added since the last mileage day): those are followed
// from day to day through "IKM_PK" (up to 32), or looked up through one pass
// over the odometer table (more). Each iteration opens the table anew.
void BM_NewestReadingsWithBusesWithoutReadings(benchmark::State& state) {
    const std::string& dir = fleetDir();
    SilentBoxes boxes;
    const Conversions conv(QLocale(QLocale::French, QLocale::Belgium));
    std::vector<qint64> buses;
    for (qint64 b = 1; b <= envInt("CORVANEL_BENCH_BUSES", 1000); ++b) buses.push_back(b);
    for (qint64 k = 0; k < state.range(0); ++k) buses.push_back(1000000 + k);
    size_t answered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto data = std::make_unique<Tdata>(dbase::Env::posix(), dir, boxes, conv);
        data->Tkm.open();
        data->Tkm.setIndexName(cat::km::IKM_PK);
        state.ResumeTiming();
        answered = newestReadings(data->Tkm, buses, conv).firstText.size();
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
    state.counters["answered"] = double(answered);
}
BENCHMARK(BM_NewestReadingsWithBusesWithoutReadings)
    ->Arg(0)
    ->Arg(1)
    ->Arg(32)
    ->Arg(33)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The mileage window's first opening of a day: the search for a reading of
// the day (none yet: the one search that reads the whole odometer table), then
// one new reading per bus, each stored by the next append. Runs on a private
// copy of the fleet, one new day per iteration.
void BM_FirstMileageEntryOfTheDay(benchmark::State& state) {
    const std::string copy = fleetDir() + "-mileage";
    std::filesystem::remove_all(copy);
    std::filesystem::copy(fleetDir(), copy);
    SilentBoxes boxes;
    const Conversions conv(QLocale(QLocale::French, QLocale::Belgium));
    QDate day = QDate::currentDate();
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        day = day.addDays(1);
        auto data = std::make_unique<Tdata>(dbase::Env::posix(), copy, boxes, conv);
        openAll(*data);
        TField& busId = data->field(QStringLiteral("TbusBUS_ID"));
        TField& kmBus = data->field(QStringLiteral("TkmKM_BUS_ID"));
        TField& kmDate = data->field(QStringLiteral("TkmKM_DATE"));
        state.ResumeTiming();
        data->Tkm.setIndexName(cat::km::IKM_PK);
        if (!data->Tkm.locate(cat::km::KM_DATE, day)) {
            rows = 0;
            data->Tbus.first();
            while (!data->Tbus.eof()) {
                data->Tkm.append();
                kmBus.setAsInteger(busId.asInteger());
                kmDate.setAsDate(day);
                data->Tbus.next();
                ++rows;
            }
            data->Tkm.post();
        }
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    std::filesystem::remove_all(copy);
}
BENCHMARK(BM_FirstMileageEntryOfTheDay)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
