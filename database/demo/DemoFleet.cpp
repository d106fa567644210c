/*
 * Checks the options, creates the empty tables, has the generator fill them, then builds the
 * indexes once every row exists. The generator's constructor derives the period and the counts of
 * owners, suppliers and articles from the options. run() then writes each table in a fixed order
 * and reports each table's rows. Any exception after the tables exist removes the set's files, and
 * on a real file system its directory, before it is rethrown.
 */
#include "database/demo/DemoFleet.h"

#include <filesystem>
#include <system_error>

#include "database/catalogue/DataSet.h"
#include "database/catalogue/Schema.h"
#include "database/dbase/Error.h"
#include "database/demo/DemoGenerator.h"
#include "database/demo/DemoWords.h"

namespace corvanel {

namespace demo {

Generator::Generator(dbase::Env& env, std::string dataDir, const DemoOptions& o)
    : env_(env), dir_(std::move(dataDir)), opt_(o) {
    todayJdn_ = o.today.julianDay();
    // The period ends on today inclusive: two years start 729 days before today, 730 days in all.
    startJdn_ = todayJdn_ - int64_t(kDaysPerYear) * o.years + 1;
    // Counts grow with the fleet in integer steps: 100 buses give 4 + 2 = 6 owners and 6 + 1 = 7
    // suppliers.
    owners_ = 4 + o.buses / 40;
    suppliers_ = 6 + o.buses / 60;
    articles_ = count(kArticleKinds) + o.buses / 8;
}

DemoSummary Generator::run() {
    localities();
    models();
    operationTypes();
    checklists();
    owners();
    suppliers();
    articles();
    buses();
    readingsAndVisits();
    inspections();
    analyses();
    orders();
    DemoSummary summary;
    // A table that no step wrote reads as 0 from the map.
    for (const auto& t : schema()) summary.emplace_back(t.fileName, rows_[t.cursor]);
    return summary;
}

TableWriter Generator::writer(const cat::Table& t) {
    return TableWriter(env_, dir_, tableSchema(t));
}

}  // namespace demo

namespace {

constexpr int kMaxBuses = 100000;
constexpr int kMaxYears = 100;
constexpr int64_t kMaxReadings = 100000000;

void removeSet(dbase::Env& env, const std::string& dataDir) {
    for (const auto& f : dataSetFiles()) {
        try {
            env.remove(dbase::joinPath(dataDir, f));
        } catch (...) {
        }
    }
    // A memory environment has no directory to remove, and the error code keeps a failed removal
    // from throwing.
    if (dynamic_cast<dbase::MemEnv*>(&env) == nullptr) {
        std::error_code ec;
        std::filesystem::remove(dataDir, ec);
    }
}

}  // namespace

std::string checkDemoOptions(const DemoOptions& o) {
    if (o.buses < 0 || o.buses > kMaxBuses)
        return "le nombre de bus doit être compris entre 0 et " + std::to_string(kMaxBuses);
    if (o.years < 1 || o.years > kMaxYears)
        return "le nombre d'années doit être compris entre 1 et " + std::to_string(kMaxYears);
    // Multiplied in 64 bits, since 100000 buses × 100 years × 365 would overflow an int.
    if (int64_t(o.buses) * o.years * demo::kDaysPerYear > kMaxReadings)
        return "trop de relevés kilométriques (" + std::to_string(kMaxReadings) +
               " au plus, soit bus × années × 365)";
    if (!o.today.valid() || o.today.year < 1900 + kMaxYears + 1) return "date du jour invalide";
    return "";
}

DemoSummary createDemo(dbase::Env& env, const std::string& dataDir, const DemoOptions& options) {
    std::string why = checkDemoOptions(options);
    if (!why.empty()) throw dbase::Error::invalid("Flotte de démonstration : " + why);
    createTablesWithoutIndexes(env, dataDir);
    try {
        DemoSummary summary = demo::Generator(env, dataDir, options).run();
        buildIndexes(env, dataDir);
        return summary;
    } catch (...) {
        removeSet(env, dataDir);
        throw;
    }
}

}  // namespace corvanel
