// Tables with their production index: building it, opening it, the order of
// live records, and the index kept current by writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "IndexTestUtil.h"
#include "database/dbase/Dates.h"
#include "database/dbase/DbfFormat.h"
#include "database/dbase/MemoFile.h"

using namespace dbase;
using namespace indextest;

TEST(Table, BuiltIndexGivesTheOdometerOrderAndStaysCurrent) {
    MemEnv env;
    const std::string path = "data/t_km.DBF";
    writeReadings(env, path, 30, 40);  // 1200 rows: a tree of several levels
    buildProductionIndex(env, path, {{"IKM_PK", kKmKey}});
    EXPECT_INDEX_OK(env, path);

    auto t = Table::open(env, path, Access::ReadWrite);
    EXPECT_TRUE(t->dbf().productionIndexFlag());
    EXPECT_EQ(t->tagNames(), std::vector<std::string>{"IKM_PK"});
    const Tag* tag = t->tag("ikm_pk");
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag, t->tag("IKM_PK"));
    EXPECT_EQ(t->tag("IKM"), nullptr);
    EXPECT_EQ(tag->keyType(), 'C');
    EXPECT_EQ(tag->singleField(), -1);
    EXPECT_THROW(tag->lowerBound(FieldValue(1.0)), Error);
    expectOrder(*tag, modelOrder(*t));
    // The newest day's rows come first, bus 1 on top.
    EXPECT_EQ(t->get(tag->recnoAt(0), 1), FieldValue(Date{2026, 1, 30}));
    EXPECT_EQ(t->get(tag->recnoAt(0), 2), FieldValue(1.0));

    // Today's readings go on top, in bus order.
    Date next{2026, 1, 31};
    for (int b = 40; b >= 1; --b) t->append(reading(*t, 5, next, b));
    expectOrder(*tag, modelOrder(*t));
    EXPECT_INDEX_OK(env, path);

    // A change of reading keeps the place; a change of day moves the row.
    uint32_t r = tag->recnoAt(0);
    RecordImage img = t->image(r);
    t->set(img, 0, 123456.5);
    t->update(r, img);
    EXPECT_EQ(tag->recnoAt(0), r);
    t->set(img, 1, Date{2025, 12, 1});
    t->update(r, img);
    EXPECT_EQ(tag->recnoAt(tag->size() - 1), r);
    expectOrder(*tag, modelOrder(*t));
    EXPECT_INDEX_OK(env, path);

    // Deleted rows leave the order but keep their keys in the index file.
    t->remove(r);
    t->remove(tag->recnoAt(5));
    EXPECT_EQ(tag->positionOf(r), Tag::npos);
    expectOrder(*tag, modelOrder(*t));
    EXPECT_INDEX_OK(env, path);
    // A deleted record brought back by an update is in the order again.
    RecordImage back = t->image(r);
    back.bytes[0] = dbf::kLive;
    t->update(r, back);
    expectOrder(*tag, modelOrder(*t));
    EXPECT_INDEX_OK(env, path);

    // Reopened: the same order, read from the file.
    std::vector<uint32_t> before = modelOrder(*t);
    t.reset();
    auto again = Table::open(env, path, Access::ReadOnly);
    expectOrder(*again->tag("IKM_PK"), before);
}

TEST(Table, OrderLoadedLaterSeesEveryEarlierWrite) {
    MemEnv env;
    const std::string path = "data/t_km.DBF";
    writeReadings(env, path, 5, 30);
    buildProductionIndex(env, path, {{"IKM_PK", kKmKey}, {"IBUS", "KM_BUS_ID", true}});
    auto t = Table::open(env, path, Access::ReadWrite);
    // Writes before any positional access: only the file's trees change.
    for (int b = 1; b <= 30; ++b) t->append(reading(*t, 1, Date{2026, 2, 1}, b));
    t->remove(3);
    RecordImage img = t->image(10);
    t->set(img, 2, 999.0);
    t->update(10, img);
    expectOrder(*t->tag("IKM_PK"), modelOrder(*t));
    // Descending numeric tag on one field: lowerBound in the tag's direction.
    const Tag* bus = t->tag("ibus");
    ASSERT_NE(bus, nullptr);
    EXPECT_TRUE(bus->descending());
    EXPECT_EQ(bus->keyType(), 'N');
    EXPECT_EQ(bus->singleField(), 2);
    EXPECT_EQ(t->get(bus->recnoAt(0), 2), FieldValue(999.0));
    uint32_t p = bus->lowerBound(FieldValue(29.0));
    ASSERT_LT(p, bus->size());
    EXPECT_EQ(t->get(bus->recnoAt(p), 2), FieldValue(29.0));
    EXPECT_EQ(t->get(bus->recnoAt(p - 1), 2), FieldValue(30.0));
    EXPECT_EQ(bus->lowerBound(FieldValue(1000.0)), 0u);
    EXPECT_EQ(bus->lowerBound(FieldValue(0.5)), bus->size());
    EXPECT_THROW(bus->lowerBound(FieldValue(std::string("x"))), Error);
    EXPECT_INDEX_OK(env, path);
}

TEST(Table, MemoTextsAreStoredWithTheRecord) {
    MemEnv env;
    const std::string path = "data/t_entretien.DBF";
    DbfTable::create(env, path,
                     {{"ENT_ID", 'N', 11, 0}, {"ENT_COM", 'M', 10, 0}, {"ENT_DATE", 'D', 8, 0}});
    MemoFile::create(env, "data/t_entretien.DBT", "t_entretien");
    buildProductionIndex(env, path, {{"IENT_PK", "ENT_ID"}, {"IENT_DT", "ENT_DATE"}});
    auto t = Table::open(env, path, Access::ReadWrite);
    RecordImage img = t->blank();
    t->set(img, 0, 1.0);
    t->set(img, 1, std::string("Vidange, filtres changés à Liège"));
    uint32_t r = t->append(img);
    EXPECT_EQ(t->get(r, 1), FieldValue(std::string("Vidange, filtres changés à Liège")));
    EXPECT_THROW(t->set(img, 1, std::string("Łódź")), Error);
    RecordImage e = t->image(r);
    t->set(e, 1, Null{});
    t->update(r, e);
    EXPECT_TRUE(isNull(t->get(r, 1)));
    // A blank date key: sorts after the real days in a tag without blanks.
    RecordImage d = t->blank();
    t->set(d, 0, 2.0);
    t->set(d, 2, Date{2020, 5, 1});
    t->append(d);
    const Tag* dt = t->tag("IENT_DT");
    ASSERT_EQ(dt->size(), 2u);
    EXPECT_EQ(dt->recnoAt(0), 2u);
    EXPECT_EQ(dt->recnoAt(1), 1u);
    EXPECT_EQ(dt->lowerBound(FieldValue(Null{})), 1u);
    EXPECT_EQ(dt->lowerBound(FieldValue(Date{2020, 5, 1})), 0u);
    EXPECT_INDEX_OK(env, path);
}

TEST(Table, ZapEmptiesTableAndTags) {
    MemEnv env;
    const std::string path = "data/t_km.DBF";
    writeReadings(env, path, 10, 20);
    buildProductionIndex(env, path, {{"IKM_PK", kKmKey}});
    auto t = Table::open(env, path, Access::ReadWrite);
    EXPECT_EQ(t->tag("IKM_PK")->size(), 200u);
    t->zap();
    EXPECT_EQ(t->recordCount(), 0u);
    EXPECT_EQ(t->tag("IKM_PK")->size(), 0u);
    EXPECT_INDEX_OK(env, path);
    t->append(reading(*t, 1, Date{2026, 3, 3}, 4));
    EXPECT_EQ(t->tag("IKM_PK")->recnoAt(0), 1u);
    EXPECT_INDEX_OK(env, path);
}

TEST(Table, TableWithoutIndexHasNoTags) {
    MemEnv env;
    DbfTable::create(env, "t.DBF", kmFields());
    auto t = Table::open(env, "t.DBF", Access::ReadWrite);
    EXPECT_TRUE(t->tagNames().empty());
    EXPECT_EQ(t->tag("IKM_PK"), nullptr);
    t->append(reading(*t, 1, Date{2026, 3, 3}, 4));
    EXPECT_EQ(t->recordCount(), 1u);
}

TEST(Table, BuildRefusesBadTagDefinitions) {
    MemEnv env;
    DbfTable::create(env, "t.DBF", kmFields());
    EXPECT_THROW(buildProductionIndex(env, "t.DBF", {{"IKM_PK", "NOPE"}}), Error);
    EXPECT_THROW(buildProductionIndex(env, "t.DBF", {{"", "KM_KM"}}), Error);
    EXPECT_THROW(buildProductionIndex(env, "t.DBF", {{"ABCDEFGHIJK", "KM_KM"}}), Error);
    EXPECT_THROW(buildProductionIndex(env, "t.DBF", {{"A", "KM_KM"}, {"a", "KM_DATE"}}), Error);
    EXPECT_FALSE(env.exists("t.MDX"));
}
