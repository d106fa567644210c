// The demo fleet's generator, shared by the files that write its parts:
// DemoReference.cpp (localities, models, operation types and their
// checklists, owners, suppliers, articles, the buses) and DemoHistory.cpp
// (daily readings, maintenance visits and their operations, inspections,
// analyses, purchase orders). Not for use outside the demo library.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "database/dbase/File.h"
#include "database/demo/DemoFleet.h"
#include "database/demo/TableWriter.h"

namespace corvanel::demo {

constexpr int kDaysPerYear = 365;

template <class T, size_t N>
constexpr int count(const T (&)[N]) {
    return static_cast<int>(N);
}

// splitmix64: tiny, fast and the same everywhere. Each table draws from its
// own stream so that a change in one table leaves the others as they were.
class Rng {
  public:
    Rng(uint64_t seed, uint64_t stream)
        : state_(seed * 0x9E3779B97F4A7C15ULL ^ (stream + 1) * 0xD1B54A32D192ED03ULL) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A whole number in [lo, hi]; hi - lo stays below 2^32.
    int64_t range(int64_t lo, int64_t hi) {
        uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
        return lo + static_cast<int64_t>(((next() >> 32) * span) >> 32);
    }
    int index(int n) { return static_cast<int>(range(0, n - 1)); }
    double real() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return real() < p; }
    template <class T, size_t N>
    const T& pick(const T (&a)[N]) {
        return a[index(static_cast<int>(N))];
    }

  private:
    uint64_t state_;
};

enum Stream : uint64_t {
    kSReference = 1,
    kSOwners,
    kSSuppliers,
    kSArticles,
    kSBuses,
    kSReadings,
    kSVisits,
    kSInspections,
    kSAnalyses,
    kSOrders,
};

// A bus as the history walk follows it.
struct Bus {
    int model = 0;
    int64_t km = 0;
    int dailyBase = 0;
    int64_t nextVisitKm = 0;
    std::vector<int64_t> lastDone;  // per operation type: kilometres when last done
};

// Writes the tables in an order where every reference points at rows
// already written: the reference data first, then the buses, then their
// history, each table from its own random stream.
class Generator {
  public:
    // Before: dataDir holds the empty tables; o passed checkDemoOptions and
    // outlives the generator.
    Generator(dbase::Env& env, std::string dataDir, const DemoOptions& o);

    // Fills every table; the rows written per table, in catalogue order.
    DemoSummary run();

  private:
    TableWriter writer(const cat::Table& t);

    // Reference data and the buses (DemoReference.cpp).
    void localities();
    void models();
    void operationTypes();
    void checklists();
    int locality(Rng& rng);
    std::string houseNumber(Rng& rng);
    void owners();
    void suppliers();
    void articles();
    void buses();

    // History (DemoHistory.cpp).
    void readingsAndVisits();
    void visit(TableWriter& visits, TableWriter& ops, Rng& rng, int64_t jdn, size_t b,
               bool planned);
    void inspections();
    void analyses();
    void orders();

    dbase::Env& env_;
    std::string dir_;
    const DemoOptions& opt_;
    int64_t startJdn_ = 0, todayJdn_ = 0;
    int owners_ = 0, suppliers_ = 0, articles_ = 0;
    std::vector<std::vector<int>> modelOps_;
    std::vector<Bus> bus_;
    int64_t visitCount_ = 0;
    std::map<std::string, uint32_t> rows_;
};

}  // namespace corvanel::demo
