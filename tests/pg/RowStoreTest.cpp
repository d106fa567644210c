// The row store's contract, held by both stores on the same data: the
// folder (its dBase files) and the database it was exported to. Each case
// runs on both and compares what they answer; the fleet overview computed
// through either store prints what the data tool prints on the folder.
#include <gtest/gtest.h>

#include <QDate>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "database/cursor/Conversions.h"
#include "database/dbase/Journal.h"
#include "database/demo/DemoFleet.h"
#include "database/fleet/DueList.h"
#include "database/fleet/FleetOverview.h"
#include "database/pg/Connection.h"
#include "database/pg/FolderExport.h"
#include "database/pg/ServerStore.h"
#include "database/store/FolderStore.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

const TableSchema& table(const char* cursor) {
    return *findTable(cursor);
}

std::string text(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
    if (const auto* d = std::get_if<dbase::Date>(&v)) return d->toDbf();
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "T" : "F";
    return "∅";
}
std::string text(const Row& r) {
    std::string out;
    for (const Value& v : r.values) out += text(v) + "|";
    return out;
}

// A demo fleet in a folder and the same fleet exported to a database; a
// bus without any reading added to both.
class BothStores : public ::testing::Test {
  protected:
    void SetUp() override {
        DemoOptions o;
        o.buses = 8;
        o.years = 1;
        createDemo(dbase::Env::posix(), dir_ + "/data", o);
        server_ = std::make_unique<pg::Connection>(db_.conninfo());
        pg::exportFolder(dbase::Env::posix(), dir_ + "/data", *server_, false);
        journal_ = std::make_unique<dbase::JournalEnv>(dbase::Env::posix(), dir_ + "/data");
        folder_ =
            std::make_unique<FolderStore>(*journal_, dir_ + "/data", dbase::Access::ReadWrite);
        serverStore_ = std::make_unique<pg::ServerStore>(*server_);
    }
    void TearDown() override {
        folder_.reset();
        journal_.reset();
    }
    std::vector<std::pair<const char*, RowStore*>> stores() {
        return {{"dossier", folder_.get()}, {"serveur", serverStore_.get()}};
    }

    test::TestDatabase db_;
    test::TempDir tmp_{"store"};
    const std::string dir_ = tmp_.path().string();
    std::unique_ptr<pg::Connection> server_;
    std::unique_ptr<dbase::JournalEnv> journal_;
    std::unique_ptr<FolderStore> folder_;
    std::unique_ptr<pg::ServerStore> serverStore_;
};

TEST_F(BothStores, ReadTheSameRowsTheSameWay) {
    struct Answers {
        std::vector<std::string> top, ofBus, scanned, operations;
        std::string sought, ofToday, byId;
        size_t scannedCount = 0;
    };
    std::vector<Answers> answers;
    for (auto [name, store] : stores()) {
        SCOPED_TRACE(name);
        Answers a;
        // The top of the readings' order: newest day first, then bus.
        auto order = store->order(table("Tkm"), "ikm_pk", {"KM_DATE", "KM_BUS_ID", "KM_KM"});
        Row r;
        for (int k = 0; k < 20 && order->next(r); ++k) a.top.push_back(text(r));
        // One bus's readings in that order, stopped after five.
        store->forEachWhere(table("Tkm"), "IKM_PK", "KM_BUS_ID", 3.0, {"KM_DATE", "KM_KM"},
                            [&](const Row& row) {
                                a.ofBus.push_back(text(row));
                                return a.ofBus.size() < 5;
                            });
        // A bus by its identifier; a day on the readings' leading part.
        if (auto s = store->seek(table("Tbus"), "IBUS_PK", 5.0, {"BUS_ID", "BUS_NUMPL"}))
            a.sought = text(*s);
        EXPECT_FALSE(store->seek(table("Tkm"), "IKM_PK", dbase::Date{1990, 1, 1}, {"KM_KM"}));
        if (auto d = store->seek(table("Tkm"), "IKM_PK", dbase::Date::today(), {"KM_BUS_ID"}))
            a.ofToday = text(*d);
        // A row by its id (the identifier on the server, the record in the
        // folder: the demo's identifiers are their records' numbers).
        if (auto b = store->row(table("Tbus"), 2, {"BUS_ID", "BUS_NUMID", "BUS_DTMES"}))
            a.byId = text(*b);
        EXPECT_FALSE(store->row(table("Tbus"), 999, {"BUS_ID"}));
        // A whole table, memos included, each row with its id.
        const std::vector<std::string> visit{"ENT_ID", "ENT_COM", "ENT_KMREEL", "ENT_DATE"};
        store->scan(table("Tentretien"), visit, [&](const Row& row) {
            a.scanned.push_back(std::to_string(row.id) + "#" + text(row));
        });
        std::sort(a.scanned.begin(), a.scanned.end());
        // The same values without the ids; a table without identifier.
        std::vector<std::string> values, ofScan;
        store->scanValues(table("Tentretien"), visit,
                          [&](const Row& row) { values.push_back(text(row)); });
        for (const std::string& line : a.scanned) ofScan.push_back(line.substr(line.find('#') + 1));
        std::sort(values.begin(), values.end());
        std::sort(ofScan.begin(), ofScan.end());
        EXPECT_EQ(values, ofScan);
        store->scanValues(table("Toperation"), {"OP_TYOP_ID", "OP_ENT_ID", "OP_TYOP_ID"},
                          [&](const Row& row) { a.operations.push_back(text(row)); });
        std::sort(a.operations.begin(), a.operations.end());
        answers.push_back(std::move(a));
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].top.size(), 20u);
    EXPECT_EQ(answers[0].top, answers[1].top);
    EXPECT_EQ(answers[0].ofBus.size(), 5u);
    EXPECT_EQ(answers[0].ofBus, answers[1].ofBus);
    EXPECT_NE(answers[0].sought, "");
    EXPECT_EQ(answers[0].sought, answers[1].sought);
    EXPECT_EQ(answers[0].ofToday, answers[1].ofToday);
    EXPECT_NE(answers[0].byId, "");
    EXPECT_EQ(answers[0].byId, answers[1].byId);
    EXPECT_FALSE(answers[0].scanned.empty());
    EXPECT_EQ(answers[0].scanned, answers[1].scanned);
    EXPECT_FALSE(answers[0].operations.empty());
    EXPECT_EQ(answers[0].operations, answers[1].operations);
}

TEST_F(BothStores, ReadAnOrderBackwardAsItsRowsReversed) {
    using Kind = RowWrite::Kind;
    // Ties (two readings of one bus on one day, a third on an older one), an
    // undated reading, which the order puts last and so gives first, and a
    // reading removed.
    const dbase::Date day{2001, 2, 3};
    const auto reading = [](const Value& date, double km) {
        return std::vector<std::pair<std::string, Value>>{
            {"KM_BUS_ID", 2.0}, {"KM_DATE", date}, {"KM_KM", km}};
    };
    std::vector<std::vector<std::string>> reversed;
    for (auto [name, store] : stores()) {
        SCOPED_TRACE(name);
        store->apply({{Kind::Insert, &table("Tkm"), 0, reading(day, 30)},
                      {Kind::Insert, &table("Tkm"), 0, reading(day, 10)},
                      {Kind::Insert, &table("Tkm"), 0, reading(dbase::Date{2000, 1, 1}, 5)},
                      {Kind::Insert, &table("Tkm"), 0, reading(dbase::Null{}, 7)},
                      {Kind::Delete, &table("Tkm"), 5, {}}});
        const std::vector<std::string> fields{"KM_DATE", "KM_BUS_ID", "KM_KM"};
        std::vector<std::string> forward, backward, values;
        Row r;
        for (auto order = store->order(table("Tkm"), "IKM_PK", fields); order->next(r);)
            forward.push_back(std::to_string(r.id) + "#" + text(r));
        for (auto order = store->orderReversed(table("Tkm"), "ikm_pk", fields); order->next(r);) {
            backward.push_back(std::to_string(r.id) + "#" + text(r));
            values.push_back(text(r));
        }
        std::reverse(forward.begin(), forward.end());
        EXPECT_EQ(backward, forward);
        ASSERT_GE(values.size(), 4u);
        EXPECT_EQ(values[0], "∅|" + text(2.0) + "|" + text(7.0) + "|");
        EXPECT_EQ(values[1], "20000101|" + text(2.0) + "|" + text(5.0) + "|");
        EXPECT_EQ(values[2], "20010203|" + text(2.0) + "|" + text(10.0) + "|");
        EXPECT_EQ(values[3], "20010203|" + text(2.0) + "|" + text(30.0) + "|");

        // Stopped early, a reversed order gives the bottom first.
        auto bottom = store->orderReversed(table("Tkm"), "IKM_PK", {"KM_KM"});
        ASSERT_TRUE(bottom->next(r));
        EXPECT_EQ(text(r), text(7.0) + "|");
        reversed.push_back(std::move(values));
    }
    ASSERT_EQ(reversed.size(), 2u);
    EXPECT_EQ(reversed[0], reversed[1]);
}

TEST_F(BothStores, ChangesAreStoredWholeOrNotAtAll) {
    using Kind = RowWrite::Kind;
    for (auto [name, store] : stores()) {
        SCOPED_TRACE(name);
        // A new bus (its identifier allocated by the store), its first
        // reading and a plate changed, in one change.
        const std::vector<RowId> ids = store->apply(
            {{Kind::Insert, &table("Tbus"), 0, {{"BUS_NUMPL", std::string("NEW-9")}}},
             {Kind::Update, &table("Tbus"), 1, {{"BUS_NUMPL", std::string("CHANGED")}}}});
        ASSERT_EQ(ids.size(), 2u);
        const auto bus = store->row(table("Tbus"), ids[0], {"BUS_ID", "BUS_NUMPL"});
        ASSERT_TRUE(bus);
        EXPECT_EQ(text(*bus), text(9.0) + "|NEW-9|");
        EXPECT_EQ(text(*store->row(table("Tbus"), 1, {"BUS_NUMPL"})), "CHANGED|");

        // A change whose last write fails (a row that does not exist) leaves
        // nothing of its first ones.
        EXPECT_ANY_THROW(
            store->apply({{Kind::Update, &table("Tbus"), 2, {{"BUS_NUMPL", std::string("LOST")}}},
                          {Kind::Delete, &table("Tbus"), ids[0], {}},
                          {Kind::Delete, &table("Tbus"), 4242, {}}}));
        EXPECT_NE(text(*store->row(table("Tbus"), 2, {"BUS_NUMPL"})), "LOST|");
        EXPECT_TRUE(store->row(table("Tbus"), ids[0], {"BUS_ID"}));

        // The deletion of a bus with readings: the server refuses it itself;
        // a text too long for its field is refused by both.
        if (store == serverStore_.get()) {
            EXPECT_THROW(store->apply({{Kind::Delete, &table("Tbus"), 1, {}}}), pg::Error);
        }
        EXPECT_ANY_THROW(store->apply(
            {{Kind::Update, &table("Tbus"), 2, {{"BUS_NUMPL", std::string(40, 'X')}}}}));
        store->apply({{Kind::Delete, &table("Tbus"), ids[0], {}}});
        EXPECT_FALSE(store->row(table("Tbus"), ids[0], {"BUS_ID"}));
    }
}

std::string tsv(const std::vector<OverviewRow>& rows) {
    std::string out;
    for (const OverviewRow& r : rows) {
        QString line;
        for (size_t c = 0; c < r.cells.size(); ++c) line += (c ? "\t" : "") + r.cells[c];
        out += line.toStdString() + "\n";
    }
    return out;
}

std::string toolOutput(const std::string& args) {
    const std::string out =
        (fs::temp_directory_path() / ("corvanel-store-out-" + std::to_string(::getpid()))).string();
    const std::string cmd =
        std::string(CORVANEL_BINARY_DIR) + "/tools/corvanel-data " + args + " >" + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    fs::remove(out);
    return s.str();
}

TEST_F(BothStores, OverviewIsTheSameOnEitherStore) {
    // A bus without any reading and one whose newest readings lack
    // kilometres, on both stores alike.
    using Kind = RowWrite::Kind;
    for (auto [name, store] : stores()) {
        store->apply({{Kind::Insert, &table("Tbus"), 0, {{"BUS_NUMPL", std::string("SANS-KM")}}}});
        std::vector<RowWrite> blanks;
        store->forEachWhere(table("Tkm"), "IKM_PK", "KM_BUS_ID", 4.0, {}, [&](const Row& r) {
            blanks.push_back({Kind::Update, &table("Tkm"), r.id, {{"KM_KM", dbase::Null{}}}});
            return blanks.size() < 40;
        });
        store->apply(blanks);
    }
    const Conversions conv = Conversions::forSystem();
    const QDate today = QDate::currentDate();
    const std::string onFolder = toolOutput("overview " + dir_);
    EXPECT_NE(onFolder.find("SANS-KM"), std::string::npos);
    EXPECT_NE(onFolder.find("pas trouve km du jour"), std::string::npos);
    EXPECT_EQ(tsv(computeFleetOverview(*folder_, conv, today)), onFolder);
    EXPECT_EQ(tsv(computeFleetOverview(*serverStore_, conv, today)), onFolder);
    EXPECT_EQ(toolOutput("overview --database '" + db_.conninfo() + "'"), onFolder);
}

// What is due, every item of the demo fleet, on either store and through
// the data tool; the overview's next operation is each bus's most urgent
// operation of that list.
TEST_F(BothStores, DueIsTheSameOnEitherStoreAndTheOverviewShowsItsFirstOperation) {
    const Conversions conv = Conversions::forSystem();
    const QDate today = QDate::currentDate();
    auto tsvOf = [&](const DueList& list) {
        std::string out;
        for (const DueItem* i : withinHorizon(list, {100000, 1e9}))
            out += dueCells(list, *i, conv, false).join('\t').toStdString() + "\n";
        return out;
    };
    const std::string onFolder = toolOutput("due " + dir_ + " --days 100000 --km 1000000000");
    EXPECT_NE(onFolder.find("jamais faite"), std::string::npos);
    const DueList list = dueItems(*folder_, conv, today);
    EXPECT_EQ(tsvOf(list), onFolder);
    EXPECT_EQ(tsvOf(dueItems(*serverStore_, conv, today)), onFolder);
    EXPECT_EQ(toolOutput("due --database '" + db_.conninfo() + "' --days 100000 --km 1000000000"),
              onFolder);

    const std::vector<OverviewRow> rows = computeFleetOverview(*serverStore_, conv, today);
    ASSERT_EQ(rows.size(), list.buses.size());
    for (size_t b = 0; b < rows.size(); ++b) {
        QString first = kNoOperation;
        for (const DueItem& i : list.items)
            if (i.bus == b && i.kind == DueItem::Kind::Operation) {
                first = i.what;
                break;
            }
        EXPECT_EQ(rows[b].cells[5], first) << rows[b].cells[0].toStdString();
    }
}

TEST_F(BothStores, CheckKmIsTheSameOnEitherStore) {
    // On both stores: a reading below the one before it, one far above it,
    // and a reading without a day.
    using Kind = RowWrite::Kind;
    for (auto [name, store] : stores()) {
        std::vector<RowId> ids;
        for (double bus : {2.0, 5.0})
            store->forEachWhere(table("Tkm"), "IKM_PK", "KM_BUS_ID", bus, {}, [&](const Row& r) {
                ids.push_back(r.id);
                return ids.size() % 3 != 0;  // the third newest of each
            });
        ASSERT_EQ(ids.size(), 6u) << name;
        store->apply({{Kind::Update, &table("Tkm"), ids[2], {{"KM_KM", 1.0}}},
                      {Kind::Update, &table("Tkm"), ids[5], {{"KM_KM", 9e6}}},
                      {Kind::Insert, &table("Tkm"), 0, {{"KM_BUS_ID", 3.0}, {"KM_KM", 5.0}}}});
    }
    for (const std::string since : {"", " --since 2000-01-01", " --since 2100-01-01"}) {
        SCOPED_TRACE(since);
        const std::string onFolder = toolOutput("check-km " + dir_ + since);
        EXPECT_EQ(toolOutput("check-km --database '" + db_.conninfo() + "'" + since), onFolder);
        if (since != " --since 2100-01-01") {
            EXPECT_NE(onFolder.find("\t1\t"), std::string::npos) << onFolder;
            EXPECT_NE(onFolder.find("\t9000000\t"), std::string::npos) << onFolder;
        } else {
            EXPECT_EQ(onFolder, "");
        }
    }
}

}  // namespace
}  // namespace corvanel
