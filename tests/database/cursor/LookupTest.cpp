// Lookup fields and the owner's postal code and locality: computed on
// reading a row, recomputed when the key is written, empty without a match,
// and the drop-down lists' choice of a row.
#include <gtest/gtest.h>

#include "database/DataFixture.h"

namespace corvanel::test {
namespace {

class LookupTest : public DataFixture {
  protected:
    // The tests assume identifiers follow insertion order: models Citaro 1 and Urbino 2, postal
    // codes 1000 Bruxelles 1 and 4000 Liège 2. Owner TEC points to code 2, STIB to a code 9 that
    // does not exist, and Privé to none.
    void SetUp() override {
        DataFixture::SetUp();
        openAll();
        addRow(data().Ttypebus, {{"TYBU_MOD", QStringLiteral("Citaro")}});
        addRow(data().Ttypebus, {{"TYBU_MOD", QStringLiteral("Urbino")}});
        addRow(data().Tcpville,
               {{"CP_NUM", QStringLiteral("1000")}, {"CP_LOC", QStringLiteral("Bruxelles")}});
        addRow(data().Tcpville,
               {{"CP_NUM", QStringLiteral("4000")}, {"CP_LOC", QStringLiteral("Liège")}});
        addRow(data().Tproprietaire, {{"PRO_NOM", QStringLiteral("TEC")}, {"PRO_CP_ID", 2}});
        addRow(data().Tproprietaire, {{"PRO_NOM", QStringLiteral("STIB")}, {"PRO_CP_ID", 9}});
        addRow(data().Tproprietaire, {{"PRO_NOM", QStringLiteral("Privé")}});
        // Buses: (model 2, owner 1), (model 9, owner 2), (no model, no owner).
        addRow(data().Tbus, {{"BUS_TYBUID", 2}, {"BUS_PRO_ID", 1}});
        addRow(data().Tbus, {{"BUS_TYBUID", 9}, {"BUS_PRO_ID", 2}});
        addRow(data().Tbus, {{"BUS_NUMPL", QStringLiteral("X")}});
        // Both tables start on their first row, so the current bus is bus 1 and the model table
        // stands on Citaro.
        data().Tbus.first();
        data().Ttypebus.first();
    }
};

// Bus 1 has model 2, so its lookup reads Urbino. Bus 2's model 9 matches nothing and bus 3's key
// is empty, and both give a null lookup with empty text. Owner names resolve the same way.
TEST_F(LookupTest, LookupFieldsShowTheResultOfTheMatchingRow) {
    EXPECT_EQ(column(data().Tbus, "Bus_tybu_mod"), QStringList({"Urbino", "", ""}));
    EXPECT_EQ(column(data().Tbus, "bus_pro_nom"), QStringList({"TEC", "STIB", ""}));
    EXPECT_EQ(f("TbusBus_tybu_mod").asString(), QStringLiteral("Urbino"));
    data().Tbus.next();
    EXPECT_EQ(f("TbusBus_tybu_mod").asString(), QString()) << "no model 9";
    EXPECT_TRUE(f("TbusBus_tybu_mod").isNull());
    EXPECT_EQ(f("Tbusbus_pro_nom").asString(), QStringLiteral("STIB"));
    data().Tbus.next();
    EXPECT_EQ(f("Tbusbus_pro_nom").asString(), QString()) << "empty key";
}

TEST_F(LookupTest, TheOwnersPostalCodeAndLocality) {
    TTable& pro = data().Tproprietaire;
    // pro_cp_ville joins the postal code and the locality with a space. TEC's key 2 gives "4000
    // Liège", while STIB's key 9 and Privé's empty key give empty text.
    EXPECT_EQ(column(pro, "pro_cp_ville"), QStringList({"4000 Liège", "", ""}));
    pro.first();
    EXPECT_EQ(f("Tproprietairepro_cp_ville").asString(), QStringLiteral("4000 Liège"));
    pro.edit();
    // Writing the key during an edit recomputes the joined text at once, before any post.
    f("TproprietairePRO_CP_ID").setAsInteger(1);
    EXPECT_EQ(f("Tproprietairepro_cp_ville").asString(), QStringLiteral("1000 Bruxelles"));
    // Chosen in its list of postal codes, it writes PRO_CP_ID.
    data().Tcpville.first();
    // Row 1 of the postal-code table is Liège, so its identifier 2 is written into PRO_CP_ID.
    f("Tproprietairepro_cp_ville").chooseLookupRow(1);
    EXPECT_EQ(f("TproprietairePRO_CP_ID").asInteger(), 2);
    EXPECT_EQ(f("Tproprietairepro_cp_ville").asString(), QStringLiteral("4000 Liège"));
    // A text that no row of the list produces is refused with an error naming the table and the
    // field.
    EXPECT_EQ(errorOf([&] { f("Tproprietairepro_cp_ville").setAsString(QStringLiteral("x")); }),
              QStringLiteral("Tproprietaire: 'x' ne figure pas dans la liste du champ "
                             "'pro_cp_ville'"));
    pro.post();
    data().Tcpville.close();
    pro.first();
    // The owner's key still holds 2, but with the postal-code table closed the lookup reads empty.
    EXPECT_EQ(f("Tproprietairepro_cp_ville").asString(), QString()) << "postal codes closed";
}

TEST_F(LookupTest, WritingTheKeyRecomputesAtOnce) {
    TTable& bus = data().Tbus;
    int changes = 0;
    QObject context;
    // The lambda counts only signals for the model lookup, and exactly one is expected per key
    // write. The context object ends the connection when it is destroyed at the end of the test.
    QObject::connect(&data().Dbus, &TDataSource::fieldChanged, &context, [&](TField* field) {
        if (field == &f("TbusBus_tybu_mod")) ++changes;
    });
    bus.edit();
    f("TbusBUS_TYBUID").setAsInteger(1);
    EXPECT_EQ(f("TbusBus_tybu_mod").asString(), QStringLiteral("Citaro"));
    EXPECT_EQ(changes, 1);
    // textAt(0) reads row 0, the row being edited, so it must already show the unposted Citaro.
    EXPECT_EQ(f("TbusBus_tybu_mod").textAt(0), QStringLiteral("Citaro")) << "the row being edited";
    // Cancelling restores key 2, and the lookup goes back to Urbino.
    bus.cancel();
    EXPECT_EQ(f("TbusBus_tybu_mod").asString(), QStringLiteral("Urbino"));
}

// Moving the bus table completes the model table's pending edit. The new name is posted and shows
// in the lookup, the table returns to Browse, and it stays on row 1 through later bus moves.
TEST_F(LookupTest, ReadingARowCompletesTheLookupTableAndLeavesItWhereItWas) {
    TTable& tb = data().Ttypebus;
    tb.next();  // Urbino
    tb.edit();
    f("TtypebusTYBU_MOD").setAsString(QStringLiteral("Urbino 18"));
    data().Tbus.first();  // reads bus 1, whose model is 2
    EXPECT_EQ(tb.state(), DataSetState::Browse);
    EXPECT_EQ(f("TbusBus_tybu_mod").asString(), QStringLiteral("Urbino 18"));
    EXPECT_EQ(tb.currentRow(), 1);
    data().Tbus.last();
    EXPECT_EQ(tb.currentRow(), 1);
    // An unmodified new model is dropped by the same completion.
    tb.append();
    data().Tbus.first();
    EXPECT_EQ(tb.state(), DataSetState::Browse);
    EXPECT_EQ(tb.rowCount(), 2);
}

// Unlike moving the bus table, a grid read through textAt shows the last posted name and leaves
// the edit pending.
TEST_F(LookupTest, GridsReadLookupsWithoutCompletingAnything) {
    TTable& tb = data().Ttypebus;
    tb.edit();
    f("TtypebusTYBU_MOD").setAsString(QStringLiteral("changé"));
    EXPECT_EQ(f("TbusBus_tybu_mod").textAt(0), QStringLiteral("Urbino"));
    EXPECT_EQ(tb.state(), DataSetState::Edit);
    tb.cancel();
}

// With the model table closed, every model lookup reads empty, while owner lookups from another
// table still resolve.
TEST_F(LookupTest, ClosedLookupTablesReadEmpty) {
    data().Ttypebus.close();
    data().Tbus.first();
    EXPECT_EQ(f("TbusBus_tybu_mod").asString(), QString());
    EXPECT_EQ(column(data().Tbus, "Bus_tybu_mod"), QStringList({"", "", ""}));
    EXPECT_EQ(f("Tbusbus_pro_nom").asString(), QStringLiteral("TEC"));
}

TEST_F(LookupTest, LookupsOfEveryKind) {
    // These rows are taken to have identifier 1, so each key of 1 below refers to them; the
    // supplier's postal-code key 2 points to 4000 Liège. The bus edit gives bus 1 the VIN that the
    // order detail looks up.
    addRow(data().Theader, {{"HEA_NUM", 2026001}});
    addRow(data().Tentretien, {{"ENT_DATE", QDate(2026, 12, 16)}});
    addRow(data().Ttypeop, {{"TYOP_LIB", QStringLiteral("Vidange")}});
    addRow(data().Tfournisseur, {{"FOUR_SOC", QStringLiteral("Pièces SA")}, {"FOUR_CP_ID", 2}});
    addRow(data().Tarticle, {{"ART_LIB", QStringLiteral("Filtre")}, {"ART_FOURID", 1}});
    addRow(data().Toperation, {{"OP_ENT_ID", 1}, {"OP_TYOP_ID", 1}});
    addRow(data().Tbusoperation, {{"BOP_TYBUID", 1}, {"BOP_TYOPID", 1}});
    addRow(data().Tdetailcommande, {{"DET_BUS_ID", 1}, {"DET_ART_ID", 1}, {"DET_HEA_ID", 1}});
    data().Tbus.first();
    data().Tbus.edit();
    f("TbusBUS_NUMID").setAsString(QStringLiteral("VIN-1"));
    data().Tbus.post();
    data().Tdetailcommande.first();
    const struct {
        const char* field;
        const char* text;
    } cases[] = {
        {"TdetailcommandeDET_HEA_NUM", "2026001"}, {"TdetailcommandeDET_ART_LIB", "Filtre"},
        {"TdetailcommandeDET_BUS_NUMID", "VIN-1"}, {"Toperationop_ent_date", "16/12/2026"},
        {"Toperationop_tyop_lib", "Vidange"},      {"Tbusoperationbop_tybumod", "Citaro"},
        {"Tbusoperationbop_tyoplib", "Vidange"},   {"TfournisseurFOU_C_CP", "4000"},
        {"TfournisseurFOU_CP_VILLE", "Liège"},     {"TarticleART_FOUR_SOC", "Pièces SA"},
    };
    // Each open table moves to its first row, so every lookup reads the rows just added.
    for (TTable* t : data().tables())
        if (t->active()) t->first();
    for (const auto& c : cases)
        EXPECT_EQ(f(c.field).asString(), QString::fromUtf8(c.text)) << c.field;
    // Lookup values keep their type, a qint64 for the order number and a QDate for the visit.
    // asString formats that date as d/MM/yyyy.
    EXPECT_EQ(f("TdetailcommandeDET_HEA_NUM").value(), QVariant(qint64(2026001)));
    EXPECT_EQ(f("Toperationop_ent_date").value(), QVariant(QDate(2026, 12, 16)));
    // The lookup table's filter applies: a visit it hides has no date here.
    data().Tentretien.setFilter(QStringLiteral("ent_bus_id =7"));
    data().Tentretien.setFiltered(true);
    data().Toperation.first();
    EXPECT_EQ(f("Toperationop_ent_date").asString(), QString());
}

TEST_F(LookupTest, DropDownListsMoveTheLookupTableAndWriteTheKey) {
    TTable& tb = data().Ttypebus;
    TField& model = f("TbusBus_tybu_mod");
    tb.first();
    // prepareLookupList moves the model table onto the row matching the current key. For model 9,
    // which matches nothing, it goes to row 0.
    model.prepareLookupList();  // bus 1: model 2
    EXPECT_EQ(tb.currentRow(), 1);
    data().Tbus.next();  // model 9: none
    tb.last();
    model.prepareLookupList();
    EXPECT_EQ(tb.currentRow(), 0);
    // Choosing a row puts the bus table in Edit, copies that row's identifier into the key and
    // leaves the model table on the chosen row.
    model.chooseLookupRow(1);
    EXPECT_EQ(data().Tbus.state(), DataSetState::Edit);
    EXPECT_EQ(f("TbusBUS_TYBUID").asInteger(), 2);
    EXPECT_EQ(model.asString(), QStringLiteral("Urbino"));
    EXPECT_EQ(tb.currentRow(), 1);
    // By text: the row whose result is the text.
    model.setAsString(QStringLiteral("Citaro"));
    EXPECT_EQ(f("TbusBUS_TYBUID").asInteger(), 1);
    EXPECT_EQ(errorOf([&] { model.setAsString(QStringLiteral("Volvo")); }),
              QStringLiteral("Tbus: 'Volvo' ne figure pas dans la liste du champ 'Modèle'"));
    data().Tbus.post();
    // After the post and reopen, bus 2 still reads Citaro, so the key written through the lookup
    // was stored.
    reopen();
    data().Tbus.locate(QStringLiteral("BUS_ID"), 2);
    EXPECT_EQ(f("TbusBus_tybu_mod").asString(), QStringLiteral("Citaro"));
}

TEST_F(LookupTest, AnEmptyKeyRefersToNoRow) {
    // Models without identifier and with identifier 0 besides Citaro (1) and
    // Urbino (2); a bus of model 0 after the three buses of the fixture, the
    // third of which has no model. Each order of the models is tried: by
    // identifier (searched through the tag), and in the file's order.
    TTable& tb = data().Ttypebus;
    // One model has a null identifier and one has identifier 0. A bus with an empty key must match
    // neither, while the new bus with key 0 matches Zéro, so null and zero stay apart.
    addRow(tb, {{"TYBU_ID", QVariant()}, {"TYBU_MOD", QStringLiteral("Sans identifiant")}});
    addRow(tb, {{"TYBU_ID", 0}, {"TYBU_MOD", QStringLiteral("Zéro")}});
    addRow(data().Tbus, {{"BUS_TYBUID", 0}});
    TTable& bus = data().Tbus;
    // Each pass checks the same expectations whether the model table uses the primary-key tag or
    // no tag.
    for (const char* tag : {"ITYBU_PK", ""}) {
        SCOPED_TRACE(tag);
        tb.setIndexName(QString::fromLatin1(tag));
        EXPECT_EQ(column(bus, "Bus_tybu_mod"), QStringList({"Urbino", "", "", "Zéro"}));
        bus.locate(QStringLiteral("BUS_NUMPL"), QStringLiteral("X"));
        EXPECT_TRUE(f("TbusBus_tybu_mod").isNull());
        bus.last();
        EXPECT_EQ(f("TbusBus_tybu_mod").asString(), QStringLiteral("Zéro"));
        // Writing an empty key empties the lookup at once.
        bus.edit();
        f("TbusBUS_TYBUID").setValue(QVariant());
        EXPECT_EQ(f("TbusBus_tybu_mod").asString(), QString());
        bus.cancel();
    }
    // The drop-down list of a bus without model stands on the first model.
    tb.setIndexName(QStringLiteral("ITYBU_PK"));
    // With an empty key, prepareLookupList puts the model table on row 0, even though a model with
    // a null identifier exists.
    bus.locate(QStringLiteral("BUS_NUMPL"), QStringLiteral("X"));
    tb.last();
    f("TbusBus_tybu_mod").prepareLookupList();
    EXPECT_EQ(tb.currentRow(), 0);
}

TEST_F(LookupTest, ChoosingOnAnEmptyTableStartsANewRecord) {
    TTable& bus = data().Tbus;
    bus.emptyTable();
    // On an empty bus table, choosing a model starts an insert. The insert gets BUS_ID 1, takes
    // row 0's key, so the lookup reads Citaro, and marks the record modified.
    f("TbusBus_tybu_mod").chooseLookupRow(0);
    EXPECT_EQ(bus.state(), DataSetState::Insert);
    EXPECT_EQ(f("TbusBUS_ID").asInteger(), 1);
    EXPECT_EQ(f("TbusBus_tybu_mod").asString(), QStringLiteral("Citaro"));
    EXPECT_TRUE(bus.modified());
}

}  // namespace
}  // namespace corvanel::test
