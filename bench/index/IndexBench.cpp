// Index speed on a large odometer table: storing one reading with its index
// kept current, reading the whole table in index order, seeking a key; and
// opening the sixteen tables of a demo fleet with a first positional access.
//
// The data is generated once into $TMPDIR/corvanel-bench-index (3.65 million
// readings: 1000 buses, 3650 days; override with CORVANEL_BENCH_BUSES and
// CORVANEL_BENCH_DAYS) and copied for the benchmarks that write.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "database/catalogue/Schema.h"
#include "database/dbase/Dates.h"
#include "database/dbase/DbfTable.h"
#include "database/dbase/Journal.h"
#include "database/dbase/Table.h"
#include "database/demo/DemoFleet.h"

namespace {

namespace fs = std::filesystem;
using namespace dbase;

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

const int kBuses = envInt("CORVANEL_BENCH_BUSES", 1000);
const int kDays = envInt("CORVANEL_BENCH_DAYS", 3650);
const Date kFirstDay{2017, 1, 1};
const char* const kKmKey = "STR(99999999-VAL(DTOS(KM_DATE)),8)+STR(KM_BUS_ID,11)";

std::string baseDir() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/corvanel-bench-index-" + std::to_string(kBuses) +
           "x" + std::to_string(kDays);
}

// The odometer table, written as the data tool writes it (day by day, buses
// in order), with its index; a second copy also carries a tag on the bus.
const std::string& kmTable() {
    static const std::string path = [] {
        const std::string dir = baseDir();
        const std::string p = dir + "/t_km.DBF";
        if (fs::exists(dir + "/done")) return p;
        fs::remove_all(dir);
        fs::create_directories(dir);
        Env& env = Env::posix();
        auto t = DbfTable::create(
            env, p, {{"KM_KM", 'N', 19, 4}, {"KM_DATE", 'D', 8, 0}, {"KM_BUS_ID", 'N', 11, 0}});
        std::vector<uint8_t> batch;
        const size_t rl = t->recordLength();
        for (int d = 0; d < kDays; ++d) {
            batch.clear();
            for (int b = 1; b <= kBuses; ++b) {
                std::vector<uint8_t> r = t->blankRecord();
                t->encode(r, 0, double(b * 100000 + d * 180));
                t->encode(r, 1, kFirstDay.addDays(d));
                t->encode(r, 2, double(b));
                batch.insert(batch.end(), r.begin(), r.end());
            }
            t->appendRecords(batch.data(), uint32_t(batch.size() / rl));
        }
        t.reset();
        buildProductionIndex(env, p, {{"IKM_PK", kKmKey}});
        fs::create_directories(dir + "/seek");
        fs::copy_file(p, dir + "/seek/t_km.DBF");
        buildProductionIndex(env, dir + "/seek/t_km.DBF",
                             {{"IKM_PK", kKmKey}, {"IKM_BUS", "KM_BUS_ID"}});
        std::ofstream(dir + "/done") << "ok\n";
        return p;
    }();
    return path;
}

// A fresh copy of the odometer table and its index, for benchmarks that write.
std::string workCopy() {
    const std::string src = kmTable();
    const std::string dir = baseDir() + "/work";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* f : {"t_km.DBF", "t_km.MDX"})
        fs::copy_file(fs::path(src).parent_path() / f, fs::path(dir) / f);
    return dir + "/t_km.DBF";
}

RecordImage reading(const Table& t, double km, Date day, int bus) {
    RecordImage img = t.blank();
    t.set(img, 0, km);
    t.set(img, 1, day);
    t.set(img, 2, double(bus));
    return img;
}

// Appending one reading of the next day, bus after bus: the index file's
// tree gets the new key near its first leaf (newest day first), and the
// order of live records shown by a grid gets it too.
void BM_StoreOneReading(benchmark::State& state) {
    const bool gridOpen = state.range(0) != 0;
    std::string path = workCopy();
    auto t = Table::open(Env::posix(), path, Access::ReadWrite);
    const Tag* tag = t->tag("IKM_PK");
    if (gridOpen) tag->recnoAt(0);  // the order of live records in memory
    int64_t n = 0;
    for (auto _ : state) {
        int bus = int(n % kBuses) + 1;
        Date day = kFirstDay.addDays(kDays + n / kBuses);
        t->append(reading(*t, 1.0, day, bus));
        ++n;
    }
    if (gridOpen && tag->recnoAt(0) != t->recordCount() - uint32_t((n - 1) % kBuses))
        state.SkipWithError("the new reading is not where the order puts it");
    state.SetItemsProcessed(state.iterations());
    state.counters["rows"] = double(t->recordCount());
}
BENCHMARK(BM_StoreOneReading)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same through the data folder's rollback journal, as the program
// stores: range 0 flushes nothing (the order of the writes only), range 1
// is the program's policy, safe against power loss (the journal flushed with
// its folder before the files are written, the files flushed before it is
// removed).
void BM_StoreOneReadingJournaled(benchmark::State& state) {
    const Flush flush = state.range(0) != 0 ? Flush::Safe : Flush::None;
    std::string path = workCopy();
    JournalEnv env(Env::posix(), dirName(path), flush);
    auto t = Table::open(env, path, Access::ReadWrite);
    t->tag("IKM_PK")->recnoAt(0);
    int64_t n = 0;
    for (auto _ : state) {
        t->append(reading(*t, 1.0, kFirstDay.addDays(kDays + n / kBuses), int(n % kBuses) + 1));
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["rows"] = double(t->recordCount());
}
BENCHMARK(BM_StoreOneReadingJournaled)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Rewriting one reading: its kilometres (no key change) or its day (the
// index entry moves).
void BM_UpdateReading(benchmark::State& state) {
    const bool moveDay = state.range(0) != 0;
    std::string path = workCopy();
    auto t = Table::open(Env::posix(), path, Access::ReadWrite);
    t->tag("IKM_PK")->recnoAt(0);
    uint64_t x = 12345;
    for (auto _ : state) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        uint32_t r = 1 + uint32_t((x >> 33) % t->recordCount());
        RecordImage img = t->image(r);
        t->set(img, 0, double(x % 1000000));
        if (moveDay) t->set(img, 1, kFirstDay.addDays(int64_t((x >> 20) % uint64_t(kDays))));
        t->update(r, img);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateReading)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every live record in index order, with its kilometres decoded.
void BM_FullOrderedScan(benchmark::State& state) {
    auto t = Table::open(Env::posix(), kmTable(), Access::ReadOnly);
    const Tag* tag = t->tag("IKM_PK");
    tag->recnoAt(0);
    for (auto _ : state) {
        double sum = 0;
        for (uint32_t p = 0, n = tag->size(); p < n; ++p) {
            FieldValue v = t->get(tag->recnoAt(p), 0);
            if (auto* d = std::get_if<double>(&v)) sum += *d;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * tag->size());
}
BENCHMARK(BM_FullOrderedScan)->Unit(benchmark::kMillisecond);

// The first positional access on the freshly opened table: the order of
// live records loaded from the index file. (Its memory is best measured in a
// process of its own: about 105 MB for 3.65 million readings.)
void BM_OpenAndLoadOrder(benchmark::State& state) {
    for (auto _ : state) {
        auto t = Table::open(Env::posix(), kmTable(), Access::ReadOnly);
        benchmark::DoNotOptimize(t->tag("IKM_PK")->recnoAt(0));
    }
}
BENCHMARK(BM_OpenAndLoadOrder)->Unit(benchmark::kMillisecond)->Iterations(3);

// A key seek on a tag of one numeric field over the whole table: the first
// reading of a bus in the order of live records.
void BM_KeySeek(benchmark::State& state) {
    auto t = Table::open(Env::posix(), baseDir() + "/seek/t_km.DBF", Access::ReadOnly);
    const Tag* tag = t->tag("IKM_BUS");
    tag->recnoAt(0);
    uint64_t x = 1;
    for (auto _ : state) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        double bus = double(1 + (x >> 33) % uint64_t(kBuses));
        benchmark::DoNotOptimize(tag->recnoAt(tag->lowerBound(FieldValue(bus))));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeySeek)->Unit(benchmark::kMicrosecond);

// Opening the sixteen tables of a 1000-bus, 10-year demo fleet, each on its
// tag, with the first row of each asked for (as grids and the overview do).
void BM_OpenFleetFirstAccess(benchmark::State& state) {
    static const std::string data = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp ? tmp : "/tmp") + "/corvanel-bench-index-fleet";
        if (!fs::exists(dir + "/done")) {
            fs::remove_all(dir);
            fs::create_directories(dir);
            corvanel::DemoOptions o;
            o.buses = 1000;
            o.years = 10;
            corvanel::createDemo(Env::posix(), dir + "/data", o);
            std::ofstream(dir + "/done") << "ok\n";
        }
        return dir + "/data";
    }();
    for (auto _ : state) {
        std::vector<std::unique_ptr<Table>> tables;
        for (const auto& s : corvanel::schema()) {
            std::string name = Env::posix().findNoCase(data, s.fileName);
            tables.push_back(Table::open(Env::posix(), data + "/" + name, Access::ReadWrite));
            const Tag* tag = tables.back()->tag(s.tag.name);
            if (tag->size() > 0) benchmark::DoNotOptimize(tag->recnoAt(0));
        }
    }
}
BENCHMARK(BM_OpenFleetFirstAccess)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
