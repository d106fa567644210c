// The demo fleet: deterministic for a seed, and a fleet a manager would
// recognise: identifiers 1..n, references that resolve, one reading per bus
// and day with kilometres that only grow, visits at the odometer's
// kilometres, yearly inspections, orders with their lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "database/catalogue/DataSet.h"
#include "database/catalogue/Schema.h"
#include "database/dbase/Error.h"
#include "database/dbase/MdxCheck.h"
#include "database/dbase/MdxFile.h"
#include "database/dbase/Table.h"
#include "database/demo/DemoFleet.h"
#include "tests/tools/TableReader.h"

namespace corvanel {
namespace {

using dbase::Date;
using dbase::FieldValue;
using testing::date;
using testing::number;
using testing::readTable;
using testing::TableRows;
using testing::text;

// Each test measures its window back from this day: the first day is today's Julian day minus 365
// × kYears plus one, so with kYears = 3 the window holds 1,095 days and is cut into 365-day slices
// rather than calendar years.
const Date kToday{2024, 3, 1};  // the window holds 29 February 2024

// Pins today to kToday, so the window the generator fills is the one the tests recompute from
// kToday; only the bus count, the years and the seed vary between calls.
DemoOptions options(int buses, int years, uint64_t seed) {
    DemoOptions o;
    o.buses = buses;
    o.years = years;
    o.seed = seed;
    o.today = kToday;
    return o;
}

// Reads every table of the schema back from the files under dir, keyed by its cursor name such as
// "Tbus", so the tests check what was stored rather than what the generator held.
std::map<std::string, TableRows> readAll(dbase::Env& env, const std::string& dir) {
    std::map<std::string, TableRows> all;
    for (const auto& t : schema()) all[t.cursor] = readTable(env, dir, t);
    return all;
}

// One fleet of kBuses buses over kYears years with seed 7 is generated once for the whole suite
// and read back. The tests only read it, so they may run in any order. The members are static
// because gtest's suite hooks are static.
class DemoFleet : public ::testing::Test {
  protected:
    static constexpr int kBuses = 12;
    static constexpr int kYears = 3;

    // The environment must exist before createDemo writes into it, and the tables can only be read
    // once it has returned.
    static void SetUpTestSuite() {
        env_ = new dbase::MemEnv;
        summary_ = createDemo(*env_, "data", options(kBuses, kYears, 7));
        tables_ = new std::map<std::string, TableRows>(readAll(*env_, "data"));
    }
    // The tables are deleted before the environment they were read from.
    static void TearDownTestSuite() {
        delete tables_;
        delete env_;
    }

    // at() throws for an unknown cursor instead of adding an empty table, so a mistyped name fails
    // the test.
    static const TableRows& table(const std::string& cursor) { return tables_->at(cursor); }
    // Looks the field up by name in the table's descriptors and converts its value to a number;
    // num and value both assume the field exists.
    static double num(const TableRows& t, size_t row, const char* field) {
        return number(t.rows[row][size_t(t.field(field))]);
    }
    static const FieldValue& value(const TableRows& t, size_t row, const char* field) {
        return t.rows[row][size_t(t.field(field))];
    }
    // Julian day numbers turn dates into integers, so days can be subtracted and compared
    // directly, as the window bounds need.
    static int64_t jdn(const FieldValue& v) { return date(v).julianDay(); }

    static dbase::MemEnv* env_;
    static DemoSummary summary_;
    static std::map<std::string, TableRows>* tables_;
};

dbase::MemEnv* DemoFleet::env_ = nullptr;
DemoSummary DemoFleet::summary_;
std::map<std::string, TableRows>* DemoFleet::tables_ = nullptr;

// summary_ lists each table's file name and row count in schema order; each count must match the
// rows read back.
TEST_F(DemoFleet, SummaryCountsTheRowsOfEveryTable) {
    ASSERT_EQ(summary_.size(), schema().size());
    for (size_t i = 0; i < schema().size(); ++i) {
        EXPECT_EQ(summary_[i].first, schema()[i].fileName);
        EXPECT_EQ(summary_[i].second, table(schema()[i].cursor).rows.size()) << summary_[i].first;
    }
    EXPECT_EQ(table("Tbus").rows.size(), size_t(kBuses));
    // The forty operation types do not depend on the bus count; the zero-bus test below expects
    // the same number.
    EXPECT_EQ(table("Ttypeop").rows.size(), 40u);
    EXPECT_TRUE(table("Ttempo").rows.empty());  // the checklist is rebuilt by its window
    // Reference data and history tables alike must hold at least one row.
    for (const char* t :
         {"Tcpville", "Ttypebus", "Tbusoperation", "Tproprietaire", "Tfournisseur", "Tarticle",
          "Tentretien", "Toperation", "Tcontrole", "Tanalyse", "Theader", "Tdetailcommande"})
        EXPECT_FALSE(table(t).rows.empty()) << t;
}

// Row r, counted from zero, must carry r + 1 as its identifier, so the third row holds 3. Tables
// with no identifier field are skipped. Because identifiers equal row positions, a reference that
// is in range is a reference that exists, which the next test relies on.
TEST_F(DemoFleet, IdentifiersAreOneToNInFileOrder) {
    for (const auto& t : schema()) {
        if (t.identifier.empty()) continue;
        const TableRows& rows = table(t.cursor);
        for (size_t r = 0; r < rows.rows.size(); ++r)
            ASSERT_EQ(num(rows, r, t.identifier.c_str()), double(r + 1)) << t.cursor;
    }
}

// Each reference must be null or a whole number from 1 to the target table's row count; only order
// lines may leave their bus empty.
TEST_F(DemoFleet, EveryReferenceResolves) {
    struct Ref {
        const char* table;
        const char* field;
        const char* target;
        bool mayBeEmpty;
    };
    const Ref refs[] = {
        {"Tbus", "BUS_TYBUID", "Ttypebus", false},
        {"Tbus", "BUS_PRO_ID", "Tproprietaire", false},
        {"Tbusoperation", "BOP_TYBUID", "Ttypebus", false},
        {"Tbusoperation", "BOP_TYOPID", "Ttypeop", false},
        {"Theader", "HEA_PROIDL", "Tproprietaire", false},
        {"Theader", "HEA_PROIDF", "Tproprietaire", false},
        {"Tanalyse", "ANA_BUS_ID", "Tbus", false},
        {"Tentretien", "ENT_BUS_ID", "Tbus", false},
        {"Tkm", "KM_BUS_ID", "Tbus", false},
        {"Tcontrole", "CONT_BUSID", "Tbus", false},
        {"Tdetailcommande", "DET_BUS_ID", "Tbus", true},
        {"Tdetailcommande", "DET_HEA_ID", "Theader", false},
        {"Tdetailcommande", "DET_ART_ID", "Tarticle", false},
        {"Toperation", "OP_ENT_ID", "Tentretien", false},
        {"Toperation", "OP_TYOP_ID", "Ttypeop", false},
        {"Tarticle", "ART_FOURID", "Tfournisseur", false},
        {"Tproprietaire", "PRO_CP_ID", "Tcpville", false},
        {"Tfournisseur", "FOUR_CP_ID", "Tcpville", false},
    };
    for (const Ref& ref : refs) {
        SCOPED_TRACE(std::string(ref.table) + "." + ref.field);
        const TableRows& t = table(ref.table);
        // The target's row count is also its highest valid identifier, since identifiers run 1..n.
        const double n = double(table(ref.target).rows.size());
        int empty = 0;
        for (size_t r = 0; r < t.rows.size(); ++r) {
            const FieldValue& v = value(t, r, ref.field);
            if (dbase::isNull(v)) {
                ++empty;
                continue;
            }
            double id = number(v);
            // The floor comparison rejects a fractional identifier such as 2.5, which would pass
            // the range test.
            ASSERT_TRUE(id >= 1 && id <= n && id == std::floor(id)) << id;
        }
        // A reference allowed to be empty is still range-checked whenever it is filled.
        if (!ref.mayBeEmpty) {
            EXPECT_EQ(empty, 0);
        }
    }
}

// Operation type labels must be unique, each with an interval in kilometres that is a multiple of
// 1,000 and at least 5,000, and the oil change must carry 15,000. No model may list a type twice,
// and each model's checklist must hold between 10 and 40 types.
TEST_F(DemoFleet, OperationTypesAndChecklists) {
    const TableRows& types = table("Ttypeop");
    std::set<std::string> labels;
    bool oilChange = false;
    for (size_t r = 0; r < types.rows.size(); ++r) {
        const std::string& label = text(value(types, r, "TYOP_LIB"));
        const double km = num(types, r, "TYOP_KIL");
        EXPECT_TRUE(labels.insert(label).second) << label;
        EXPECT_GE(km, 5000) << label;
        EXPECT_EQ(std::fmod(km, 1000), 0) << label;
        // Labels are unique in a passing table, so this assignment happens at most once.
        if (label == "Vidange moteur") oilChange = km == 15000;
    }
    EXPECT_TRUE(oilChange);

    const TableRows& links = table("Tbusoperation");
    std::set<std::pair<double, double>> pairs;
    std::map<double, int> perModel;
    for (size_t r = 0; r < links.rows.size(); ++r) {
        auto p = std::make_pair(num(links, r, "BOP_TYBUID"), num(links, r, "BOP_TYOPID"));
        EXPECT_TRUE(pairs.insert(p).second);
        ++perModel[p.first];
    }
    // perModel only has keys for models that appear. With model references in range (checked in
    // EveryReferenceResolves), equal sizes mean each model has a list.
    EXPECT_EQ(perModel.size(), table("Ttypebus").rows.size());  // every model has its list
    for (const auto& [model, n] : perModel) {
        EXPECT_GE(n, 10) << model;
        EXPECT_LE(n, 40) << model;
    }
}

// In file order, each bus's readings must fall inside the window, each on a strictly later day
// than the bus's previous reading. Filled kilometres must be whole and strictly growing, and each
// must be stored byte for byte as formatNumeric writes it.
TEST_F(DemoFleet, ReadingsOnePerBusAndDayWithGrowingKilometres) {
    const TableRows& km = table("Tkm");
    const int64_t today = kToday.julianDay();
    const int64_t first = today - 365 * kYears + 1;
    std::map<double, int64_t> lastDay;
    std::map<double, double> lastKm;
    int empty = 0;
    const int kmField = km.field("KM_KM");
    const auto& kmDesc = km.fields[size_t(kmField)];
    for (size_t r = 0; r < km.rows.size(); ++r) {
        const double bus = num(km, r, "KM_BUS_ID");
        const int64_t day = jdn(value(km, r, "KM_DATE"));
        ASSERT_GE(day, first);
        ASSERT_LE(day, today);
        auto it = lastDay.find(bus);
        if (it != lastDay.end()) {
            // Requiring a strictly later day rules out two readings on one day and also requires
            // each bus's readings to appear in day order within the file.
            ASSERT_GT(day, it->second) << "two readings a day, bus " << bus;
        }
        // Updated before the null check, so a row without kilometres still counts for the
        // one-reading-a-day rule.
        lastDay[bus] = day;
        const FieldValue& v = km.rows[r][size_t(kmField)];
        if (dbase::isNull(v)) {
            ++empty;
            continue;
        }
        // Stored as the codec writes numbers.
        std::string stored(km.raw[r].begin() + kmDesc.offset,
                           km.raw[r].begin() + kmDesc.offset + kmDesc.length);
        // Compares the raw bytes at the field's offset and length within the record with the
        // codec's own formatting for that width and number of decimals, so padding and layout must
        // match, not just the decoded value.
        ASSERT_EQ(stored, dbase::formatNumeric(number(v), kmDesc.length, kmDesc.decimals));
        ASSERT_EQ(number(v), std::floor(number(v)));
        // Kilometres are compared only between readings that have them; an empty row between two
        // readings does not reset the bus.
        if (lastKm.count(bus)) {
            ASSERT_GT(number(v), lastKm[bus]) << "bus " << bus;
        }
        lastKm[bus] = number(v);
    }
    // With 12 buses over 3 years there are 13,140 bus-days. The rows must number between 12,877
    // (98 %) and 13,139. Rows without kilometres must number between 1 and 261, below 13,140 / 50
    // = 262.
    const size_t busDays = size_t(kBuses) * 365 * kYears;
    EXPECT_LT(km.rows.size(), busDays);  // a few days have no row
    EXPECT_GT(km.rows.size(), busDays * 98 / 100);
    EXPECT_GT(empty, 0);  // and a few a row without kilometres
    EXPECT_LT(empty, int(busDays / 50));
    // Each bus has at least one reading.
    EXPECT_EQ(lastDay.size(), size_t(kBuses));
    int readToday = 0;
    for (const auto& [bus, day] : lastDay) readToday += day == today;
    // At least 10 of the 12 buses must have their last reading on today itself.
    EXPECT_GE(readToday, kBuses - 2);
}

// A visit's kilometres must equal the bus's reading of that day when one exists, and that must
// hold for more than 90 % of visits. Each bus needs two or more visits in each 365-day slice. Most
// visits carry a comment, and at least one comment spans several memo blocks. Each visit has 1 to
// 4 distinct operation types from its bus model's checklist.
TEST_F(DemoFleet, VisitsAtTheOdometerKilometresWithOneToFourOperations) {
    const TableRows& km = table("Tkm");
    std::map<std::pair<double, int64_t>, double> reading;  // (bus, day) -> km
    for (size_t r = 0; r < km.rows.size(); ++r) {
        const FieldValue& v = value(km, r, "KM_KM");
        // Only readings with kilometres go in, so a visit on a day whose row is empty counts as
        // unmatched.
        if (!dbase::isNull(v))
            reading[{num(km, r, "KM_BUS_ID"), jdn(value(km, r, "KM_DATE"))}] = number(v);
    }
    const TableRows& visits = table("Tentretien");
    const int64_t first = kToday.julianDay() - 365 * kYears + 1;
    std::map<std::pair<double, int64_t>, int> perBusYear;
    int withText = 0, multiBlock = 0, matched = 0;
    int64_t previousDay = 0;
    for (size_t r = 0; r < visits.rows.size(); ++r) {
        const double bus = num(visits, r, "ENT_BUS_ID");
        const int64_t day = jdn(value(visits, r, "ENT_DATE"));
        // previousDay starts at 0, below any Julian day, so the first visit always passes.
        EXPECT_GE(day, previousDay);  // identifiers follow the dates
        previousDay = day;
        // Slice index from the window's first day: a day 400 days in gives 400 / 365 = 1, and with
        // three years the indexes run 0 to 2.
        ++perBusYear[{bus, (day - first) / 365}];
        auto it = reading.find({bus, day});
        if (it != reading.end()) {
            EXPECT_EQ(num(visits, r, "ENT_KMREEL"), it->second) << "visit " << r + 1;
            ++matched;
        }
        const FieldValue& memo = value(visits, r, "ENT_COM");
        if (!dbase::isNull(memo)) {
            ++withText;
            multiBlock += text(memo).size() > 700;  // more than one 512-byte block
        }
    }
    EXPECT_GT(matched, int(visits.rows.size()) * 9 / 10);
    // 36 keys for 12 buses and 3 slices means every bus has a visit in every slice.
    EXPECT_EQ(perBusYear.size(), size_t(kBuses * kYears));  // every bus, every year
    for (const auto& [key, n] : perBusYear) EXPECT_GE(n, 2) << "bus " << key.first;
    EXPECT_GT(withText, int(visits.rows.size()) * 8 / 10);
    EXPECT_GT(multiBlock, 0);

    // Operations: 1 to 4 distinct types per visit, from the bus model's list.
    std::set<std::pair<double, double>> checklist;
    const TableRows& links = table("Tbusoperation");
    for (size_t r = 0; r < links.rows.size(); ++r)
        checklist.insert({num(links, r, "BOP_TYBUID"), num(links, r, "BOP_TYOPID")});
    const TableRows& buses = table("Tbus");
    const TableRows& ops = table("Toperation");
    std::map<double, std::set<double>> perVisit;
    size_t rows = 0;
    for (size_t r = 0; r < ops.rows.size(); ++r, ++rows) {
        const double visit = num(ops, r, "OP_ENT_ID");
        const double type = num(ops, r, "OP_TYOP_ID");
        EXPECT_TRUE(perVisit[visit].insert(type).second) << "visit " << visit;
        // Identifiers are row positions plus one, so subtracting one reaches the visit's row and
        // then its bus's row.
        const double bus = num(visits, size_t(visit) - 1, "ENT_BUS_ID");
        const double model = num(buses, size_t(bus) - 1, "BUS_TYBUID");
        EXPECT_TRUE(checklist.count({model, type})) << "visit " << visit;
    }
    // As every visit identifier is in range, equal sizes mean each visit has at least one
    // operation.
    EXPECT_EQ(perVisit.size(), visits.rows.size());
    for (const auto& [visit, types] : perVisit) {
        EXPECT_GE(types.size(), 1u);
        EXPECT_LE(types.size(), 4u);
    }
}

// Each inspection's limit must be a year after the day it was done, on the same month and day,
// except that 29 February gives 28 February. Each inspection must record a result. Each bus must
// have exactly one inspection per 365-day slice, 36 in all.
TEST_F(DemoFleet, OneInspectionPerBusAndYearValidForAYear) {
    const TableRows& c = table("Tcontrole");
    const int64_t first = kToday.julianDay() - 365 * kYears + 1;
    std::map<double, std::set<int64_t>> years;
    for (size_t r = 0; r < c.rows.size(); ++r) {
        const Date done = date(value(c, r, "CONT_DTRE"));
        const Date limit = date(value(c, r, "CONT_DTLI"));
        EXPECT_EQ(limit.year, done.year + 1);
        EXPECT_EQ(limit.month, done.month);
        // For instance, an inspection done on 2024-02-29, which the window holds, must have
        // 2025-02-28 as its limit.
        EXPECT_EQ(limit.day, done.month == 2 && done.day == 29 ? 28 : done.day);
        EXPECT_FALSE(text(value(c, r, "CONT_RESU")).empty());
        // Same slice arithmetic as for the visits; a second inspection of a bus in one slice makes
        // the insert fail.
        const int64_t year = (done.julianDay() - first) / 365;
        EXPECT_TRUE(years[num(c, r, "CONT_BUSID")].insert(year).second);
    }
    EXPECT_EQ(c.rows.size(), size_t(kBuses * kYears));
    EXPECT_EQ(years.size(), size_t(kBuses));
}

// An analysis has a return date exactly when it has a result, and that date comes after sending
// and no later than today. Each order has one to five lines with positive quantities, order
// numbers are unique and some orders carry a remark. Postal codes are four digits, and some
// accented locality names must be present.
TEST_F(DemoFleet, AnalysesOrdersAndLocalities) {
    const TableRows& a = table("Tanalyse");
    for (size_t r = 0; r < a.rows.size(); ++r) {
        const FieldValue& back = value(a, r, "ANA_DATERE");
        EXPECT_EQ(dbase::isNull(back), dbase::isNull(value(a, r, "ANA_RESULT")));
        if (!dbase::isNull(back)) {
            EXPECT_GT(jdn(back), jdn(value(a, r, "ANA_DATEEN")));
            EXPECT_LE(jdn(back), kToday.julianDay());
        }
    }

    const TableRows& headers = table("Theader");
    const TableRows& lines = table("Tdetailcommande");
    std::map<double, int> linesPerOrder;
    for (size_t r = 0; r < lines.rows.size(); ++r) {
        ++linesPerOrder[num(lines, r, "DET_HEA_ID")];
        EXPECT_GT(num(lines, r, "DET_QTT"), 0);
    }
    // Lines are counted per referenced order, so equal sizes, with order references in range, mean
    // every order has at least one line.
    EXPECT_EQ(linesPerOrder.size(), headers.rows.size());
    for (const auto& [order, n] : linesPerOrder) EXPECT_LE(n, 5) << order;
    std::set<double> numbers;
    int remarks = 0;
    for (size_t r = 0; r < headers.rows.size(); ++r) {
        EXPECT_TRUE(numbers.insert(num(headers, r, "HEA_NUM")).second);
        remarks += !dbase::isNull(value(headers, r, "HEA_REM"));
    }
    EXPECT_GT(remarks, 0);

    const TableRows& cp = table("Tcpville");
    std::set<std::string> places;
    for (size_t r = 0; r < cp.rows.size(); ++r) {
        const std::string& code = text(value(cp, r, "CP_NUM"));
        EXPECT_EQ(code.size(), 4u);
        EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
        places.insert(text(value(cp, r, "CP_LOC")));
    }
    // Names with accented letters must come back equal to these literals after being stored and
    // read.
    for (const char* place : {"Liège", "Namur", "Châtelet", "Écaussinnes"})
        EXPECT_TRUE(places.count(place)) << place;
}

// Every table opens with its production index, whose tag gives the order
// the program relies on: identifiers ascending, readings newest day first.
TEST_F(DemoFleet, IndexesAreSoundAndOrderTheTables) {
    // For each table, checkProductionIndex compares the index file with the records and must
    // report no problem and one entry per record. The table must then expose exactly its schema
    // tag, with as many keys as records.
    for (const auto& t : schema()) {
        SCOPED_TRACE(t.fileName);
        const std::string path = "data/" + t.fileName;
        auto dbf = dbase::DbfTable::open(*env_, path, dbase::Access::ReadOnly);
        auto mdx = dbase::MdxFile::open(*env_, "data/" + t.mdxFileName(), dbase::Access::ReadOnly);
        const dbase::IndexCheck check = dbase::checkProductionIndex(*dbf, *mdx);
        EXPECT_TRUE(check.problems.empty())
            << (check.problems.empty() ? "" : check.problems.front());
        EXPECT_EQ(check.entries, dbf->recordCount());

        auto table = dbase::Table::open(*env_, path, dbase::Access::ReadOnly);
        EXPECT_EQ(table->tagNames(), std::vector<std::string>{t.tag.name});
        const dbase::Tag* tag = table->tag(t.tag.name);
        ASSERT_NE(tag, nullptr);
        ASSERT_EQ(tag->size(), table->recordCount());
        if (!t.identifier.empty()) {  // identifiers are 1..n in file order
            // Tag positions count from 0 and record numbers from 1, so position pos must lead to
            // record pos + 1.
            for (uint32_t pos = 0; pos < tag->size(); ++pos) ASSERT_EQ(tag->recnoAt(pos), pos + 1);
        }
    }

    // The readings' tag orders entries by day, newest first, and within a day by bus ascending.
    // The order is strict, so no day and bus pair occurs twice.
    auto km = dbase::Table::open(*env_, "data/t_km.DBF", dbase::Access::ReadOnly);
    const dbase::Tag* tag = km->tag("ikm_pk");
    ASSERT_NE(tag, nullptr);
    const int fDate = km->dbf().fieldIndex("KM_DATE");
    const int fBus = km->dbf().fieldIndex("KM_BUS_ID");
    // previous starts at INT64_MAX, so the first key always passes; that first key must be today.
    std::pair<int64_t, double> previous{INT64_MAX, 0};
    for (uint32_t pos = 0; pos < tag->size(); ++pos) {
        const uint32_t rec = tag->recnoAt(pos);
        std::pair<int64_t, double> key{jdn(km->get(rec, fDate)), number(km->get(rec, fBus))};
        if (pos == 0) {
            EXPECT_EQ(key.first, kToday.julianDay());
        }
        ASSERT_TRUE(key.first < previous.first ||
                    (key.first == previous.first && key.second > previous.second))
            << "position " << pos;
        previous = key;
    }
}

// Two fleets from seed 42 must be byte-identical past each table header's update date, memo files
// included. Seed 43 must change the readings, the buses and the visits' memo file.
TEST(DemoFleetDeterminism, SameSeedSameFilesOtherSeedOtherFleet) {
    auto make = [](uint64_t seed) {
        auto env = std::make_unique<dbase::MemEnv>();
        createDemo(*env, "data", options(3, 1, seed));
        return env;
    };
    auto a = make(42), b = make(42), c = make(43);
    for (const auto& t : schema()) {
        SCOPED_TRACE(t.fileName);
        // Past the header's date of last update, which is the day of writing.
        auto body = [&](dbase::MemEnv& env, const std::string& file) {
            auto& bytes = env.bytes("data/" + file);
            // Offset 4 skips the version byte and the three date bytes at the start of the dBase
            // header.
            return std::vector<uint8_t>(bytes.begin() + 4, bytes.end());
        };
        EXPECT_EQ(body(*a, t.fileName), body(*b, t.fileName));
        if (t.hasMemo()) {
            EXPECT_EQ(a->bytes("data/" + t.memoFileName()), b->bytes("data/" + t.memoFileName()));
        }
    }
    for (const char* file : {"t_km.DBF", "t_bus.DBF", "t_entretien.DBT"})
        EXPECT_NE(a->bytes(std::string("data/") + file), c->bytes(std::string("data/") + file))
            << file;
}

TEST(DemoFleetOptions, RefusesWhatCannotBeHonoured) {
    struct Case {
        int buses, years;
        bool ok;
    };
    const Case cases[] =
        {
            {0, 1, true},       {1, 1, true},       {1000, 10, true}, {100000, 2, true},
            {-1, 1, false},     {100001, 1, false}, {10, 0, false},   {10, 101, false},
            {100000, 3, false},  // more than 100 million readings
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.buses) + " bus, " + std::to_string(c.years) + " ans");
        const std::string why = checkDemoOptions(options(c.buses, c.years, 1));
        EXPECT_EQ(why.empty(), c.ok) << why;
        if (!c.ok) {
            dbase::MemEnv env;
            EXPECT_THROW(createDemo(env, "data", options(c.buses, c.years, 1)), dbase::Error);
            EXPECT_FALSE(env.exists("data/t_bus.DBF"));
        }
    }
}

// With no bus, the bus, readings and visits tables are empty, but the 40 operation types and the
// orders are still written, and every order line leaves its bus empty.
TEST(DemoFleetSize, NoBusStillGivesReferenceDataAndOrders) {
    dbase::MemEnv env;
    createDemo(env, "data", options(0, 1, 5));
    auto all = readAll(env, "data");
    EXPECT_TRUE(all["Tbus"].rows.empty());
    EXPECT_TRUE(all["Tkm"].rows.empty());
    EXPECT_TRUE(all["Tentretien"].rows.empty());
    EXPECT_EQ(all["Ttypeop"].rows.size(), 40u);
    EXPECT_FALSE(all["Theader"].rows.empty());
    const TableRows& lines = all["Tdetailcommande"];
    for (size_t r = 0; r < lines.rows.size(); ++r)
        EXPECT_TRUE(dbase::isNull(lines.rows[r][size_t(lines.field("DET_BUS_ID"))]));
}

// A write failing at any point leaves no file of the set behind.
TEST(DemoFleetFailure, AFailedWriteLeavesNothing) {
    // Each run uses a fresh environment whose writes fail after 0, 5, 10… writes. A failed run
    // must raise an Io error and leave none of the data set's files. The loop stops at the first
    // run that completes and is capped below 100,000 writes.
    long writes = 0;
    for (;; writes += 5) {
        SCOPED_TRACE(writes);
        dbase::MemEnv env;
        env.failWritesAfter(writes);
        try {
            createDemo(env, "data", options(4, 1, 1));
            break;
        } catch (const dbase::Error& e) {
            EXPECT_EQ(e.kind(), dbase::Error::Kind::Io);
        }
        for (const auto& f : dataSetFiles()) EXPECT_FALSE(env.exists("data/" + f)) << f;
        ASSERT_LT(writes, 100000);
    }
    // More than 30 writes before success means at least seven runs, at 0 through 30, failed
    // partway through.
    EXPECT_GT(writes, 30);  // failures were met while the tables were being filled
}

}  // namespace
}  // namespace corvanel
