// The data grid over the odometer readings of a large demo fleet (1000 buses,
// 10 years of daily readings by default, 3.65 million rows; override with
// CORVANEL_BENCH_BUSES / CORVANEL_BENCH_YEARS): opening a grid and painting
// it, jumping to any row, paging down, and a row appearing and going away
// (the model's reset), each with the visible rows painted.
//
// The fleet is generated once into $TMPDIR/corvanel-bench-grid-<buses>x<years>
// and reused by later runs; nothing here changes its files.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QKeyEvent>
#include <QLocale>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/support/BenchFleet.h"
#include "bench/support/QtBenchMain.h"
#include "controls/TDBGrid.h"
#include "database/Boxes.h"
#include "database/Udata.h"
#include "database/dbase/File.h"
#include "database/demo/DemoFleet.h"

namespace {

using namespace corvanel;

const std::string& fleetDir() {
    static const std::string dir = bench::makeFleet("grid-");
    return dir;
}

using bench::SilentBoxes;

// The data module with the readings table open (and what its rows need).
struct Fleet {
    SilentBoxes boxes;
    Conversions conv{QLocale(QLocale::French, QLocale::Belgium)};
    Tdata data{dbase::Env::posix(), fleetDir(), boxes, conv};
    Fleet() { data.Tkm.open(); }
};

std::unique_ptr<TDBGrid> shownGrid(Fleet& fleet) {
    auto grid = std::make_unique<TDBGrid>(fleet.boxes);
    grid->setDataSource(&fleet.data.Dkm);
    grid->setColumns({cat::km::KM_KM, cat::km::KM_DATE, cat::km::KM_BUS_ID});
    grid->resize(800, 600);
    grid->show();
    grid->viewport()->repaint();
    return grid;
}

void BM_GridOpenAndPaint(benchmark::State& state) {
    Fleet fleet;
    for (auto _ : state) {
        auto grid = shownGrid(fleet);
        benchmark::DoNotOptimize(grid->gridModel()->rowCount());
    }
    state.counters["rows"] = fleet.data.Tkm.rowCount();
}
BENCHMARK(BM_GridOpenAndPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GridJumpAnywhere(benchmark::State& state) {
    Fleet fleet;
    auto grid = shownGrid(fleet);
    TTable& t = fleet.data.Tkm;
    const int n = t.rowCount();
    uint64_t x = 88172645463325252ull;
    for (auto _ : state) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        t.moveTo(int(x % uint64_t(n)));
        grid->syncWithTable();
        grid->viewport()->repaint();
    }
}
BENCHMARK(BM_GridJumpAnywhere)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GridPageDown(benchmark::State& state) {
    Fleet fleet;
    auto grid = shownGrid(fleet);
    TTable& t = fleet.data.Tkm;
    for (auto _ : state) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(grid.get(), &key);
        grid->viewport()->repaint();
        if (t.currentRow() == t.rowCount() - 1) t.first();
    }
}
BENCHMARK(BM_GridPageDown)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A new row appears (append) and goes away (cancel): the row count changes
// twice, and the view is reset twice.
void BM_GridRowAppearsAndGoes(benchmark::State& state) {
    Fleet fleet;
    auto grid = shownGrid(fleet);
    TTable& t = fleet.data.Tkm;
    for (auto _ : state) {
        t.append();
        grid->syncWithTable();
        grid->viewport()->repaint();
        t.cancel();
        grid->syncWithTable();
        grid->viewport()->repaint();
    }
}
BENCHMARK(BM_GridRowAppearsAndGoes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return corvanel::bench::runWithQt(argc, argv);
}
