// The fleet overview's steps, each on its own, and the empty references that
// refer to no row.
#include <gtest/gtest.h>

#include <array>

#include "database/FleetFixture.h"
#include "database/fleet/FleetOverview.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

using FleetOverviewTest = FleetFixture;

}  // namespace

TEST_F(FleetOverviewTest, NewestReadingsFromTheTopAndBusesLookedUpBelowIt) {
    const QDate d(2026, 6, 10);
    // Bus 1: newest reading without kilometres, the day before with.
    reading(d.addDays(2), 1, QVariant());
    reading(d.addDays(1), 1, 1500.5);
    reading(d, 1, 1400);
    // Bus 2: only old readings, the newest of them without kilometres.
    reading(d.addDays(-30), 2, QVariant());
    reading(d.addDays(-31), 2, 700);
    // A reading of no bus: it is not bus 0's.
    reading(d.addDays(3), QVariant(), 99);
    // Read from the top whole, then with only two rows read from the top:
    // the buses not met are followed day by day through the tag, or looked
    // up (with many such buses, or a tag without the day ahead of the bus);
    // bus 3 and bus 0 have no reading.
    std::vector<qint64> many{0, 1, 2, 3};
    for (qint64 b = 100; b < 100 + qint64(kBusesFollowed); ++b) many.push_back(b);
    const struct {
        int top;
        std::vector<qint64> buses;
        const char* tag;
    } cases[] = {
        {1 << 16, {0, 1, 2, 3}, "ikm_pk"},
        {2, {0, 1, 2, 3}, "ikm_pk"},
        {2, many, "ikm_pk"},
        {2, {0, 1, 2, 3}, ""},  // the table file's order: the same, readings stored newest first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.top << " " << c.buses.size() << " " << c.tag);
        data().Tkm.setIndexName(QString::fromLatin1(c.tag));
        // A row being typed is not a reading yet.
        data().Tkm.append();
        data().Tkm.fieldByName("KM_BUS_ID").setValue(3);
        data().Tkm.fieldByName("KM_KM").setValue(5);
        const NewestReadings r = newestReadings(data().Tkm, c.buses, data().conversions(), c.top);
        data().Tkm.cancel();
        EXPECT_EQ(r.firstText.size(), 2u);
        EXPECT_EQ(r.firstText.at(1), "");
        EXPECT_EQ(r.currentKm.at(1), 1500.5);
        EXPECT_EQ(r.firstText.at(2), "");
        EXPECT_EQ(r.currentKm.at(2), 700);
        EXPECT_FALSE(r.firstText.count(0));
        EXPECT_FALSE(r.firstText.count(3));
        EXPECT_FALSE(r.currentKm.count(3));
    }
}

TEST_F(FleetOverviewTest, LatestInspectionByDateThenIdentifier) {
    Tdata& d = data();
    auto inspection = [&](const QVariant& bus, const QVariant& done, const QVariant& limit) {
        addRow(d.Tcontrole, {{"CONT_BUSID", bus}, {"CONT_DTRE", done}, {"CONT_DTLI", limit}});
    };
    inspection(1, QDate(2026, 3, 2), QDate(2027, 3, 1));    // id 1
    inspection(1, QDate(2025, 3, 1), QDate(2026, 3, 1));    // id 2: older
    inspection(1, QVariant(), QVariant());                  // id 3: no date, oldest
    inspection(2, QDate(2024, 1, 1), QVariant());           // id 4
    inspection(2, QDate(2024, 1, 1), QDate(2025, 1, 1));    // id 5: same day, larger id
    inspection(QVariant(), QDate(2026, 6, 1), QVariant());  // of no bus
    const auto latest = latestInspections(d.Tcontrole);
    EXPECT_EQ(latest.size(), 2u);
    EXPECT_EQ(latest.at(1).id, 1);
    EXPECT_EQ(latest.at(1).limit, QDate(2027, 3, 1));
    EXPECT_EQ(latest.at(2).id, 5);
    EXPECT_EQ(latest.at(2).limit, QDate(2025, 1, 1));
    EXPECT_FALSE(latest.count(0));
}

TEST_F(FleetOverviewTest, NextOperationGivesEachTimedTypeWithItsLastVisit) {
    Tdata& d = data();
    addRow(d.Ttypeop, {{"TYOP_LIB", "Vidange"}, {"TYOP_KIL", 15000}});    // 1
    addRow(d.Ttypeop, {{"TYOP_LIB", "Freins"}, {"TYOP_KIL", 40000}});     // 2
    addRow(d.Ttypeop, {{"TYOP_LIB", "Visite"}});                          // 3
    addRow(d.Ttypeop, {{"TYOP_LIB", "Climatisation"}, {"TYOP_KIL", 1}});  // 4, not linked
    addRow(d.Ttypeop, {{"TYOP_LIB", "Négatif"}, {"TYOP_KIL", -5}});       // 5: no interval
    for (int t : {3, 2, 1, 5}) addRow(d.Tbusoperation, {{"BOP_TYBUID", 1}, {"BOP_TYOPID", t}});
    addRow(d.Tbusoperation, {{"BOP_TYBUID", 2}, {"BOP_TYOPID", 3}});
    // Bus 1: Vidange at 90000 on 2/05/2026 and at 80000 later (a visit typed
    // with the wrong kilometres): the highest kilometres, the latest day.
    auto visit = [&](int bus, double km, const QDate& day, int type) {
        addRow(d.Tentretien, {{"ENT_BUS_ID", bus},
                              {"ENT_KMREEL", km},
                              {"ENT_DATE", day.isValid() ? QVariant(day) : QVariant()}});
        addRow(d.Toperation,
               {{"OP_ENT_ID", d.Tentretien.fieldByName("ENT_ID").value()}, {"OP_TYOP_ID", type}});
    };
    visit(1, 90000, QDate(2026, 5, 2), 1);
    visit(1, 80000, QDate(2026, 5, 20), 1);
    visit(1, 70000, QDate(), 2);  // undated
    visit(2, 10000, QDate(2025, 1, 1), 1);
    const NextOperation next(d);

    // Current kilometres: the latest reading, else the highest visit, else 0.
    EXPECT_EQ(next.currentKm(1, 100500.5), 100500.5);
    EXPECT_EQ(next.currentKm(1, std::nullopt), 90000);
    EXPECT_EQ(next.currentKm(7, std::nullopt), 0);

    // Every type with an interval, once, by identifier.
    const auto dues = next.duesFor(1, 1);
    ASSERT_EQ(dues.size(), 2u);
    EXPECT_EQ(dues[0].type, 1);
    EXPECT_EQ(dues[0].label, "Vidange");
    EXPECT_EQ(dues[0].intervalKm, 15000);
    EXPECT_EQ(dues[0].months, 0);
    EXPECT_EQ(dues[0].lastDoneKm, 90000);
    EXPECT_EQ(dues[0].lastDoneDay, QDate(2026, 5, 20));
    EXPECT_EQ(dues[1].type, 2);
    EXPECT_EQ(dues[1].lastDoneKm, 70000);
    EXPECT_FALSE(dues[1].lastDoneDay.isValid());
    // Never done: no last visit, whatever the other buses did.
    for (const std::optional<qint64> bus : {std::optional<qint64>(5), std::optional<qint64>()}) {
        const auto never = next.duesFor(bus, 1);
        ASSERT_EQ(never.size(), 2u);
        EXPECT_FALSE(never[0].lastDoneKm);
        EXPECT_FALSE(never[0].lastDoneDay.isValid());
    }
    EXPECT_TRUE(next.duesFor(1, 2).empty()) << "only a type without interval";
    EXPECT_TRUE(next.duesFor(1, 3).empty()) << "a model without types";
    EXPECT_TRUE(next.duesFor(1, std::nullopt).empty());
}

TEST_F(FleetOverviewTest, NextOperationReadsEveryStoredVisitWhateverItsIdentifier) {
    Tdata& d = data();
    addRow(d.Ttypeop, {{"TYOP_LIB", "Vidange"}, {"TYOP_KIL", 15000}});
    addRow(d.Tbusoperation, {{"BOP_TYBUID", 1}, {"BOP_TYOPID", 1}});
    // Identifiers as the program gives them, and far apart (typed elsewhere).
    for (const std::array<double, 3> ids :
         {std::array<double, 3>{1, 2, 3}, std::array<double, 3>{-5, 2000000000, 7}}) {
        SCOPED_TRACE(ids[1]);
        d.Tentretien.setFiltered(false);
        d.Toperation.emptyTable();
        d.Tentretien.emptyTable();
        const auto [a, b, c] = ids;
        addRow(d.Tentretien, {{"ENT_ID", a}, {"ENT_BUS_ID", 1}, {"ENT_KMREEL", 90000.5}});
        addRow(d.Tentretien, {{"ENT_ID", b}, {"ENT_BUS_ID", 1}, {"ENT_KMREEL", 70000}});
        addRow(d.Tentretien, {{"ENT_ID", c}, {"ENT_BUS_ID", 2}, {"ENT_KMREEL", 10000}});
        // The same identifier again: the first visit holds it.
        addRow(d.Tentretien, {{"ENT_ID", b}, {"ENT_BUS_ID", 2}, {"ENT_KMREEL", 99999}});
        for (double visit : {a, b, c})
            addRow(d.Toperation, {{"OP_ENT_ID", visit}, {"OP_TYOP_ID", 1}});
        // A window's filter hides no visit from the computation.
        d.Tentretien.setFilter(QStringLiteral("ent_bus_id =2"));
        d.Tentretien.setFiltered(true);

        const NextOperation next(d);
        const auto bus1 = next.duesFor(1, 1);
        ASSERT_EQ(bus1.size(), 1u);
        EXPECT_EQ(bus1[0].lastDoneKm, 90000.5);
        const auto bus2 = next.duesFor(2, 1);
        ASSERT_EQ(bus2.size(), 1u);
        EXPECT_EQ(bus2[0].lastDoneKm, 10000);
        EXPECT_EQ(next.currentKm(2, std::nullopt), 99999) << "every visit of the bus counts";
    }
}

TEST_F(FleetOverviewTest, EmptyReferencesReferToNoRowAndOverdueCellsSayWhy) {
    Tdata& d = data();
    // A model whose identifier is empty, and one numbered as usual.
    d.Ttypebus.append();
    d.Ttypebus.fieldByName("TYBU_MOD").setValue("Sans numéro");
    d.Ttypebus.fieldByName("TYBU_ID").setValue(QVariant());
    d.Ttypebus.post();
    addRow(d.Ttypebus, {{"TYBU_MOD", "Van Hool A330"}});
    const QVariant model = d.Ttypebus.fieldByName("TYBU_ID").value();
    ASSERT_TRUE(model.isValid());
    addRow(d.Tbus, {{"BUS_NUMPL", "1-AAA-111"}, {"BUS_TYBUID", model}});
    addRow(d.Tbus, {{"BUS_NUMPL", "2-BBB-222"}, {"BUS_TYBUID", QVariant()}});
    const QVariant bus1 = 1;
    addRow(d.Ttypeop, {{"TYOP_LIB", "Vidange"}, {"TYOP_KIL", 15000}});
    addRow(d.Tbusoperation, {{"BOP_TYBUID", model}, {"BOP_TYOPID", 1}});
    addRow(
        d.Tcontrole,
        {{"CONT_BUSID", bus1}, {"CONT_DTRE", QDate(2025, 3, 1)}, {"CONT_DTLI", QDate(2026, 3, 1)}});
    reading(QDate(2026, 6, 14), bus1, 16000);
    reading(QDate(2026, 1, 5), bus1, 0);  // its start: Vidange never done is due at 15000

    const auto rows = computeFleetOverview(d, QDate(2026, 6, 15));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].cells[2], "Van Hool A330");
    EXPECT_TRUE(rows[0].inspectionOverdue);
    EXPECT_EQ(rows[0].inspectionLimit, QDate(2026, 3, 1));
    EXPECT_EQ(rows[0].cells[4], "16000");
    EXPECT_EQ(rows[0].cells[5], "Vidange");
    EXPECT_EQ(rows[0].operationState, DueState::Past);
    EXPECT_EQ(rows[0].operationWhy, "Dépassée de 1\u202F000 km — jamais faite");
    // The empty model reference is not the model without identifier.
    EXPECT_EQ(rows[1].cells[2], kNoModel);
    EXPECT_EQ(rows[1].cells[5], kNoOperation);
    EXPECT_EQ(rows[1].operationState, DueState::None);
    EXPECT_EQ(rows[1].operationWhy, "");
    EXPECT_FALSE(rows[1].inspectionOverdue);
}
