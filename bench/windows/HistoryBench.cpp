// A bus's history on a large demo fleet (1000 buses, 10 years of daily
// readings by default; see bench/support/BenchFleet.h), as the user waits
// for it: the program has opened its tables and shown the overview, the user
// asks for "Historique du bus", and the window is filled (the months read
// through the readings' tag, the time line, the order lines, the chart) and
// painted.
//   - the first history of a session (the readings' file read only where the
//     tag leads: nothing of it is in memory yet but the newest days);
//   - the next ones, each for another bus, in the same session;
//   - the computation alone, first of a session;
// beside the floor of the pass the history does not make: reading the
// readings' file once.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QLocale>
#include <memory>

#include "bench/support/BenchFleet.h"
#include "bench/support/QtBenchMain.h"
#include "database/Udata.h"
#include "database/fleet/BusHistoryReport.h"
#include "database/fleet/FleetOverview.h"
#include "windows/bus/Uhistoriquebus.h"

namespace {

using namespace corvanel;

const std::string& fleetDir() {
    static const std::string dir = bench::makeFleet("");
    return dir;
}

// The program after start-up: every table open, the overview computed, the
// history window made.
struct Session {
    bench::SilentBoxes boxes;
    Conversions conv{QLocale(QLocale::French, QLocale::Belgium)};
    Tdata data{dbase::Env::posix(), fleetDir(), boxes, conv};
    Forms forms{boxes};
    std::unique_ptr<TFhistoriquebus> window;

    Session() {
        data.setReadOnly(true);
        forms.data = &data;
        for (TTable* t : data.tables()) t->open();
        benchmark::DoNotOptimize(computeFleetOverview(data, QDate::currentDate()).size());
        window = std::make_unique<TFhistoriquebus>(forms);
    }
};

// Buses spread over the fleet, a new one each time.
qint64 nextBus() {
    static qint64 k = 0;
    return 1 + (k++ * 397) % bench::fleetBuses();
}

void showAndPaint(TFhistoriquebus& w, qint64 bus) {
    w.load(bus);
    w.show();
    w.repaint();
    QApplication::processEvents();
}

void BM_FirstHistoryOfTheSession(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<Session>();
        const qint64 bus = nextBus();
        state.ResumeTiming();
        showAndPaint(*session->window, bus);
        state.PauseTiming();
        state.counters["visits"] = double(session->window->history().timeline.size());
        state.counters["order_lines"] = double(session->window->history().orders.lines.size());
        session.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstHistoryOfTheSession)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_NextHistoryOfTheSession(benchmark::State& state) {
    Session session;
    showAndPaint(*session.window, nextBus());
    for (auto _ : state) showAndPaint(*session.window, nextBus());
}
BENCHMARK(BM_NextHistoryOfTheSession)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_ComputationAloneFirstOfTheSession(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<Session>();
        const qint64 bus = nextBus();
        state.ResumeTiming();
        benchmark::DoNotOptimize(busStory(session->data, bus, QDate::currentDate()));
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ComputationAloneFirstOfTheSession)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The floor of a pass over the readings: their file read once.
void BM_ReadingsFileReadOnce(benchmark::State& state) {
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (auto _ : state) {
        QFile f(QString::fromStdString(fleetDir() + "/t_km.DBF"));
        if (!f.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read t_km.DBF");
            return;
        }
        qint64 total = 0;
        for (qint64 n; (n = f.read(buffer.data(), buffer.size())) > 0;) total += n;
        state.counters["MB"] = double(total) / 1e6;
    }
}
BENCHMARK(BM_ReadingsFileReadOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return corvanel::bench::runWithQt(argc, argv);
}
