// The table store's contract held by both stores: the data folder
// (FolderTables) and the database it was exported to (pg::ServerTables).
// Each case runs on a store made by a factory, once per store, and the
// answers are compared: orders by position kept current by the writes, the
// table cursor and the data module browsing, locating, inserting, editing
// and deleting on a demo fleet, a group of writes stored whole or not at
// all (on the server, also when the connection dies in the middle), and the
// fleet overview computed by the data module over either store.
#include <gtest/gtest.h>

#include <QDate>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/StoredChange.h"
#include "database/Udata.h"
#include "database/catalogue/DataSet.h"
#include "database/cursor/Conversions.h"
#include "database/cursor/TField.h"
#include "database/dbase/Error.h"
#include "database/dbase/Journal.h"
#include "database/demo/DemoFleet.h"
#include "database/fleet/Checklist.h"
#include "database/fleet/DayReadings.h"
#include "database/fleet/DueList.h"
#include "database/fleet/FleetOverview.h"
#include "database/pg/Connection.h"
#include "database/pg/FolderExport.h"
#include "database/pg/ServerTables.h"
#include "database/store/FolderTables.h"
#include "database/store/RowConflict.h"
#include "support/ScriptedBoxes.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

namespace corvanel::test {
namespace {

using Value = dbase::FieldValue;

// One store over the data a fixture made: its tables, and a look at what it
// holds from outside (a data module opened afresh).
struct Store {
    const char* name;
    TableStore* tables;
    bool server;
};

// A data folder (empty, or a demo fleet) and the same exported to a
// database; both stores over them.
class BothTableStores : public ::testing::Test {
  protected:
    BothTableStores() : conv_(QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 6, 15)) {}

    void make(int buses) {
        if (buses > 0) {
            DemoOptions o;
            o.buses = buses;
            o.years = 1;
            createDemo(dbase::Env::posix(), dataDir_, o);
        } else {
            createTables(dbase::Env::posix(), dataDir_);
        }
        server_ = std::make_unique<pg::Connection>(db_.conninfo());
        pg::exportFolder(dbase::Env::posix(), dataDir_, *server_, false);
        journal_ = std::make_unique<dbase::JournalEnv>(dbase::Env::posix(), dataDir_);
        folder_ = std::make_unique<FolderTables>(*journal_, dataDir_);
        serverTables_ = std::make_unique<pg::ServerTables>(*server_);
    }
    std::vector<Store> stores() {
        return {{"dossier", folder_.get(), false}, {"serveur", serverTables_.get(), true}};
    }
    // A data module over the store, its sixteen tables open.
    std::unique_ptr<Tdata> dataOver(TableStore& store) {
        auto data = std::make_unique<Tdata>(store, boxes_, conv_);
        for (TTable* t : data->tables()) t->open();
        return data;
    }
    // A fresh look at what is stored: a new connection for the server, a
    // new folder store for the files.
    std::unique_ptr<Tdata> storedView(const Store& s) {
        if (s.server) {
            viewConnection_ = std::make_unique<pg::Connection>(db_.conninfo());
            viewTables_ = std::make_unique<pg::ServerTables>(*viewConnection_);
            return dataOver(*viewTables_);
        }
        viewTables_ = std::make_unique<FolderTables>(*journal_, dataDir_);
        return dataOver(*viewTables_);
    }

    // The store of s, over a new connection when the server's was lost.
    TableStore& connected(const Store& s) {
        if (!s.server) return *folder_;
        if (!server_->ok()) {
            serverTables_.reset();  // before its connection
            server_ = std::make_unique<pg::Connection>(db_.conninfo());
            serverTables_ = std::make_unique<pg::ServerTables>(*server_);
        }
        return *serverTables_;
    }
    static std::vector<uint32_t> ids(const TableOrder& order) {
        std::vector<uint32_t> out;
        for (uint32_t p = 0; p < order.size(); ++p) out.push_back(order.idAt(p));
        return out;
    }
    static uint32_t insert(OpenTable& t, const std::vector<std::pair<cat::Field, Value>>& values) {
        auto image = t.blank();
        for (const auto& [f, v] : values) t.setImageValue(*image, t.fieldIndex(f.name), v);
        return t.insert(*image);
    }
    // The texts of some fields down a cursor's rows, from the current one.
    static std::vector<std::string> rows(TTable& t, const std::vector<const char*>& fields,
                                         int count) {
        std::vector<std::string> out;
        for (int k = 0; k < count && !t.eof(); ++k, t.next()) {
            std::string line;
            for (const char* f : fields)
                line += t.fieldByName(QString::fromLatin1(f)).asString().toStdString() + "|";
            out.push_back(line);
        }
        return out;
    }

    test::TestDatabase db_;
    test::TempDir tmp_{"tables"};
    const std::string dataDir_ = tmp_.path().string() + "/data";
    ScriptedBoxes boxes_;
    Conversions conv_;
    std::unique_ptr<pg::Connection> server_;
    std::unique_ptr<dbase::JournalEnv> journal_;
    std::unique_ptr<FolderTables> folder_;
    std::unique_ptr<pg::ServerTables> serverTables_;
    std::unique_ptr<pg::Connection> viewConnection_;
    std::unique_ptr<TableStore> viewTables_;
};

TEST_F(BothTableStores, OrdersAreReadByPositionAndFollowEveryWrite) {
    make(0);
    for (const Store& s : stores()) {
        SCOPED_TRACE(s.name);
        auto bus = s.tables->openTable(tableSchema(cat::bus::table), true);
        const TableOrder* order = bus->order(cat::bus::IBUS_PK.name);
        ASSERT_NE(order, nullptr);
        EXPECT_EQ(bus->order("ibus_pk"), order);
        EXPECT_EQ(bus->order("IBUS_NONE"), nullptr);
        const int busId = bus->fieldIndex(cat::bus::BUS_ID.name);
        EXPECT_EQ(order->singleField(), busId);
        EXPECT_EQ(order->leadingField(), -1);

        const uint32_t r30 = insert(*bus, {{cat::bus::BUS_ID, 30.0}});
        const uint32_t r10 = insert(*bus, {{cat::bus::BUS_ID, 10.0}});
        const uint32_t r20 = insert(*bus, {{cat::bus::BUS_ID, 20.0}});
        EXPECT_EQ(ids(*order), (std::vector<uint32_t>{r10, r20, r30}));
        for (uint32_t p = 0; p < order->size(); ++p)
            EXPECT_EQ(order->positionOf(order->idAt(p)), p);
        EXPECT_EQ(order->lowerBound(20.0), 1u);
        EXPECT_EQ(order->lowerBound(31.0), 3u);
        EXPECT_EQ(order->lowerBound(1.0), 0u);

        // An update moves the row (its identifier changed: the open table
        // still knows it by its id); a removal takes it out of the order.
        auto image = bus->image(r10);
        bus->setImageValue(*image, busId, 40.0);
        bus->update(r10, *image);
        EXPECT_EQ(ids(*order), (std::vector<uint32_t>{r20, r30, r10}));
        EXPECT_EQ(bus->get(r10, busId), Value(40.0));
        EXPECT_EQ(order->positionOf(r10), 2u);
        bus->remove(r30);
        EXPECT_EQ(ids(*order), (std::vector<uint32_t>{r20, r10}));
        EXPECT_FALSE(bus->isLive(r30));
        EXPECT_EQ(order->positionOf(r30), TableOrder::npos);
        // On the server, a second removal of the same row is refused (the
        // folder lets it pass); nothing changes.
        if (s.server) {
            EXPECT_THROW(bus->remove(r30), dbase::Error);
        }
        EXPECT_EQ(order->size(), 2u);

        // Readings (of the buses left: 20, and 40 as the update renamed it):
        // newest day first, then bus; an empty day last. The day
        // leads the key: its range, and one bus's rows found through the
        // key's rest, in the order's sequence.
        auto km = s.tables->openTable(tableSchema(cat::km::table), true);
        const TableOrder* days = km->order(cat::km::IKM_PK.name);
        ASSERT_NE(days, nullptr);
        EXPECT_EQ(days->singleField(), -1);
        EXPECT_EQ(days->leadingField(), km->fieldIndex(cat::km::KM_DATE.name));
        const dbase::Date d1{2026, 3, 1}, d2{2026, 3, 2};
        const uint32_t a = insert(*km, {{cat::km::KM_DATE, d1}, {cat::km::KM_BUS_ID, 20.0}});
        const uint32_t b = insert(*km, {{cat::km::KM_DATE, d2}, {cat::km::KM_BUS_ID, 40.0}});
        const uint32_t c = insert(*km, {{cat::km::KM_BUS_ID, 20.0}});
        const uint32_t e = insert(*km, {{cat::km::KM_DATE, d1}, {cat::km::KM_BUS_ID, 40.0}});
        EXPECT_EQ(ids(*days), (std::vector<uint32_t>{b, a, e, c}));
        EXPECT_EQ(days->leadingRange(d1).first, 1u);
        EXPECT_EQ(days->leadingRange(d1).second, 3u);
        EXPECT_EQ(days->positionOf(c), 3u);
        std::vector<uint32_t> ofBus;
        km->forEachWithKeyRest(*days, km->fieldIndex(cat::km::KM_BUS_ID.name), 20.0,
                               [&](const StoredRecord& r) {
                                   ofBus.push_back(r.recno());
                                   return true;
                               });
        EXPECT_EQ(ofBus, (std::vector<uint32_t>{a, c}));
        // A value the field cannot hold has no row.
        km->forEachWithKeyRest(*days, km->fieldIndex(cat::km::KM_BUS_ID.name), std::string("x"),
                               [&](const StoredRecord&) {
                                   ADD_FAILURE() << "a row for a value the field cannot hold";
                                   return true;
                               });
        km->removeAll();
        EXPECT_EQ(days->size(), 0u);
    }
}

// Whether a position holds a row, asked of an order nothing has counted yet
// (the server answers from the page holding it): the answers the size
// gives, on a long order (positions on either side of where the server's
// pages meet, and far past the end), on an empty one and one of one row,
// kept by the writes made through the same open table.
TEST_F(BothTableStores, APositionHoldsARowOrNone) {
    make(6);
    for (const Store& s : stores()) {
        SCOPED_TRACE(s.name);
        const TableSchema& kmTable = tableSchema(cat::km::table);
        auto counted = s.tables->openTable(kmTable, false);
        const TableOrder* all = counted->order(cat::km::IKM_PK.name);
        const uint32_t n = all->size();
        ASSERT_GT(n, 1100u);
        auto km = s.tables->openTable(kmTable, true);
        const TableOrder* days = km->order(cat::km::IKM_PK.name);
        for (const uint32_t pos :
             {0u, 1u, 511u, 512u, 513u, 1023u, 1024u, n - 1, n, n + 1, n + 700, 4000000000u})
            EXPECT_EQ(days->idAtOrNone(pos), pos < n ? all->idAt(pos) : 0u) << "position " << pos;
        EXPECT_EQ(days->size(), n);

        // Emptied, then one row, then two, through the same open table.
        km->removeAll();
        EXPECT_EQ(days->idAtOrNone(0), 0u);
        const uint32_t first =
            insert(*km, {{cat::km::KM_DATE, dbase::Date{2026, 3, 1}}, {cat::km::KM_BUS_ID, 1.0}});
        EXPECT_EQ(days->idAtOrNone(0), first);
        EXPECT_EQ(days->idAtOrNone(1), 0u);
        EXPECT_EQ(days->size(), 1u);
        const uint32_t newer =
            insert(*km, {{cat::km::KM_DATE, dbase::Date{2026, 3, 2}}, {cat::km::KM_BUS_ID, 1.0}});
        EXPECT_EQ(days->idAtOrNone(0), newer);
        EXPECT_EQ(days->idAtOrNone(1), first);
        EXPECT_EQ(days->idAtOrNone(2), 0u);
        km->remove(newer);
        EXPECT_EQ(days->idAtOrNone(0), first);
        EXPECT_EQ(days->idAtOrNone(1), 0u);
        EXPECT_EQ(days->size(), 1u);
        // Opened afresh: the one row, asked before the size.
        auto again = s.tables->openTable(kmTable, false);
        const TableOrder* fresh = again->order(cat::km::IKM_PK.name);
        EXPECT_EQ(fresh->idAtOrNone(1), 0u);
        EXPECT_EQ(fresh->idAtOrNone(0), first);
        EXPECT_EQ(fresh->size(), 1u);
        km->remove(first);
        auto empty = s.tables->openTable(kmTable, false);
        EXPECT_EQ(empty->order(cat::km::IKM_PK.name)->idAtOrNone(0), 0u);
        EXPECT_EQ(empty->order(cat::km::IKM_PK.name)->size(), 0u);
    }
}

TEST_F(BothTableStores, ImagesCheckValuesAsTheFieldStoresThem) {
    make(0);
    std::vector<std::string> seen;
    for (const Store& s : stores()) {
        SCOPED_TRACE(s.name);
        auto bus = s.tables->openTable(tableSchema(cat::bus::table), true);
        const int plate = bus->fieldIndex(cat::bus::BUS_NUMPL.name);
        auto image = bus->blank();
        EXPECT_EQ(bus->imageValue(*image, plate), Value(dbase::Null{}));
        // Too long for the field: refused, the image unchanged.
        const int width = bus->field(plate).length;
        EXPECT_THROW(bus->setImageValue(*image, plate, std::string(size_t(width) + 1, 'X')),
                     dbase::Error);
        EXPECT_EQ(bus->imageValue(*image, plate), Value(dbase::Null{}));
        // Trailing blanks go, as the field keeps text.
        bus->setImageValue(*image, plate, std::string("AB-12  "));
        EXPECT_EQ(bus->imageValue(*image, plate), Value(std::string("AB-12")));
        bus->setImageValue(*image, bus->fieldIndex(cat::bus::BUS_ID.name), 7.0);
        const uint32_t id = bus->insert(*image);
        seen.push_back(std::get<std::string>(bus->get(id, plate)));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"AB-12", "AB-12"}));
}

TEST_F(BothTableStores, TheCursorBrowsesAndLocatesAsOnTheFolder) {
    make(6);
    struct Answers {
        std::vector<std::string> top, bottom, located, byPlate;
        int count = 0;
    };
    std::vector<Answers> answers;
    for (const Store& s : stores()) {
        SCOPED_TRACE(s.name);
        auto data = dataOver(*s.tables);
        Answers a;
        TTable& km = data->Tkm;
        km.setIndexName(QStringLiteral("ikm_pk"));
        a.count = km.rowCount();
        km.first();
        a.top = rows(km, {"KM_DATE", "KM_BUS_ID", "KM_KM"}, 20);
        km.last();
        a.bottom = rows(km, {"KM_DATE", "KM_BUS_ID", "KM_KM"}, 1);
        // Far into the order, and back up.
        km.moveTo(a.count - 600);
        a.located = rows(km, {"KM_DATE", "KM_BUS_ID"}, 2);
        ASSERT_TRUE(km.locate(QStringLiteral("KM_BUS_ID"), QVariant(3)));
        a.located.push_back(std::to_string(km.currentRow()));
        a.located.push_back(km.fieldByName(QStringLiteral("KM_KM")).asString().toStdString());
        // A field no tag orders: the value index.
        TTable& bus = data->Tbus;
        bus.first();
        const std::vector<std::string> plates = rows(bus, {"BUS_NUMPL"}, 6);
        ASSERT_EQ(plates.size(), 6u);
        const QString plate = QString::fromStdString(plates[4]).chopped(1);
        ASSERT_TRUE(bus.locate(QStringLiteral("BUS_NUMPL"), QVariant(plate)));
        a.byPlate = rows(bus, {"BUS_ID", "BUS_NUMPL"}, 1);
        EXPECT_FALSE(bus.locate(QStringLiteral("BUS_NUMPL"), QVariant(QStringLiteral("NONE"))));
        answers.push_back(std::move(a));
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_GT(answers[0].count, 1000);
    EXPECT_EQ(answers[1].count, answers[0].count);
    EXPECT_EQ(answers[0].top.size(), 20u);
    EXPECT_EQ(answers[1].top, answers[0].top);
    EXPECT_EQ(answers[1].bottom, answers[0].bottom);
    EXPECT_EQ(answers[1].located, answers[0].located);
    EXPECT_EQ(answers[0].byPlate.size(), 1u);
    EXPECT_EQ(answers[1].byPlate, answers[0].byPlate);
}

// Whether a row is there, as a walk down the top rows asks it: the rows
// rowCount() numbers, the pending new row among them, through a filter too,
// asked before anything counted the table; none on a closed table.
TEST_F(BothTableStores, TheCursorTellsWhetherARowIsThere) {
    make(6);
    std::vector<std::vector<bool>> answers;
    for (const Store& s : stores()) {
        SCOPED_TRACE(s.name);
        auto data = dataOver(*s.tables);
        TTable& km = data->Tkm;
        km.setIndexName(cat::km::IKM_PK);
        const std::vector<int> rows = {-1, 0, 1, 511, 512, 513, 1500, 2500, 5000, 100000};
        std::vector<bool> there;
        for (const int r : rows) there.push_back(km.hasRow(r));
        const int n = km.rowCount();
        ASSERT_GT(n, 1100);
        for (size_t k = 0; k < rows.size(); ++k)
            EXPECT_EQ(there[k], rows[k] >= 0 && rows[k] < n) << "ligne " << rows[k];
        EXPECT_TRUE(km.hasRow(n - 1));
        EXPECT_FALSE(km.hasRow(n));
        // A new row pending at the end: one row more.
        km.append();
        EXPECT_TRUE(km.hasRow(n));
        EXPECT_TRUE(km.isPendingRow(n));
        EXPECT_FALSE(km.hasRow(n + 1));
        km.cancel();
        EXPECT_FALSE(km.hasRow(n));
        // Through a filter: the rows it lets through.
        km.setFilter(QStringLiteral("KM_BUS_ID =2"));
        km.setFiltered(true);
        const int ofBus = km.rowCount();
        ASSERT_GT(ofBus, 0);
        ASSERT_LT(ofBus, n);
        EXPECT_TRUE(km.hasRow(ofBus - 1));
        EXPECT_FALSE(km.hasRow(ofBus));
        km.setFilter(QStringLiteral("KM_BUS_ID =999"));
        EXPECT_FALSE(km.hasRow(0));
        EXPECT_TRUE(km.isEmpty());
        EXPECT_TRUE(km.eof());
        km.setFiltered(false);
        EXPECT_FALSE(km.isEmpty());
        km.close();
        EXPECT_FALSE(km.hasRow(0));
        answers.push_back(there);
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], answers[0]);
}

TEST_F(BothTableStores, TheDataModuleInsertsEditsAndDeletes) {
    make(6);
    for (const Store& s : stores()) {
        SCOPED_TRACE(s.name);
        auto data = dataOver(*s.tables);
        // A new bus: the data module gives it the next identifier.
        TTable& bus = data->Tbus;
        bus.append();
        data->field(QStringLiteral("TbusBUS_NUMPL")).setAsString(QStringLiteral("NEW-1"));
        bus.post();
        EXPECT_EQ(data->field(QStringLiteral("TbusBUS_ID")).asInteger(), 7);
        // Its first reading: on the server, the row's id from the sequence.
        TTable& km = data->Tkm;
        km.setIndexName(QStringLiteral("ikm_pk"));
        const int readings = km.rowCount();
        km.append();
        data->field(QStringLiteral("TkmKM_BUS_ID")).setAsInteger(7);
        data->field(QStringLiteral("TkmKM_DATE")).setAsDate(QDate(2030, 1, 1));
        data->field(QStringLiteral("TkmKM_KM")).setAsFloat(1234);
        km.post();
        EXPECT_EQ(km.currentRow(), 0);  // the newest day: first
        if (s.server) {
            const pg::Result r = server_->exec(
                "SELECT rowid, last_value FROM t_km, t_km_rowid_seq WHERE km_bus_id = 7");
            ASSERT_EQ(r.rows(), 1);
            EXPECT_EQ(r.value(0, 0), r.value(0, 1));
            EXPECT_EQ(r.value(0, 0), std::to_string(readings + 1));
        }
        // An edit of another bus.
        ASSERT_TRUE(bus.locate(QStringLiteral("BUS_ID"), QVariant(2)));
        bus.edit();
        data->field(QStringLiteral("TbusBUS_NUMPL")).setAsString(QStringLiteral("CHANGED"));
        bus.post();
        // The guard refuses the bus with its reading; without it, it goes.
        ASSERT_TRUE(bus.locate(QStringLiteral("BUS_ID"), QVariant(7)));
        EXPECT_ANY_THROW(bus.deleteRecord());
        km.first();
        km.deleteRecord();
        ASSERT_TRUE(bus.locate(QStringLiteral("BUS_ID"), QVariant(7)));
        boxes_.answer(BoxAnswer::Yes);
        bus.deleteRecord();

        // What is stored, seen afresh.
        auto view = storedView(s);
        EXPECT_EQ(view->Tkm.rowCount(), readings);
        EXPECT_FALSE(view->Tbus.locate(QStringLiteral("BUS_ID"), QVariant(7)));
        ASSERT_TRUE(view->Tbus.locate(QStringLiteral("BUS_ID"), QVariant(2)));
        EXPECT_EQ(view->field(QStringLiteral("TbusBUS_NUMPL")).asString(),
                  QStringLiteral("CHANGED"));
        EXPECT_EQ(view->Tbus.rowCount(), 6);
    }
}

TEST_F(BothTableStores, AGroupIsStoredWholeOrNotAtAll) {
    make(4);
    // How the group fails: an error of the program in the middle, and on
    // the server the connection killed between two of its writes.
    struct Case {
        const char* name;
        bool serverOnly;
        std::function<void()> failure;
    };
    const std::vector<Case> cases = {
        {"erreur", false, [] { throw DataError(QStringLiteral("échec voulu")); }},
        {"connexion coupée", true,
         [&] {
             const std::string pid(server_->exec("SELECT pg_backend_pid()").value(0, 0));
             pg::Connection admin(db_.conninfo());
             admin.exec("SELECT pg_terminate_backend($1::int)", {pid});
         }},
    };
    for (const Case& c : cases) {
        for (const Store& s : stores()) {
            if (c.serverOnly && !s.server) continue;
            SCOPED_TRACE(std::string(c.name) + " / " + s.name);
            auto data = dataOver(connected(s));
            const int readings = data->Tkm.rowCount();
            auto add = [&](int bus) {
                data->Tkm.append();
                data->field(QStringLiteral("TkmKM_BUS_ID")).setAsInteger(bus);
                data->field(QStringLiteral("TkmKM_DATE")).setAsDate(QDate(2031, 2, 3));
                data->field(QStringLiteral("TkmKM_KM")).setAsFloat(99);
                data->Tkm.post();
            };
            EXPECT_ANY_THROW({
                StoredChange change(*data);
                add(1);
                add(2);
                c.failure();
                add(3);
                change.commit();
            });
            auto view = storedView(s);
            EXPECT_EQ(view->Tkm.rowCount(), readings);
            EXPECT_FALSE(view->Tkm.locate(QStringLiteral("KM_DATE"), QVariant(QDate(2031, 2, 3))));
        }
    }
    // A group that commits is stored whole.
    for (const Store& s : stores()) {
        SCOPED_TRACE(s.name);
        auto data = dataOver(connected(s));
        const int readings = data->Tkm.rowCount();
        {
            StoredChange change(*data);
            for (int bus : {1, 2}) {
                data->Tkm.append();
                data->field(QStringLiteral("TkmKM_BUS_ID")).setAsInteger(bus);
                data->field(QStringLiteral("TkmKM_DATE")).setAsDate(QDate(2031, 2, 4));
                data->Tkm.post();
            }
            change.commit();
        }
        EXPECT_EQ(storedView(s)->Tkm.rowCount(), readings + 2);
    }
}

TEST_F(BothTableStores, NewRowsTakeTheStoresNextIdentifier) {
    make(0);
    for (const Store& s : stores()) {
        SCOPED_TRACE(s.name);
        auto bus = s.tables->openTable(tableSchema(cat::bus::table), true);
        EXPECT_EQ(bus->nextId(), 1) << "an empty table starts at 1";
        // Identifiers typed by the user, out of order: the next one follows
        // the largest (the server's sequence is moved past what is stored).
        for (double id : {30.0, 10.0}) insert(*bus, {{cat::bus::BUS_ID, id}});
        const int64_t first = bus->nextId();
        const int64_t second = bus->nextId();
        if (s.server) {
            // The sequence hands the value it gave once: an unused one
            // leaves a gap.
            EXPECT_EQ(first, 31);
            EXPECT_EQ(second, 32);
        } else {
            EXPECT_EQ(first, 31);
            EXPECT_EQ(second, 31) << "nothing stored, the same again";
        }
        // A table without identifier has none to give.
        auto km = s.tables->openTable(tableSchema(cat::km::table), true);
        EXPECT_THROW(km->nextId(), dbase::Error);
    }
    // Two users of one database, each typing a new bus at the same time:
    // each row shows its own identifier at once, and both are stored.
    pg::Connection other(db_.conninfo());
    pg::ServerTables otherTables(other);
    auto mine = dataOver(*serverTables_);
    auto theirs = dataOver(otherTables);
    mine->Tbus.append();
    theirs->Tbus.append();
    const qint64 myId = mine->field(QStringLiteral("TbusBUS_ID")).asInteger();
    const qint64 theirId = theirs->field(QStringLiteral("TbusBUS_ID")).asInteger();
    EXPECT_NE(myId, theirId);
    EXPECT_GT(myId, 32);
    EXPECT_GT(theirId, 32);
    theirs->Tbus.post();
    mine->Tbus.post();
    const pg::Result stored =
        server_->exec("SELECT count(*) FROM t_bus WHERE bus_id IN ($1::int, $2::int)",
                      {std::to_string(myId), std::to_string(theirId)});
    EXPECT_EQ(stored.value(0, 0), "2");
    // A cancelled row leaves a gap; the next one is still new.
    mine->Tbus.append();
    const qint64 cancelled = mine->field(QStringLiteral("TbusBUS_ID")).asInteger();
    mine->Tbus.cancel();
    theirs->Tbus.append();
    EXPECT_GT(theirs->field(QStringLiteral("TbusBUS_ID")).asInteger(), cancelled);
    theirs->Tbus.cancel();
}

TEST_F(BothTableStores, TheDaysReadingsAndTheChecklistAsOnTheFolder) {
    make(4);
    const QDate day(2031, 5, 5);
    struct Answers {
        int made = 0;
        std::vector<std::string> readings, checklist, ticked, links;
    };
    std::vector<Answers> answers;
    for (const Store& s : stores()) {
        SCOPED_TRACE(s.name);
        auto data = dataOver(*s.tables);
        Answers a;
        // The day's rows, one per bus, the first of them current.
        a.made = makeDayReadings(*data, day);
        a.readings = rows(data->Tkm, {"KM_DATE", "KM_BUS_ID", "KM_KM"}, a.made + 1);
        EXPECT_EQ(makeDayReadings(*data, day), 0) << "once a day";
        // The second model's checklist, two ticks turned over, written back.
        data->Ttypebus.first();
        data->Ttypebus.next();
        rebuildChecklist(*data);
        data->Ttempo.first();
        a.checklist = rows(data->Ttempo, {"TEMPO_ID", "TEMPO_LIB", "TEMPO_COC"}, 100);
        for (int row : {0, 2}) {
            data->Ttempo.moveTo(row);
            toggleTick(*data);
        }
        writeTicksBack(*data);
        // What is stored, seen afresh.
        auto view = storedView(s);
        view->Ttempo.first();
        a.ticked = rows(view->Ttempo, {"TEMPO_ID", "TEMPO_COC"}, 100);
        view->Tbusoperation.setIndexName(QString());
        view->Tbusoperation.first();
        a.links = rows(view->Tbusoperation, {"BOP_TYBUID", "BOP_TYOPID"}, 1000);
        std::sort(a.links.begin(), a.links.end());
        ASSERT_TRUE(view->Tkm.locate(QStringLiteral("KM_DATE"), QVariant(day)));
        answers.push_back(std::move(a));
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].made, 4);
    EXPECT_EQ(answers[1].made, answers[0].made);
    EXPECT_EQ(answers[1].readings, answers[0].readings);
    EXPECT_GE(answers[0].checklist.size(), 3u);
    EXPECT_EQ(answers[1].checklist, answers[0].checklist);
    EXPECT_NE(answers[0].ticked, std::vector<std::string>());
    EXPECT_EQ(answers[1].ticked, answers[0].ticked);
    EXPECT_EQ(answers[1].links, answers[0].links);
}

TEST_F(BothTableStores, OnTheServerEachOperationIsOneTransaction) {
    make(4);
    auto data = dataOver(*serverTables_);
    data->Ttypebus.first();
    rebuildChecklist(*data);
    auto scalar = [&](const std::string& sql) {
        return std::string(server_->exec(sql).value(0, 0));
    };
    const std::string checklist =
        "SELECT string_agg(tempo_id || ':' || coalesce(tempo_coc::text, '-'), ',' ORDER BY "
        "tempo_id) FROM t_tempo";
    const std::string links = "SELECT count(*) FROM t_bus_operation";
    // Each operation fails at its third write (or second): the server
    // refuses the row, as it would a value or a reference; nothing of the
    // operation is stored.
    struct Case {
        const char* name;
        const char* table;  // where the writes fail
        int failingWrite;
        std::function<void()> operation;
        std::string stored;  // what must not change
    };
    const std::vector<Case> cases = {
        {"relevés du jour", "t_km", 3, [&] { makeDayReadings(*data, QDate(2031, 6, 1)); },
         "SELECT count(*) FROM t_km"},
        {"liste de contrôle reconstruite", "t_tempo", 3, [&] { rebuildChecklist(*data); },
         checklist},
        {"coches reportées", "t_bus_operation", 2,
         [&] {
             // Two unticked rows ticked: two links to add.
             data->Ttempo.first();
             int ticked = 0;
             while (!data->Ttempo.eof() && ticked < 2) {
                 if (!data->field(QStringLiteral("TtempoTEMPO_COC")).asBoolean()) {
                     toggleTick(*data);
                     ++ticked;
                 }
                 data->Ttempo.next();
             }
             ASSERT_EQ(ticked, 2);
             writeTicksBack(*data);
         },
         links},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = scalar(c.stored);
        server_->exec(
            "CREATE SEQUENCE fail_counter; "
            "CREATE FUNCTION fail_later() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF nextval('fail_counter') >= " +
            std::to_string(c.failingWrite) +
            " THEN RAISE EXCEPTION 'panne voulue'; END IF; RETURN NEW; END $$; "
            "CREATE TRIGGER fail_later BEFORE INSERT ON " +
            std::string(c.table) + " FOR EACH ROW EXECUTE FUNCTION fail_later()");
        const std::string checklistBefore = scalar(checklist);
        EXPECT_ANY_THROW(c.operation());
        server_->exec("DROP TRIGGER fail_later ON " + std::string(c.table) +
                      "; DROP FUNCTION fail_later(); DROP SEQUENCE fail_counter");
        EXPECT_EQ(scalar(c.stored), before);
        if (c.stored == links) {
            // The ticks themselves were stored, each as its own post.
            EXPECT_NE(scalar(checklist), checklistBefore);
        }
        // The data module goes on: the same operation now stores.
        for (TTable* t : data->tables())
            if (t->state() != DataSetState::Browse) t->cancel();
    }
    EXPECT_EQ(makeDayReadings(*data, QDate(2031, 6, 1)), 4);
    EXPECT_EQ(scalar("SELECT count(*) FROM t_km WHERE km_date = '2031-06-01'"), "4");
}

TEST_F(BothTableStores, TheOverviewIsTheSameOverEitherStore) {
    make(8);
    std::vector<std::vector<OverviewRow>> overviews;
    for (const Store& s : stores()) {
        SCOPED_TRACE(s.name);
        auto data = dataOver(*s.tables);
        overviews.push_back(computeFleetOverview(*data, QDate::currentDate()));
    }
    ASSERT_EQ(overviews.size(), 2u);
    ASSERT_EQ(overviews[0].size(), 8u);
    ASSERT_EQ(overviews[1].size(), overviews[0].size());
    for (size_t r = 0; r < overviews[0].size(); ++r)
        EXPECT_EQ(overviews[1][r].cells, overviews[0][r].cells) << "ligne " << r;
}

// On the server, opening the tables, going to the first reading and the
// next, computing the overview and the buses' pace read the top of the
// readings' order without counting the readings (a long table: the count
// takes longer than the rest); the count is still there when a grid asks
// for it.
TEST_F(BothTableStores, TheOverviewAndThePaceDoNotCountTheReadingsOnTheServer) {
    make(8);
    std::vector<std::string> sent;
    server_->setStatementHook([&](const std::string& sql) { sent.push_back(sql); });
    auto data = dataOver(*serverTables_);
    TTable& km = data->Tkm;
    km.setIndexName(cat::km::IKM_PK);
    km.first();
    km.next();
    EXPECT_FALSE(km.eof());
    EXPECT_FALSE(km.isEmpty());
    const std::vector<OverviewRow> overview = computeFleetOverview(*data, QDate::currentDate());
    const auto pace = recentPace(km, {1, 2, 3});
    server_->setStatementHook({});
    ASSERT_EQ(overview.size(), 8u);
    EXPECT_EQ(pace.size(), 3u);
    auto onReadings = [](const std::string& sql) {
        return sql.find("\"t_km\"") != std::string::npos;
    };
    bool pageRead = false;
    for (const std::string& sql : sent) {
        if (!onReadings(sql)) continue;
        EXPECT_EQ(sql.find("count("), std::string::npos) << sql;
        pageRead = pageRead || sql.find("LIMIT $1 OFFSET $2") != std::string::npos;
    }
    EXPECT_TRUE(pageRead);
    EXPECT_EQ(std::to_string(km.rowCount()),
              std::string(server_->exec("SELECT count(*) FROM t_km").value(0, 0)));
}

TEST_F(BothTableStores, ServerRefusalsReachTheCursorAsErrors) {
    make(2);
    // The server refuses to delete a bus that readings refer to (its
    // foreign key, told as a row referred to); the open table keeps the
    // row, and a change around it stays usable.
    auto bus = serverTables_->openTable(tableSchema(cat::bus::table), true);
    auto km = serverTables_->openTable(tableSchema(cat::km::table), true);
    serverTables_->beginChange();
    const uint32_t reading = insert(*km, {{cat::km::KM_BUS_ID, 1.0}});
    try {
        bus->remove(1);
        ADD_FAILURE() << "a bus with readings deleted";
    } catch (const RowConflict& e) {
        EXPECT_EQ(e.reason(), RowConflict::Reason::Referenced) << e.what();
        EXPECT_NE(std::string(e.what()).find("table t_bus"), std::string::npos) << e.what();
        EXPECT_EQ(e.kind(), dbase::Error::Kind::Invalid);
    }
    EXPECT_TRUE(bus->isLive(1));
    EXPECT_TRUE(km->isLive(reading));
    serverTables_->commitChange();
    EXPECT_EQ(server_->exec("SELECT count(*) FROM t_km WHERE rowid = $1", {std::to_string(reading)})
                  .value(0, 0),
              "1");
    // A missing table is named.
    server_->exec("ALTER TABLE t_tempo RENAME TO t_tempo_old");
    try {
        serverTables_->openTable(tableSchema(cat::tempo::table), true);
        ADD_FAILURE() << "a missing table opened";
    } catch (const dbase::Error& e) {
        EXPECT_NE(std::string(e.what()).find("t_tempo"), std::string::npos) << e.what();
    }
    // A read-only table refuses writes.
    auto readOnly = serverTables_->openTable(tableSchema(cat::bus::table), false);
    EXPECT_THROW(readOnly->remove(2), dbase::Error);
    EXPECT_TRUE(bus->isLive(2));
}

}  // namespace
}  // namespace corvanel::test
