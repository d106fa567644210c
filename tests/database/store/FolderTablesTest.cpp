// The data folder's tables as the cursors open them (FolderTables): orders
// read by position and kept current by the writes, a row image that
// outlives a reopening of the files, read-only opening, the search on a
// key's rest, and the stored change of a data module over a store its
// caller made.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "database/StoredChange.h"
#include "database/Udata.h"
#include "database/catalogue/DataSet.h"
#include "database/cursor/TField.h"
#include "database/dbase/Error.h"
#include "database/dbase/Journal.h"
#include "database/store/FolderTables.h"
#include "support/ScriptedBoxes.h"

namespace corvanel::test {
namespace {

class FolderTablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        dataDir_ = tmp_.path().toStdString() + "/data";
        createTables(dbase::Env::posix(), dataDir_);
        store_ = std::make_unique<FolderTables>(dbase::Env::posix(), dataDir_);
    }

    std::unique_ptr<OpenTable> open(const cat::Table& t, bool writable = true) {
        return store_->openTable(tableSchema(t), writable);
    }
    static int field(const OpenTable& t, const cat::Field& f) {
        const int k = t.fieldIndex(f.name);
        EXPECT_GE(k, 0) << f.name;
        return k;
    }
    // Inserts a row holding the values, field by field.
    static uint32_t insert(OpenTable& t,
                           const std::vector<std::pair<cat::Field, dbase::FieldValue>>& values) {
        auto image = t.blank();
        for (const auto& [f, v] : values) t.setImageValue(*image, field(t, f), v);
        return t.insert(*image);
    }
    static std::vector<uint32_t> ids(const TableOrder& order) {
        std::vector<uint32_t> out;
        for (uint32_t p = 0; p < order.size(); ++p) out.push_back(order.idAt(p));
        return out;
    }

    QTemporaryDir tmp_;
    std::string dataDir_;
    std::unique_ptr<FolderTables> store_;
};

TEST_F(FolderTablesTest, OrdersAreReadByPositionAndFollowEveryWrite) {
    auto bus = open(cat::bus::table);
    const TableOrder* order = bus->order(cat::bus::IBUS_PK.name);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(bus->order("ibus_pk"), order);  // any case, one order
    EXPECT_EQ(bus->order("IBUS_NONE"), nullptr);
    EXPECT_EQ(order->singleField(), field(*bus, cat::bus::BUS_ID));

    const uint32_t r30 = insert(*bus, {{cat::bus::BUS_ID, 30.0}});
    const uint32_t r10 = insert(*bus, {{cat::bus::BUS_ID, 10.0}});
    const uint32_t r20 = insert(*bus, {{cat::bus::BUS_ID, 20.0}});
    EXPECT_EQ(ids(*order), (std::vector<uint32_t>{r10, r20, r30}));
    for (uint32_t p = 0; p < order->size(); ++p) EXPECT_EQ(order->positionOf(order->idAt(p)), p);
    EXPECT_EQ(order->lowerBound(20.0), 1u);
    EXPECT_EQ(order->lowerBound(31.0), 3u);

    // An update moves the row; a removal takes it out of every order.
    auto image = bus->image(r10);
    bus->setImageValue(*image, field(*bus, cat::bus::BUS_ID), 40.0);
    bus->update(r10, *image);
    EXPECT_EQ(ids(*order), (std::vector<uint32_t>{r20, r30, r10}));
    bus->remove(r30);
    EXPECT_EQ(ids(*order), (std::vector<uint32_t>{r20, r10}));
    EXPECT_EQ(order->positionOf(r30), TableOrder::npos);
    EXPECT_FALSE(bus->isLive(r30));
    EXPECT_FALSE(bus->isLive(0));
    EXPECT_FALSE(bus->isLive(r20 + 100));
    EXPECT_EQ(bus->liveIds(), (std::vector<uint32_t>{r10, r20}));

    // What the next opening finds: the files, index included.
    bus.reset();
    auto again = open(cat::bus::table);
    EXPECT_EQ(ids(*again->order(cat::bus::IBUS_PK.name)), (std::vector<uint32_t>{r20, r10}));
    EXPECT_EQ(again->get(r10, field(*again, cat::bus::BUS_ID)), dbase::FieldValue(40.0));

    again->removeAll();
    EXPECT_TRUE(again->liveIds().empty());
    EXPECT_EQ(again->order(cat::bus::IBUS_PK.name)->size(), 0u);
}

TEST_F(FolderTablesTest, AnImageOutlivesAReopeningOfTheFiles) {
    uint32_t recno = 0;
    {
        auto ent = open(cat::entretien::table);
        recno = insert(*ent, {{cat::entretien::ENT_ID, 1.0}, {cat::entretien::ENT_COM, "Vidange"}});
        // A new row holds no memo until one is written.
        auto blank = ent->blank();
        EXPECT_EQ(ent->imageValue(*blank, field(*ent, cat::entretien::ENT_COM)),
                  dbase::FieldValue(dbase::Null{}));
    }
    std::unique_ptr<RowImage> image;
    {
        auto ent = open(cat::entretien::table);
        image = ent->image(recno);
        const int com = field(*ent, cat::entretien::ENT_COM);
        EXPECT_EQ(ent->imageValue(*image, com), dbase::FieldValue(std::string("Vidange")));
        ent->setImageValue(*image, com, std::string("Freins"));
    }
    // The table the image came from is gone: another opening reads and
    // stores it.
    auto ent = open(cat::entretien::table);
    const int com = field(*ent, cat::entretien::ENT_COM);
    const int id = field(*ent, cat::entretien::ENT_ID);
    EXPECT_EQ(ent->imageValue(*image, com), dbase::FieldValue(std::string("Freins")));
    EXPECT_EQ(ent->get(recno, com), dbase::FieldValue(std::string("Vidange")));  // not stored yet
    // A value the field cannot hold is refused, the image unchanged.
    EXPECT_THROW(ent->setImageValue(*image, id, 1e15), dbase::Error);
    EXPECT_EQ(ent->imageValue(*image, id), dbase::FieldValue(1.0));
    ent->update(recno, *image);
    ent.reset();
    EXPECT_EQ(open(cat::entretien::table)->get(recno, com),
              dbase::FieldValue(std::string("Freins")));
}

TEST_F(FolderTablesTest, AReadOnlyOpeningRefusesEveryWrite) {
    const uint32_t recno = insert(*open(cat::bus::table), {{cat::bus::BUS_ID, 7.0}});
    auto bus = open(cat::bus::table, /*writable=*/false);
    auto image = bus->image(recno);
    bus->setImageValue(*image, field(*bus, cat::bus::BUS_ID), 8.0);  // the image only
    EXPECT_THROW(bus->insert(*bus->blank()), dbase::Error);
    EXPECT_THROW(bus->update(recno, *image), dbase::Error);
    EXPECT_THROW(bus->remove(recno), dbase::Error);
    EXPECT_THROW(bus->removeAll(), dbase::Error);
    bus.reset();
    auto again = open(cat::bus::table);
    EXPECT_EQ(again->liveIds(), (std::vector<uint32_t>{recno}));
    EXPECT_EQ(again->get(recno, field(*again, cat::bus::BUS_ID)), dbase::FieldValue(7.0));
}

TEST_F(FolderTablesTest, TheKeysRestFindsOneBusReadingsInTheTagsOrder) {
    auto km = open(cat::km::table);
    struct Reading {
        double bus;
        dbase::Date day;
    };
    // Stored out of order; the tag orders them by day (newest first for the
    // readings' tag), then bus.
    const std::vector<Reading> readings = {{2, {2026, 3, 2}}, {1, {2026, 3, 1}},
                                           {2, {2026, 3, 1}}, {1, {2026, 3, 3}},
                                           {2, {2026, 3, 3}}, {12, {2026, 3, 2}}};
    std::vector<uint32_t> recnos;
    for (const Reading& r : readings)
        recnos.push_back(insert(*km, {{cat::km::KM_BUS_ID, r.bus}, {cat::km::KM_DATE, r.day}}));
    const TableOrder* order = km->order(cat::km::IKM_PK.name);
    ASSERT_NE(order, nullptr);
    ASSERT_GE(order->leadingField(), 0);
    const int busField = field(*km, cat::km::KM_BUS_ID);

    auto found = [&](const dbase::FieldValue& bus) {
        std::vector<uint32_t> out;
        km->forEachWithKeyRest(*order, busField, bus, [&](const StoredRecord& r) {
            out.push_back(r.recno());
            return true;
        });
        return out;
    };
    // Bus 2 in the tag's order, whatever that order's direction.
    std::vector<uint32_t> expected;
    for (uint32_t id : ids(*order))
        if (km->get(id, busField) == dbase::FieldValue(2.0)) expected.push_back(id);
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(found(2.0), expected);
    EXPECT_TRUE(found(3.0).empty());
    EXPECT_TRUE(found(1e15).empty());  // more digits than the field holds: no row

    // fn answering false stops the search.
    int calls = 0;
    km->forEachWithKeyRest(*order, busField, 2.0, [&](const StoredRecord&) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1);
}

TEST_F(FolderTablesTest, ADataModuleOverAGivenStoreStoresAChangeWholeOrNotAtAll) {
    dbase::JournalEnv journal(dbase::Env::posix(), dataDir_);
    FolderTables store(journal, dataDir_);
    ScriptedBoxes boxes;
    const Conversions conv(QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 6, 15));
    Tdata data(store, boxes, conv);
    EXPECT_EQ(&data.store(), &store);
    EXPECT_EQ(data.Tbus.filePath(), store.location(tableSchema(cat::bus::table)));
    data.Tbus.open();
    data.Tkm.open();

    auto storeBusAndReading = [&](const QString& plate, bool commit) {
        StoredChange change(data);
        data.Tbus.append();
        data.field(cat::bus::BUS_NUMPL).setAsString(plate);
        data.Tbus.post();
        data.Tkm.append();
        data.field(cat::km::KM_BUS_ID).setAsInteger(data.field(cat::bus::BUS_ID).asInteger());
        data.field(cat::km::KM_DATE).setAsString(QStringLiteral("01/03/2026"));
        data.Tkm.post();
        if (commit) change.commit();
    };
    auto stored = [&](const cat::Table& t) {
        FolderTables files(dbase::Env::posix(), dataDir_);
        return files.openTable(tableSchema(t), false)->liveIds().size();
    };

    storeBusAndReading(QStringLiteral("1-AAA-111"), false);
    EXPECT_EQ(stored(cat::bus::table), 0u);
    EXPECT_EQ(stored(cat::km::table), 0u);
    EXPECT_EQ(data.Tbus.rowCount(), 0);  // the cursors show the files again
    EXPECT_EQ(data.Tkm.rowCount(), 0);

    storeBusAndReading(QStringLiteral("1-BBB-222"), true);
    EXPECT_EQ(stored(cat::bus::table), 1u);
    EXPECT_EQ(stored(cat::km::table), 1u);
    EXPECT_EQ(data.Tbus.fieldByName(cat::bus::BUS_NUMPL).asString(), QStringLiteral("1-BBB-222"));
}

}  // namespace
}  // namespace corvanel::test
