// The data module's record rules: identifier allocation on every insert and
// the deletion guards, over real files.
#include <gtest/gtest.h>

#include "DataFixture.h"

namespace corvanel::test {
namespace {

class UdataTest : public DataFixture {
  protected:
    void SetUp() override {
        DataFixture::SetUp();
        openAll();
    }
    // Appends a row and overwrites its allocated identifier.
    void addWithId(TTable& t, const char* idField, int id, const Values& more = {}) {
        Values v{{idField, id}};
        v.insert(v.end(), more.begin(), more.end());
        addRow(t, v);
    }
};

// ---- Identifier allocation ---------------------------------------------------

TEST_F(UdataTest, IdentifiersFollowTheLargestOfTheWholeTable) {
    TTable& tb = data().Ttypebus;
    TField& id = f("TtypebusTYBU_ID");
    tb.append();
    EXPECT_EQ(id.asInteger(), 1) << "an empty table starts at 1";
    EXPECT_EQ(data().NextId, 1);
    tb.cancel();
    for (int i : {1, 2, 7}) addWithId(tb, "TYBU_ID", i);
    tb.append();
    EXPECT_EQ(id.asString(), QStringLiteral("8")) << "visible before the row is stored";
    f("TtypebusTYBU_MOD").setAsString(QStringLiteral("Citaro"));
    tb.post();
    tb.last();
    boxes_.answer(BoxAnswer::Yes);  // the guard's question
    tb.deleteRecord();
    tb.append();
    EXPECT_EQ(id.asInteger(), 8) << "the largest freed is given again";
    tb.cancel();
    tb.locate(QStringLiteral("TYBU_ID"), 2);
    boxes_.answer(BoxAnswer::Yes);
    tb.deleteRecord();
    tb.append();
    EXPECT_EQ(id.asInteger(), 8) << "a freed identifier other than the largest is not reused";
}

TEST_F(UdataTest, EveryIdentifiedTableAllocatesItsOwn) {
    const struct {
        const char* table;
        const char* field;
    } tables[] = {
        {"Tanalyse", "ANA_ID"},      {"Tarticle", "ART_ID"},  {"Theader", "HEA_ID"},
        {"Tbus", "BUS_ID"},          {"Ttypeop", "TYOP_ID"},  {"Tentretien", "ENT_ID"},
        {"Tproprietaire", "PRO_ID"}, {"Ttypebus", "TYBU_ID"}, {"Tdetailcommande", "DET_ID"},
        {"Tcontrole", "CONT_ID"},    {"Tcpville", "CP_ID"},   {"Tfournisseur", "FOUR_ID"},
    };
    int base = 10;
    for (const auto& c : tables) {
        TTable& t = *data().findTable(QString::fromLatin1(c.table));
        addWithId(t, c.field, base);
        addWithId(t, c.field, base - 5);
        t.insert();  // a grid's Insert key allocates the same way
        EXPECT_EQ(t.fieldByName(QString::fromLatin1(c.field)).asInteger(), base + 1) << c.table;
        EXPECT_EQ(data().NextId, base + 1) << c.table;
        EXPECT_FALSE(t.modified()) << c.table;
        t.post();
        base += 100;
    }
    reopen();
    base = 10;
    for (const auto& c : tables) {
        TTable& t = *data().findTable(QString::fromLatin1(c.table));
        EXPECT_EQ(column(t, c.field), QStringList({QString::number(base - 5), QString::number(base),
                                                   QString::number(base + 1)}))
            << c.table;
        base += 100;
    }
    // Tables without identifier: nothing is written into a new row.
    for (TTable* t : {&data().Tkm, &data().Toperation, &data().Tbusoperation, &data().Ttempo}) {
        t->append();
        for (TField* field : t->fields())
            EXPECT_TRUE(field->isNull()) << field->name().toStdString();
        t->cancel();
    }
}

TEST_F(UdataTest, AllocationUnderAFilterSeesTheWholeTable) {
    TTable& ana = data().Tanalyse;
    addWithId(ana, "ANA_ID", 3, {{"ANA_BUS_ID", 5}});
    addWithId(ana, "ANA_ID", 9, {{"ANA_BUS_ID", 6}});
    addWithId(ana, "ANA_ID", 4, {{"ANA_BUS_ID", 5}});
    ana.setFilter(QStringLiteral("ana_bus_id =5"));
    ana.setFiltered(true);
    ana.last();
    ana.append();
    EXPECT_EQ(f("TanalyseANA_ID").asInteger(), 10);
    EXPECT_TRUE(ana.filtered());
    EXPECT_EQ(ana.filter(), QStringLiteral("ana_bus_id =5"));
    EXPECT_EQ(ana.indexName(), QStringLiteral("IANA_PK"));
    EXPECT_EQ(column(ana, "ANA_ID"), QStringList({"3", "4", "10"}));
    f("TanalyseANA_BUS_ID").setAsInteger(5);
    ana.post();
    // The Insert key after moving down: the allocation goes back to the first
    // visible row, and the new row stands before it.
    ana.last();
    ana.insert();
    EXPECT_EQ(ana.currentRow(), 0);
    EXPECT_EQ(column(ana, "ANA_ID"), QStringList({"11", "3", "4", "10"}));
    ana.cancel();
}

TEST_F(UdataTest, AllocationRestoresTheTagName) {
    TTable& tb = data().Ttypebus;
    for (int i : {1, 2}) addWithId(tb, "TYBU_ID", i);
    tb.setIndexName(QStringLiteral("ityBu_pk"));
    tb.append();
    EXPECT_EQ(f("TtypebusTYBU_ID").asInteger(), 3);
    EXPECT_EQ(tb.indexName(), QStringLiteral("ityBu_pk"));
    tb.cancel();
}

TEST_F(UdataTest, NextIdCarriesNothingFromOneTableToAnother) {
    for (int i : {1, 2, 3, 4, 5}) addWithId(data().Tbus, "BUS_ID", i);
    addWithId(data().Ttypebus, "TYBU_ID", 2);
    data().Tbus.append();
    EXPECT_EQ(f("TbusBUS_ID").asInteger(), 6);
    data().Tbus.cancel();
    data().Ttypebus.append();
    EXPECT_EQ(f("TtypebusTYBU_ID").asInteger(), 3);
    EXPECT_EQ(data().NextId, 3);
}

TEST_F(UdataTest, PostalCodeIdentifiersStopAt32767) {
    TTable& cp = data().Tcpville;
    addWithId(cp, "CP_ID", 32766, {{"CP_NUM", QStringLiteral("1000")}});
    cp.append();
    EXPECT_EQ(f("TcpvilleCP_ID").asInteger(), 32767);
    f("TcpvilleCP_NUM").setAsString(QStringLiteral("4000"));
    cp.post();
    EXPECT_EQ(errorOf([&] { cp.append(); }),
              QStringLiteral("32768 n'est pas une valeur correcte pour le champ 'Identifiant'. "
                             "Les valeurs doivent être comprises entre -32768 et 32767"));
    EXPECT_EQ(cp.state(), DataSetState::Browse) << "the new row is dropped";
    EXPECT_EQ(cp.rowCount(), 2);
    EXPECT_EQ(errorOf([&] { cp.insert(); }).left(5), QStringLiteral("32768"));
    reopen();
    EXPECT_EQ(column(data().Tcpville, "CP_ID"), QStringList({"32766", "32767"}));
}

TEST_F(UdataTest, IdentifiersBeyond32BitsAreRefusedBeforeTheNewRow) {
    TTable& tb = data().Ttypebus;
    addWithId(tb, "TYBU_ID", 2147483647);
    EXPECT_EQ(errorOf([&] { tb.append(); }),
              QStringLiteral("2147483648 n'est pas une valeur correcte pour le champ 'Identifiant "
                             "Type de bus'. Les valeurs doivent être comprises entre -2147483648 "
                             "et 2147483647"));
    EXPECT_EQ(tb.state(), DataSetState::Browse);
    EXPECT_EQ(tb.rowCount(), 1);
}

TEST_F(UdataTest, AFilterChangeRightAfterAnAppendLeavesNoRow) {
    TTable& ana = data().Tanalyse;
    ana.append();
    EXPECT_EQ(f("TanalyseANA_ID").asInteger(), 1);
    ana.setFilter(QStringLiteral("ana_bus_id =5"));
    EXPECT_EQ(ana.rowCount(), 0);
    EXPECT_EQ(ana.state(), DataSetState::Browse);
    // Written after the append: stored by the same completion.
    ana.append();
    f("TanalyseANA_BUS_ID").setAsString(QStringLiteral("5"));
    ana.setFilter(QStringLiteral("ana_bus_id =5"));
    ana.setFiltered(true);
    EXPECT_EQ(column(ana, "ANA_ID"), QStringList({"1"}));
}

TEST_F(UdataTest, ADeleteRightAfterAnAppendRunsNoGuard) {
    addWithId(data().Tbus, "BUS_ID", 1);
    addRow(data().Tkm, {{"KM_BUS_ID", 1}});
    data().Tbus.append();
    data().Tbus.deleteRecord();
    EXPECT_TRUE(boxes_.shown().empty());
    EXPECT_EQ(data().Tbus.rowCount(), 1);
    EXPECT_EQ(data().Tbus.state(), DataSetState::Browse);
}

// ---- Deletion guards -------------------------------------------------------------

struct GuardCase {
    const char* table;
    const char* idField;
    const char* refTable;
    const char* refField;
};

void PrintTo(const GuardCase& c, std::ostream* os) {
    *os << c.table << "<-" << c.refTable << "." << c.refField;
}

const GuardCase kReferences[] = {
    {"Tbus", "BUS_ID", "Tanalyse", "ANA_BUS_ID"},
    {"Tbus", "BUS_ID", "Tentretien", "ENT_BUS_ID"},
    {"Tbus", "BUS_ID", "Tkm", "KM_BUS_ID"},
    {"Tbus", "BUS_ID", "Tcontrole", "CONT_BUSID"},
    {"Tbus", "BUS_ID", "Tdetailcommande", "DET_BUS_ID"},
    {"Tentretien", "ENT_ID", "Toperation", "OP_ENT_ID"},
    {"Ttypeop", "TYOP_ID", "Tbusoperation", "BOP_TYOPID"},
    {"Ttypeop", "TYOP_ID", "Toperation", "OP_TYOP_ID"},
    {"Theader", "HEA_ID", "Tdetailcommande", "DET_HEA_ID"},
    {"Tproprietaire", "PRO_ID", "Tbus", "BUS_PRO_ID"},
    {"Tproprietaire", "PRO_ID", "Theader", "HEA_PROIDL"},
    {"Tproprietaire", "PRO_ID", "Theader", "HEA_PROIDF"},
    {"Tcpville", "CP_ID", "Tproprietaire", "PRO_CP_ID"},
    {"Tcpville", "CP_ID", "Tfournisseur", "FOUR_CP_ID"},
    {"Tfournisseur", "FOUR_ID", "Tarticle", "ART_FOURID"},
    {"Tarticle", "ART_ID", "Tdetailcommande", "DET_ART_ID"},
    {"Ttypebus", "TYBU_ID", "Tbusoperation", "BOP_TYBUID"},
    {"Ttypebus", "TYBU_ID", "Tbus", "BUS_TYBUID"},
};

class GuardTest : public UdataTest, public ::testing::WithParamInterface<GuardCase> {
  protected:
    // Rows 1 and 2 in the guarded table; in the referencing table a row naming
    // 2, then one naming 1 when `referenced`; the guarded table on row 1.
    void build(bool referenced) {
        const GuardCase& c = GetParam();
        guarded = data().findTable(QString::fromLatin1(c.table));
        ref = data().findTable(QString::fromLatin1(c.refTable));
        addWithId(*guarded, c.idField, 1);
        addWithId(*guarded, c.idField, 2);
        addRow(*ref, {{c.refField, 2}});
        if (referenced) addRow(*ref, {{c.refField, 1}});
        ref->first();
        ASSERT_TRUE(guarded->locate(QString::fromLatin1(c.idField), 1));
    }
    TTable* guarded = nullptr;
    TTable* ref = nullptr;
};

TEST_P(GuardTest, AReferenceRefusesWithoutAQuestion) {
    build(true);
    const GuardCase& c = GetParam();
    EXPECT_EQ(errorOf([&] { guarded->deleteRecord(); }), QStringLiteral("Erreur d'integrite"));
    EXPECT_TRUE(boxes_.shown().empty());
    EXPECT_TRUE(guarded->locate(QString::fromLatin1(c.idField), 1)) << "the row stays";
    EXPECT_EQ(ref->fieldByName(QString::fromLatin1(c.refField)).asInteger(), 1)
        << "the referencing table stands on the row found";
}

TEST_P(GuardTest, WithoutReferenceTheUserDecides) {
    build(false);
    const GuardCase& c = GetParam();
    const struct {
        BoxAnswer answer;
        bool deleted;
    } answers[] = {{BoxAnswer::No, false}, {BoxAnswer::Closed, false}, {BoxAnswer::Yes, true}};
    for (const auto& a : answers) {
        boxes_.clear();
        boxes_.answer(a.answer);
        if (a.deleted) {
            guarded->deleteRecord();
        } else {
            EXPECT_EQ(errorOf([&] { guarded->deleteRecord(); }),
                      QStringLiteral("Vous avez change d'avis"));
        }
        ASSERT_EQ(boxes_.shown().size(), 1u);
        EXPECT_EQ(boxes_.shown()[0].kind, ScriptedBoxes::Shown::Confirm);
        EXPECT_EQ(boxes_.shown()[0].text,
                  QStringLiteral("Etes vous  sur de vouloir supprimer cet enregistrement?"));
        EXPECT_EQ(boxes_.shown()[0].style, ConfirmStyle::NoDefaultNoEscape);
        EXPECT_EQ(guarded->rowCount(), a.deleted ? 1 : 2);
    }
    EXPECT_EQ(guarded->fieldByName(QString::fromLatin1(c.idField)).asInteger(), 2)
        << "exactly the one row went";
}

INSTANTIATE_TEST_SUITE_P(References, GuardTest, ::testing::ValuesIn(kReferences));

TEST_F(UdataTest, GuardsSearchInOrderAndStopAtTheFirstFound) {
    addWithId(data().Tbus, "BUS_ID", 1);
    addWithId(data().Tbus, "BUS_ID", 2);
    addRow(data().Tcontrole, {{"CONT_BUSID", 2}});
    addRow(data().Tcontrole, {{"CONT_BUSID", 1}});
    addRow(data().Tkm, {{"KM_BUS_ID", 2}, {"KM_DATE", QDate(2026, 6, 15)}});
    addRow(data().Tkm, {{"KM_BUS_ID", 1}, {"KM_DATE", QDate(2026, 6, 14)}});
    addRow(data().Tanalyse, {{"ANA_BUS_ID", 2}});
    data().Tcontrole.first();
    data().Tkm.first();
    data().Tbus.first();
    EXPECT_EQ(errorOf([&] { data().Tbus.deleteRecord(); }), QStringLiteral("Erreur d'integrite"));
    EXPECT_EQ(f("TkmKM_BUS_ID").asInteger(), 1) << "found in the readings";
    EXPECT_EQ(f("TcontroleCONT_BUSID").asInteger(), 2) << "inspections not searched";
    // An analysis, searched first, is where the refusal leaves Tanalyse.
    addRow(data().Tanalyse, {{"ANA_BUS_ID", 1}});
    data().Tanalyse.first();
    data().Tkm.first();
    data().Tbus.first();
    EXPECT_EQ(errorOf([&] { data().Tbus.deleteRecord(); }), QStringLiteral("Erreur d'integrite"));
    EXPECT_EQ(f("TanalyseANA_BUS_ID").asInteger(), 1);
    EXPECT_EQ(f("TanalyseANA_ID").asInteger(), 2);
    EXPECT_EQ(f("TkmKM_BUS_ID").asInteger(), 2) << "readings not searched";
}

TEST_F(UdataTest, AGuardStoresAPendingReferenceBeforeSearching) {
    addWithId(data().Tbus, "BUS_ID", 1);
    data().Tanalyse.append();
    f("TanalyseANA_BUS_ID").setAsInteger(1);
    EXPECT_EQ(errorOf([&] { data().Tbus.deleteRecord(); }), QStringLiteral("Erreur d'integrite"));
    EXPECT_EQ(data().Tanalyse.state(), DataSetState::Browse);
    EXPECT_EQ(data().Tanalyse.rowCount(), 1);
    // An appended row with nothing written is discarded by the same search.
    addWithId(data().Ttypebus, "TYBU_ID", 1);
    data().Tbusoperation.append();
    boxes_.answer(BoxAnswer::Yes);
    data().Ttypebus.deleteRecord();
    EXPECT_EQ(data().Tbusoperation.state(), DataSetState::Browse);
    EXPECT_EQ(data().Tbusoperation.rowCount(), 0);
    EXPECT_EQ(data().Ttypebus.rowCount(), 0);
}

TEST_F(UdataTest, GuardsSeeOnlyTheRowsTheFilterLetsThrough) {
    addWithId(data().Tbus, "BUS_ID", 1);
    addRow(data().Tanalyse, {{"ANA_BUS_ID", 1}});
    addRow(data().Tanalyse, {{"ANA_BUS_ID", 2}});
    data().Tanalyse.setFilter(QStringLiteral("ana_bus_id =2"));
    data().Tanalyse.setFiltered(true);
    boxes_.answer(BoxAnswer::No);
    EXPECT_EQ(errorOf([&] { data().Tbus.deleteRecord(); }),
              QStringLiteral("Vous avez change d'avis"));
    EXPECT_EQ(boxes_.shown().size(), 1u);
}

TEST_F(UdataTest, ARefusedDeletionLeavesAnEditPending) {
    addWithId(data().Tbus, "BUS_ID", 1);
    addRow(data().Tkm, {{"KM_BUS_ID", 1}});
    data().Tbus.edit();
    f("TbusBUS_NUMPL").setAsString(QStringLiteral("1-ABC-234"));
    EXPECT_EQ(errorOf([&] { data().Tbus.deleteRecord(); }), QStringLiteral("Erreur d'integrite"));
    EXPECT_EQ(data().Tbus.state(), DataSetState::Edit);
    EXPECT_TRUE(data().Tbus.modified());
    EXPECT_EQ(f("TbusBUS_NUMPL").asString(), QStringLiteral("1-ABC-234"));
    data().Tbus.cancel();
    EXPECT_EQ(f("TbusBUS_NUMPL").asString(), QString());
}

TEST_F(UdataTest, AVisitWithoutOperationsCanBeDeleted) {
    addWithId(data().Tentretien, "ENT_ID", 1);
    addRow(data().Toperation, {{"OP_ENT_ID", 1}});
    EXPECT_EQ(errorOf([&] { data().Tentretien.deleteRecord(); }),
              QStringLiteral("Erreur d'integrite"));
    data().Toperation.deleteRecord();
    boxes_.answer(BoxAnswer::Yes);
    data().Tentretien.deleteRecord();
    EXPECT_EQ(data().Tentretien.rowCount(), 0);
}

TEST_F(UdataTest, DeletingOnAnEmptyGuardedTableFailsBeforeTheGuard) {
    EXPECT_EQ(errorOf([&] { data().Tbus.deleteRecord(); }),
              QStringLiteral("Tbus: Impossible d'effectuer cette opération sur un ensemble de "
                             "données vide"));
    EXPECT_TRUE(boxes_.shown().empty());
}

}  // namespace
}  // namespace corvanel::test
