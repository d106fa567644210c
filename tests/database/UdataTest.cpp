// The data module's record rules: identifier allocation on every insert and
// the deletion guards, over real files.
#include <gtest/gtest.h>

#include <algorithm>

#include "database/DataFixture.h"
#include "database/catalogue/Schema.h"
#include "database/dbase/DbfTable.h"

namespace corvanel::test {
namespace {

// Every test starts with all sixteen tables open over an empty data set, because allocation and
// the deletion guards read tables other than the one being changed.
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
    // Allocation gives the largest identifier in the table plus one. It never gives the row count
    // plus one and never fills gaps: with rows 1, 2 and 7 the next is 8, not 3 or 4.
    TTable& tb = data().Ttypebus;
    TField& id = f("TtypebusTYBU_ID");
    tb.append();
    EXPECT_EQ(id.asInteger(), 1) << "an empty table starts at 1";
    EXPECT_EQ(data().NextId, 1);
    // The cancelled row was never stored, so its identifier 1 is not counted when the rows 1, 2
    // and 7 are added.
    tb.cancel();
    for (int i : {1, 2, 7}) addWithId(tb, "TYBU_ID", i);
    tb.append();
    EXPECT_EQ(id.asString(), QStringLiteral("8")) << "visible before the row is stored";
    f("TtypebusTYBU_MOD").setAsString(QStringLiteral("Citaro"));
    tb.post();
    // The row just posted holds 8, the largest, so the next delete frees exactly the largest
    // identifier.
    tb.last();
    // Ttypebus is guarded, but nothing refers to model 8, so the guard only asks for confirmation,
    // and this queued Yes answers it.
    boxes_.answer(BoxAnswer::Yes);  // the guard's question
    tb.deleteRecord();
    tb.append();
    EXPECT_EQ(id.asInteger(), 8) << "the largest freed is given again";
    tb.cancel();
    tb.locate(QStringLiteral("TYBU_ID"), 2);
    boxes_.answer(BoxAnswer::Yes);
    tb.deleteRecord();
    // After 8 and then 2 are deleted, the largest left is 7, so 8 is given again and the gap at 2
    // stays empty.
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
    // Each table's base is 100 above the last, so a value left over from an earlier table could
    // never match the expected base + 1.
    int base = 10;
    for (const auto& c : tables) {
        TTable& t = *data().findTable(QString::fromLatin1(c.table));
        addWithId(t, c.field, base);
        // The smaller identifier goes in last, so the allocation must take the maximum, not the
        // last row stored: base 10 with rows 10 and 5 gives 11.
        addWithId(t, c.field, base - 5);
        t.insert();  // a grid's Insert key allocates the same way
        EXPECT_EQ(t.fieldByName(QString::fromLatin1(c.field)).asInteger(), base + 1) << c.table;
        EXPECT_EQ(data().NextId, base + 1) << c.table;
        // Writing the allocated identifier into the new row does not count as a user change.
        EXPECT_FALSE(t.modified()) << c.table;
        t.post();
        base += 100;
    }
    // The files are read back from scratch here. Each table lists its three rows by ascending
    // identifier (5, 10, 11 for the first), whatever the insertion order.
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

// The filter shows only rows 3 and 4, but the hidden row 9 still sets the next identifier to 10.
// The filter, its text and the tag the table opened with must all be back afterwards.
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
    // The pending row counts among the visible rows. It follows the last row because append was
    // called after last().
    EXPECT_EQ(column(ana, "ANA_ID"), QStringList({"3", "4", "10"}));
    f("TanalyseANA_BUS_ID").setAsInteger(5);
    ana.post();
    // The Insert key after moving down: the allocation goes back to the first
    // visible row, and the new row stands before it.
    ana.last();
    // insert() after last() does not add at the cursor. The new row 11 (one above the stored 10)
    // goes to row 0, ahead of the visible 3, 4 and 10.
    ana.insert();
    EXPECT_EQ(ana.currentRow(), 0);
    EXPECT_EQ(column(ana, "ANA_ID"), QStringList({"11", "3", "4", "10"}));
    ana.cancel();
}

TEST_F(UdataTest, AllocationRestoresTheTagName) {
    TTable& tb = data().Ttypebus;
    for (int i : {1, 2}) addWithId(tb, "TYBU_ID", i);
    // The tag name is given in mixed case on purpose. The check below expects it back exactly as
    // written, not as the catalogue spells it.
    tb.setIndexName(QStringLiteral("ityBu_pk"));
    tb.append();
    EXPECT_EQ(f("TtypebusTYBU_ID").asInteger(), 3);
    EXPECT_EQ(tb.indexName(), QStringLiteral("ityBu_pk"));
    tb.cancel();
}

TEST_F(UdataTest, AFailedAllocationRestoresTheTagAndTheFilter) {
    addWithId(data().Tanalyse, "ANA_ID", 3, {{"ANA_BUS_ID", 5}});
    addWithId(data().Tanalyse, "ANA_ID", 9, {{"ANA_BUS_ID", 6}});
    addWithId(data().Tanalyse, "ANA_ID", 4, {{"ANA_BUS_ID", 5}});
    // The largest identifier's row is damaged on disk: its identifier reads
    // as no number, so the allocation fails once it has changed the tag and
    // lifted the filter.
    const std::string file = data().Tanalyse.filePath();
    // The data module is dropped first so the table file is rewritten with no data module open on
    // it. A new module then reads the damaged row.
    data_.reset();
    {
        auto dbf = dbase::DbfTable::open(dbase::Env::posix(), file, dbase::Access::ReadWrite);
        const dbase::FieldDesc& id = dbf->fields()[size_t(dbf->fieldIndex("ANA_ID"))];
        std::vector<uint8_t> rec(dbf->record(2), dbf->record(2) + dbf->recordLength());
        // Filling the identifier's bytes with '#' makes the stored value unreadable as a number.
        // Only record 2 is changed.
        std::fill_n(rec.begin() + id.offset, id.length, uint8_t('#'));
        dbf->writeRecord(2, rec.data());
    }
    data_ = std::make_unique<Tdata>(dbase::Env::posix(), dataDir_, boxes_, conv_);
    openAll();
    TTable& ana = data().Tanalyse;
    // An empty tag name means the table file's own order. The failure must return to exactly that,
    // not to the tag allocation switched to.
    ana.setIndexName(QString());
    ana.setFilter(QStringLiteral("ana_bus_id =5"));
    ana.setFiltered(true);
    ana.last();
    // errorOf returns the DataError's message and fails the test if append throws none.
    const QString failure = errorOf([&] { ana.append(); });
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Tanalyse: "))) << failure.toStdString();
    // After the failure no row is pending, the filter again shows the two rows of bus 5, and the
    // cursor is on the first of them although last() came just before.
    EXPECT_EQ(ana.state(), DataSetState::Browse);
    EXPECT_EQ(ana.indexName(), QString()) << "the order of the table file again";
    EXPECT_TRUE(ana.filtered());
    EXPECT_EQ(column(ana, "ANA_BUS_ID"), QStringList({"5", "5"}));
    EXPECT_EQ(ana.currentRow(), 0);
}

TEST_F(UdataTest, NextIdCarriesNothingFromOneTableToAnother) {
    for (int i : {1, 2, 3, 4, 5}) addWithId(data().Tbus, "BUS_ID", i);
    addWithId(data().Ttypebus, "TYBU_ID", 2);
    data().Tbus.append();
    EXPECT_EQ(f("TbusBUS_ID").asInteger(), 6);
    data().Tbus.cancel();
    data().Ttypebus.append();
    EXPECT_EQ(f("TtypebusTYBU_ID").asInteger(), 3);
    // NextId holds the most recent allocation (3, from Ttypebus), not the 6 Tbus had before.
    EXPECT_EQ(data().NextId, 3);
}

TEST_F(UdataTest, PostalCodeIdentifiersStopAt32767) {
    TTable& cp = data().Tcpville;
    // CP_ID only takes the range given in the message below. Starting at 32766 leaves room for
    // exactly one more allocation.
    addWithId(cp, "CP_ID", 32766, {{"CP_NUM", QStringLiteral("1000")}});
    cp.append();
    EXPECT_EQ(f("TcpvilleCP_ID").asInteger(), 32767);
    f("TcpvilleCP_NUM").setAsString(QStringLiteral("4000"));
    cp.post();
    // The third allocation would be 32767 + 1. It is refused with the field's caption and its
    // limits, and the new row is dropped instead of being left pending with a bad identifier.
    EXPECT_EQ(errorOf([&] { cp.append(); }),
              QStringLiteral("32768 n'est pas une valeur correcte pour le champ 'Identifiant'. "
                             "Les valeurs doivent être comprises entre -32768 et 32767"));
    EXPECT_EQ(cp.state(), DataSetState::Browse) << "the new row is dropped";
    EXPECT_EQ(cp.rowCount(), 2);
    // insert() runs the same allocation and fails on the same number, so only the message's
    // opening digits are compared.
    EXPECT_EQ(errorOf([&] { cp.insert(); }).left(5), QStringLiteral("32768"));
    reopen();
    // Only the two rows whose identifiers were accepted reach the file.
    EXPECT_EQ(column(data().Tcpville, "CP_ID"), QStringList({"32766", "32767"}));
}

TEST_F(UdataTest, IdentifiersBeyond32BitsAreRefusedBeforeTheNewRow) {
    TTable& tb = data().Ttypebus;
    // Starting from the largest 32-bit value, the next identifier cannot be stored in the field.
    // The refusal comes before any new row exists, so the state stays Browse and the count stays
    // 1.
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
    // The new row is untouched apart from its allocated identifier, so changing the filter drops
    // it instead of storing it, and the table is left empty in Browse.
    ana.setFilter(QStringLiteral("ana_bus_id =5"));
    EXPECT_EQ(ana.rowCount(), 0);
    EXPECT_EQ(ana.state(), DataSetState::Browse);
    // Written after the append: stored by the same completion.
    ana.append();
    f("TanalyseANA_BUS_ID").setAsString(QStringLiteral("5"));
    // This time a field was written, so the filter change stores the row instead of dropping it.
    // It shows as 1 because the first append was never stored, and bus 5 lets it through the
    // filter.
    ana.setFilter(QStringLiteral("ana_bus_id =5"));
    ana.setFiltered(true);
    EXPECT_EQ(column(ana, "ANA_ID"), QStringList({"1"}));
}

TEST_F(UdataTest, ADeleteRightAfterAnAppendRunsNoGuard) {
    addWithId(data().Tbus, "BUS_ID", 1);
    addRow(data().Tkm, {{"KM_BUS_ID", 1}});
    data().Tbus.append();
    // An appended row with nothing written is just discarded. The guard does not run, so no
    // question is asked, even though bus 1 has a reading.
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

// gtest finds this by argument-dependent lookup and uses it to show a failing case as
// "table<-referencing table.field".
void PrintTo(const GuardCase& c, std::ostream* os) {
    *os << c.table << "<-" << c.refTable << "." << c.refField;
}

// Each entry links a guarded table's identifier to a field of another table that holds it. Within
// each guarded table the entries follow the catalogue's order, which CatalogueTest checks against
// this list.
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
        // The row naming 2 comes first, so the guard looking for 1 has to move past a row that
        // does not match.
        addRow(*ref, {{c.refField, 2}});
        if (referenced) addRow(*ref, {{c.refField, 1}});
        // The referencing table starts on the row naming 2. A refusal that moves it to the row
        // naming 1 shows where the search stopped.
        ref->first();
        // An ASSERT in a helper only leaves build, so each test below runs only if build reports
        // no failure.
        ASSERT_TRUE(guarded->locate(QString::fromLatin1(c.idField), 1));
    }
    TTable* guarded = nullptr;
    TTable* ref = nullptr;
};

TEST_P(GuardTest, AReferenceRefusesWithoutAQuestion) {
    build(true);
    const GuardCase& c = GetParam();
    // A reference refuses the deletion at once with the integrity message. No confirmation is
    // shown first.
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
        // The shown boxes are cleared each round so that exactly one confirmation per attempt can
        // be counted.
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
        // The two refusals leave both rows (2). Yes removes the current one (1).
        EXPECT_EQ(guarded->rowCount(), a.deleted ? 1 : 2);
    }
    // The guarded table was on row 1, so the row left must be 2.
    EXPECT_EQ(guarded->fieldByName(QString::fromLatin1(c.idField)).asInteger(), 2)
        << "exactly the one row went";
}

INSTANTIATE_TEST_SUITE_P(References, GuardTest, ::testing::ValuesIn(kReferences));

// Both lists are sorted with their duplicates kept, so an entry listed twice on either side makes
// them unequal. This checks that the catalogue and kReferences name the same references, once
// each.
TEST(CatalogueTest, ListsEveryCrossReferenceOnceInTheGuardsOrder) {
    std::vector<std::string> listed, expected;
    for (const TableSchema& t : schema()) {
        for (const ReferenceSchema& r : t.referencedBy) {
            listed.push_back(t.cursor + "<-" + r.cursor + "." + r.field);
            // The reference names a numeric field of an existing table, and
            // the table referred to has an identifier.
            const TableSchema* from = findTable(r.cursor);
            ASSERT_NE(from, nullptr) << r.cursor;
            bool numeric = false;
            for (const FieldSchema& f : from->fields)
                numeric = numeric || (f.storage.name == r.field && f.kind == FieldKind::Float);
            EXPECT_TRUE(numeric) << r.cursor << "." << r.field;
            EXPECT_FALSE(t.identifier.empty()) << t.cursor;
            // referencedTable maps a referencing table and field back to the table whose
            // identifier it holds.
            EXPECT_EQ(referencedTable(r.cursor, r.field), &t);
        }
    }
    for (const GuardCase& c : kReferences)
        expected.push_back(std::string(c.table) + "<-" + c.refTable + "." + c.refField);
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    // The order within each table is the order its guard searches in.
    const TableSchema* bus = findTable("Tbus");
    ASSERT_NE(bus, nullptr);
    std::vector<std::string> busOrder;
    for (const ReferenceSchema& r : bus->referencedBy) busOrder.push_back(r.field);
    EXPECT_EQ(busOrder, (std::vector<std::string>{"ANA_BUS_ID", "ENT_BUS_ID", "KM_BUS_ID",
                                                  "CONT_BUSID", "DET_BUS_ID"}));
    // A table's own identifier is not a reference to anything.
    EXPECT_EQ(referencedTable("Tbus", "BUS_ID"), nullptr);
    EXPECT_EQ(referencedTable("Ttempo", "TEMPO_ID"), nullptr) << "a copy, not a reference";
}

TEST_F(UdataTest, TablesNothingRefersToHaveNoGuard) {
    for (TTable* t : {&data().Tanalyse, &data().Tkm, &data().Tdetailcommande, &data().Toperation,
                      &data().Tbusoperation, &data().Tcontrole, &data().Ttempo}) {
        // With no values, addRow still stores a row, so each delete below works on a real stored
        // row.
        addRow(*t, {});  // stored, though nothing was written
        ASSERT_EQ(t->rowCount(), 1) << t->name().toStdString();
        // None of these seven tables is guarded. The delete happens with no confirmation, which
        // the empty list of shown boxes confirms after the loop.
        t->deleteRecord();
        EXPECT_EQ(t->rowCount(), 0) << t->name().toStdString();
    }
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(UdataTest, AnEmptyIdentifierIsReferredToByNoRow) {
    // A model without identifier, one with 0; a bus without model, one of
    // model 0. The first model is asked about, the second refused.
    addRow(data().Ttypebus, {{"TYBU_ID", QVariant()}, {"TYBU_MOD", QStringLiteral("Sans")}});
    addRow(data().Ttypebus, {{"TYBU_ID", 0}, {"TYBU_MOD", QStringLiteral("Zéro")}});
    addRow(data().Tbus, {{"BUS_NUMPL", QStringLiteral("1-AAA-001")}});
    addRow(data().Tbus, {{"BUS_NUMPL", QStringLiteral("1-BBB-002")}, {"BUS_TYBUID", 0}});
    TTable& tb = data().Ttypebus;
    ASSERT_TRUE(tb.locate(QStringLiteral("TYBU_MOD"), QStringLiteral("Zéro")));
    // Bus 1-BBB-002 holds model 0, so 0 counts as a reference and the model is refused without a
    // question.
    EXPECT_EQ(errorOf([&] { tb.deleteRecord(); }), QStringLiteral("Erreur d'integrite"));
    ASSERT_TRUE(tb.locate(QStringLiteral("TYBU_MOD"), QStringLiteral("Sans")));
    boxes_.answer(BoxAnswer::Yes);
    // A null identifier matches no row, not even the bus whose model is null, so the guard only
    // asks and Yes deletes.
    tb.deleteRecord();
    EXPECT_EQ(column(tb, "TYBU_MOD"), QStringList({"Zéro"}));
    EXPECT_EQ(boxes_.shown().size(), 1u);
}

// The guard for Tbus searches Tanalyse, Tentretien, Tkm, Tcontrole and Tdetailcommande in that
// order and stops at the first row naming the bus. The first() calls fix where each table stands,
// so a table that moves must have been searched.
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
    // Bus 1 has no analysis or visit, so the reading naming 1 stops the search. Tkm is left on
    // that reading, and Tcontrole, which also names bus 1, is never reached.
    EXPECT_EQ(errorOf([&] { data().Tbus.deleteRecord(); }), QStringLiteral("Erreur d'integrite"));
    EXPECT_EQ(f("TkmKM_BUS_ID").asInteger(), 1) << "found in the readings";
    EXPECT_EQ(f("TcontroleCONT_BUSID").asInteger(), 2) << "inspections not searched";
    // An analysis, searched first, is where the refusal leaves Tanalyse.
    addRow(data().Tanalyse, {{"ANA_BUS_ID", 1}});
    data().Tanalyse.first();
    data().Tkm.first();
    data().Tbus.first();
    // The analysis naming bus 1 is found first now. Tkm stays on the row first() put it on.
    EXPECT_EQ(errorOf([&] { data().Tbus.deleteRecord(); }), QStringLiteral("Erreur d'integrite"));
    EXPECT_EQ(f("TanalyseANA_BUS_ID").asInteger(), 1);
    EXPECT_EQ(f("TanalyseANA_ID").asInteger(), 2);
    EXPECT_EQ(f("TkmKM_BUS_ID").asInteger(), 2) << "readings not searched";
}

TEST_F(UdataTest, AGuardStoresAPendingReferenceBeforeSearching) {
    addWithId(data().Tbus, "BUS_ID", 1);
    // The analysis is pending in Insert when the guard runs. The guard stores it before searching,
    // so its reference to bus 1 counts and the row is kept.
    data().Tanalyse.append();
    f("TanalyseANA_BUS_ID").setAsInteger(1);
    EXPECT_EQ(errorOf([&] { data().Tbus.deleteRecord(); }), QStringLiteral("Erreur d'integrite"));
    EXPECT_EQ(data().Tanalyse.state(), DataSetState::Browse);
    EXPECT_EQ(data().Tanalyse.rowCount(), 1);
    // An appended row with nothing written is discarded by the same search.
    addWithId(data().Ttypebus, "TYBU_ID", 1);
    // An appended link with nothing written is discarded by the same step. It is not stored, so
    // nothing refers to model 1 and the model is deleted once confirmed.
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
    // The filter hides the analysis naming bus 1, so the guard finds no reference and asks.
    // busIdentifierProblem counts hidden rows too (checked further down).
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
    // The refusal touches neither the Edit state nor the plate typed in, and a cancel afterwards
    // brings back the stored, empty plate.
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
    // Toperation is not guarded, so its row goes without a question. Only then is there a
    // confirmation to answer Yes to.
    data().Toperation.deleteRecord();
    boxes_.answer(BoxAnswer::Yes);
    data().Tentretien.deleteRecord();
    EXPECT_EQ(data().Tentretien.rowCount(), 0);
}

TEST_F(UdataTest, DeletingOnAnEmptyGuardedTableFailsBeforeTheGuard) {
    // On an empty table the deletion fails with the table-prefixed message before any guard or
    // confirmation runs.
    EXPECT_EQ(errorOf([&] { data().Tbus.deleteRecord(); }),
              QStringLiteral("Tbus: Impossible d'effectuer cette opération sur un ensemble de "
                             "données vide"));
    EXPECT_TRUE(boxes_.shown().empty());
}

// ---- The bus identifier ----------------------------------------------------------

TEST_F(UdataTest, ABusKeepsAnIdentifierOfItsOwnThatItsHistoryRefersTo) {
    // Buses 1, 2 and 3; bus 2 has one row in the referring table of the case.
    const QString empty = QStringLiteral("L'identifiant du bus doit être rempli");
    // The bus number is inserted into the message, here the identifier of bus 3 that is typed over
    // bus 2.
    const QString taken = QStringLiteral("L'identifiant 3 est déjà celui d'un autre bus");
    const QString history = QStringLiteral(
        "L'identifiant du bus 2 ne peut pas être changé : d'autres tables s'y rapportent");
    struct Case {
        const char* name;
        QVariant typed;  // written into BUS_ID of bus 2 in Edit
        const char* refTable;
        const char* refField;
        QString problem;
    };
    // Each case writes its value over bus 2's identifier in Edit, with at most one row naming bus
    // 2 in the given table. A plate table field equal to 2 that is no bus reference, such as
    // BUS_TYBUID, must not count as history.
    const Case cases[] = {
        {"unchanged, with history", 2, "Tkm", "KM_BUS_ID", ""},
        {"emptied", QVariant(), "Tkm", "KM_BUS_ID", empty},
        {"another bus's", 3, "Tkm", "KM_BUS_ID", taken},
        {"another bus's, without history", 3, nullptr, nullptr, taken},
        {"changed, without history", 9, nullptr, nullptr, ""},
        {"changed, analysis", 9, "Tanalyse", "ANA_BUS_ID", history},
        {"changed, visit", 9, "Tentretien", "ENT_BUS_ID", history},
        {"changed, reading", 9, "Tkm", "KM_BUS_ID", history},
        {"changed, inspection", 9, "Tcontrole", "CONT_BUSID", history},
        // (An order line shows its bus: reading one must not store the very
        // change being checked.)
        {"changed, order line", 9, "Tdetailcommande", "DET_BUS_ID", history},
        {"changed, model with the bus's number", 9, "Tbus", "BUS_TYBUID", ""},
    };
    TTable& bus = data().Tbus;
    for (int i : {1, 2, 3}) addWithId(bus, "BUS_ID", i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTable* ref = c.refTable ? data().findTable(QString::fromLatin1(c.refTable)) : nullptr;
        if (ref) addRow(*ref, {{c.refField, 2}});
        ASSERT_TRUE(bus.locate(QStringLiteral("BUS_ID"), 2));
        // The value shown before Edit is the identifier the bus had. The check compares the typed
        // value against it.
        const QVariant shown = f("TbusBUS_ID").value();
        // In Browse nothing is being typed, so there is no problem to report.
        EXPECT_EQ(data().busIdentifierProblem(shown), QString()) << "in Browse";
        bus.edit();
        f("TbusBUS_ID").setValue(c.typed);
        EXPECT_EQ(data().busIdentifierProblem(shown), c.problem);
        EXPECT_EQ(bus.state(), DataSetState::Edit);
        // Row 1 is bus 2, the second of the three, and the check must not move Tbus while it reads
        // the other tables.
        EXPECT_EQ(bus.currentRow(), 1) << "Tbus does not move";
        bus.cancel();
        if (ref) {  // the referring row goes again
            ASSERT_TRUE(ref->locate(QString::fromLatin1(c.refField), 2));
            // For the Tbus case the referring row is itself a bus, and deleting it runs the bus
            // guard's confirmation, so a Yes is queued for it.
            boxes_.answer(BoxAnswer::Yes);  // a bus's own guard asks
            ref->deleteRecord();
            boxes_.clear();
        }
        // The cancel and the cleanup leave the three buses exactly as before the next case.
        EXPECT_EQ(column(bus, "BUS_ID"), QStringList({"1", "2", "3"}));
    }
    // Rows a filter hides, and a referring row not stored yet, count too;
    // the check stores nothing and moves nothing.
    addRow(data().Tanalyse, {{"ANA_BUS_ID", 2}});
    // The filter hides the analysis naming bus 2, yet it still counts as history. In the first
    // step the pending inspection also names bus 2.
    data().Tanalyse.setFilter(QStringLiteral("ana_bus_id =7"));
    data().Tanalyse.setFiltered(true);
    data().Tcontrole.append();
    f("TcontroleCONT_BUSID").setAsInteger(2);
    for (int step = 0; step < 2; ++step) {
        ASSERT_TRUE(bus.locate(QStringLiteral("BUS_ID"), 2));
        bus.edit();
        f("TbusBUS_ID").setAsInteger(9);
        EXPECT_EQ(data().busIdentifierProblem(2), history) << step;
        // The check must not store the pending inspection. It stays in Insert until the cancel at
        // the end of the step, and the second step finds only the hidden analysis.
        EXPECT_EQ(data().Tcontrole.state(), step ? DataSetState::Browse : DataSetState::Insert);
        bus.cancel();
        data().Tcontrole.cancel();  // then only the hidden analysis is left
    }
}

TEST_F(UdataTest, ANewBusNeedsAnIdentifierOfItsOwn) {
    TTable& bus = data().Tbus;
    addWithId(bus, "BUS_ID", 1);
    addRow(data().Tkm, {{"KM_BUS_ID", 1}});
    bus.append();
    // For a new bus the value passed is null, since there is no earlier identifier. A row with
    // nothing typed is discarded, not checked.
    EXPECT_EQ(data().busIdentifierProblem(QVariant()), QString()) << "untouched: discarded";
    f("TbusBUS_ID").setValue(1);
    // Typing 1 repeats the first bus's identifier. Clearing the field then gives the "must be
    // filled" message, and only a value of its own, 2, passes and is stored.
    EXPECT_EQ(data().busIdentifierProblem(QVariant()),
              QStringLiteral("L'identifiant 1 est déjà celui d'un autre bus"));
    f("TbusBUS_ID").setValue(QVariant());
    EXPECT_EQ(data().busIdentifierProblem(QVariant()),
              QStringLiteral("L'identifiant du bus doit être rempli"));
    f("TbusBUS_ID").setValue(2);
    EXPECT_EQ(data().busIdentifierProblem(QVariant()), QString());
    bus.post();
    EXPECT_EQ(column(bus, "BUS_ID"), QStringList({"1", "2"}));
}

}  // namespace
}  // namespace corvanel::test
