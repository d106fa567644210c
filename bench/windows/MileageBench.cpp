// The first opening of the day of the mileage window on a large demo fleet
// (1000 buses, 10 years of daily readings: 3.65 million rows in the odometer
// table by default; override with CORVANEL_BENCH_BUSES / CORVANEL_BENCH_YEARS):
// the window's activation finds no reading dated that day and appends one row
// per bus through the cursor and the index, storing them all as one change,
// the grid bound to the readings following. Measured as the program runs it: every table open and
// the fleet overview computed first, as the main window does at start-up.
//
// The fleet is generated once into $TMPDIR/corvanel-bench-km-<buses>x<years>
// and reused by later runs; each run works on a fresh copy of it, each
// iteration on a new day after the last one of the fleet.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QLocale>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/support/BenchFleet.h"
#include "bench/support/QtBenchMain.h"
#include "database/Boxes.h"
#include "database/Udata.h"
#include "database/dbase/File.h"
#include "database/demo/DemoFleet.h"
#include "database/fleet/FleetOverview.h"
#include "windows/mileage/Ulistekm.h"

namespace {

using namespace corvanel;

using bench::envInt;

int buses() {
    return envInt("CORVANEL_BENCH_BUSES", 1000);
}

std::string baseDir() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/corvanel-bench-km-" + std::to_string(buses()) + "x" +
           std::to_string(envInt("CORVANEL_BENCH_YEARS", 10));
}

bool sh(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// A fresh working copy of the fleet, made once per run.
const std::string& workDir() {
    static const std::string dir = [] {
        const std::string base = baseDir();
        const std::string pristine = base + "/pristine/data";
        if (!dbase::Env::posix().exists(pristine + "/t_km.DBF")) {
            sh("rm -rf '" + base + "' && mkdir -p '" + base + "/pristine'");
            DemoOptions o;
            o.buses = buses();
            o.years = envInt("CORVANEL_BENCH_YEARS", 10);
            createDemo(dbase::Env::posix(), pristine, o);
        }
        const std::string work = base + "/work/data";
        if (!sh("rm -rf '" + base + "/work' && mkdir -p '" + base + "/work' && cp -a '" + pristine +
                "' '" + work + "'"))
            return std::string();
        return work;
    }();
    return dir;
}

// The days the iterations work on: after the fleet's last day and after
// every day an earlier iteration of this run made rows for.
QDate nextDay() {
    static QDate day = QDate::currentDate();
    day = day.addDays(1);
    return day;
}

using bench::SilentBoxes;

// The program's state when the user chooses "Encodage des km": the sixteen
// tables open, the overview computed, the mileage window bound to Dkm.
struct Morning {
    SilentBoxes boxes;
    Conversions conv{QLocale(QLocale::French, QLocale::Belgium)};
    Tdata data{dbase::Env::posix(), workDir(), boxes, conv};
    Forms forms{boxes};
    std::unique_ptr<TFlistekm> window;

    Morning() {
        forms.data = &data;
        window = std::make_unique<TFlistekm>(forms);
        window->dataReady();
        for (TTable* t : data.tables()) t->open();
        benchmark::DoNotOptimize(computeFleetOverview(data, QDate::currentDate()).size());
        // The grid has read the opened table, as it does on the event loop's
        // next turn in the program.
        window->DBGrid1->syncWithTable();
    }
    ~Morning() { window.reset(); }
};

void BM_FirstOpeningOfTheDay(benchmark::State& state) {
    if (workDir().empty()) {
        state.SkipWithError("cannot copy the fleet");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto morning = std::make_unique<Morning>();
        const QDate day = nextDay();
        morning->window->today = [day] { return day; };
        TTable& km = morning->data.Tkm;
        const int before = km.rowCount();
        state.ResumeTiming();

        morning->window->FormActivate();
        morning->window->DBGrid1->syncWithTable();

        state.PauseTiming();
        const int made = km.rowCount() - before;
        state.counters["rows"] = made;
        state.counters["table"] = before;
        if (made != buses()) state.SkipWithError("the day's rows were not all made");
        morning.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstOpeningOfTheDay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Where the first opening's time goes, part one: the search for a reading of
// the day, on tables just opened (none is found, so the whole odometer table
// is looked at, through a lookup structure built on the way).
void BM_SearchForTheDay(benchmark::State& state) {
    if (workDir().empty()) {
        state.SkipWithError("cannot copy the fleet");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto morning = std::make_unique<Morning>();
        TTable& km = morning->data.Tkm;
        const QDate day = nextDay();
        state.ResumeTiming();

        km.setIndexName(cat::km::IKM_PK);
        if (km.locate(cat::km::KM_DATE, QVariant(day)))
            state.SkipWithError("a reading of a new day was found");

        state.PauseTiming();
        morning.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SearchForTheDay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Part two: the day's rows alone, on tables where the search has already run
// once (each iteration is a new day of the same session, so nothing but the
// appends and the grid's update is left).
void BM_RowsOfANewDay(benchmark::State& state) {
    if (workDir().empty()) {
        state.SkipWithError("cannot copy the fleet");
        return;
    }
    Morning morning;
    TTable& km = morning.data.Tkm;
    km.setIndexName(cat::km::IKM_PK);
    km.locate(cat::km::KM_DATE, QVariant(QDate(1900, 1, 1)));
    for (auto _ : state) {
        const QDate day = nextDay();
        morning.window->today = [day] { return day; };
        const int before = km.rowCount();
        morning.window->FormActivate();
        morning.window->DBGrid1->syncWithTable();
        if (km.rowCount() - before != buses()) state.SkipWithError("rows missing");
    }
}
BENCHMARK(BM_RowsOfANewDay)->Unit(benchmark::kMillisecond)->UseRealTime();

// A later opening the same day: the day's rows exist, nothing is made.
void BM_LaterOpeningSameDay(benchmark::State& state) {
    if (workDir().empty()) {
        state.SkipWithError("cannot copy the fleet");
        return;
    }
    Morning morning;
    const QDate day = nextDay();
    morning.window->today = [day] { return day; };
    morning.window->FormActivate();
    const int rows = morning.data.Tkm.rowCount();
    for (auto _ : state) {
        morning.window->FormActivate();
        morning.window->DBGrid1->syncWithTable();
    }
    if (morning.data.Tkm.rowCount() != rows) state.SkipWithError("rows were made again");
}
BENCHMARK(BM_LaterOpeningSameDay)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return corvanel::bench::runWithQt(argc, argv);
}
