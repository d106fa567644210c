// A demo fleet of any size: the sixteen tables filled with plausible,
// deterministic data (Walloon and Brussels localities, bus models, forty
// operation types with their kilometre intervals and their checklists per
// model, owners, suppliers, articles, buses, one odometer reading per bus and
// day, maintenance visits with comments and operations, technical
// inspections, analyses, purchase orders with their lines and remarks).
//
// The same options give the same bytes: every choice comes from a small
// generator of our own (splitmix64), never from the standard library's
// distributions, whose results differ between library versions.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/dbase/Dates.h"
#include "database/dbase/File.h"

namespace corvanel {

struct DemoOptions {
    int buses = 25;
    int years = 2;  // of daily readings, 365 days each, ending on `today`
    uint64_t seed = 1;
    dbase::Date today = dbase::Date::today();
};

// Rows written per table, in catalogue order: (table file name, rows).
using DemoSummary = std::vector<std::pair<std::string, uint32_t>>;

// "" when the options can be honoured; otherwise why not, in French.
// Buses: 0 to 100000; years: 1 to 100; at most 100 million readings.
std::string checkDemoOptions(const DemoOptions& options);

// Creates the data set dataDir (see createTables) and fills it with the demo
// fleet, then writes the production indexes.
//
// Before: dataDir does not exist. After: the set is complete, every
// identifier field holds 1..n in file order, and the summary gives the rows
// of each table. Throws dbase::Error: Invalid for options that
// checkDemoOptions refuses or an existing dataDir (nothing is touched then),
// Io on a failing write (every file of the set and the directory it created
// are removed again). A process killed half-way leaves half a set, so callers
// that must never show one build it in a scratch directory and rename it.
DemoSummary createDemo(dbase::Env& env, const std::string& dataDir, const DemoOptions& options);

}  // namespace corvanel
