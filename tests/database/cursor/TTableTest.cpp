// Table cursors over real files: opening, moving, the end-of-table flag, the
// record states, completion of the pending change, deletion, searching,
// filters and index tags.
#include <gtest/gtest.h>

#include <QFile>

#include "database/DataFixture.h"

namespace corvanel::test {
namespace {

// These messages are shared by the tests, which put the table name and ": " in front of them.
const QString kClosed =
    QStringLiteral("Impossible d'effectuer cette opération sur un ensemble de données fermé");
const QString kNotEditing =
    QStringLiteral("L'ensemble de données n'est pas en mode Edition ou Insertion");
const QString kEmpty =
    QStringLiteral("Impossible d'effectuer cette opération sur un ensemble de données vide");

class TTableTest : public DataFixture {
  protected:
    // Three readings; in "IKM_PK" order (newest day first, then bus):
    // (15/06/2026, bus 1, 100), (15/06/2026, bus 2, 200), (14/06/2026, bus 1, 90).
    void threeReadings() {
        TTable& km = data().Tkm;
        km.open();
        addRow(km, {{"KM_DATE", QDate(2026, 6, 14)}, {"KM_BUS_ID", 1}, {"KM_KM", 90}});
        addRow(km, {{"KM_DATE", QDate(2026, 6, 15)}, {"KM_BUS_ID", 2}, {"KM_KM", 200}});
        addRow(km, {{"KM_DATE", QDate(2026, 6, 15)}, {"KM_BUS_ID", 1}, {"KM_KM", 100}});
        km.first();
    }
    // Buses 1..4: plates AB-1, AB-2, AB-2, AB-4; model 1, 1, 2, 2; owner 2, 3, 2, 3.
    void fourBuses() {
        TTable& bus = data().Tbus;
        bus.open();
        const char* plates[] = {"AB-1", "AB-2", "AB-2", "AB-4"};
        for (int i = 0; i < 4; ++i)
            addRow(bus, {{"BUS_NUMPL", QString::fromLatin1(plates[i])},
                         {"BUS_TYBUID", 1 + i / 2},
                         {"BUS_PRO_ID", 2 + i % 2},
                         {"BUS_DTMES", QDate(2026, 12, 16 - i)}});
        bus.first();
    }
};

TEST_F(TTableTest, ClosedTableRefusesWhatCompletesOrMoves) {
    TTable& km = data().Tkm;
    // Every move or completion on a closed table throws the same "closed" error, starting with the
    // table name.
    const std::pair<const char*, std::function<void()>> ops[] = {
        {"first", [&] { km.first(); }},
        {"next", [&] { km.next(); }},
        {"prior", [&] { km.prior(); }},
        {"last", [&] { km.last(); }},
        {"append", [&] { km.append(); }},
        {"insert", [&] { km.insert(); }},
        {"edit", [&] { km.edit(); }},
        {"post", [&] { km.post(); }},
        {"delete", [&] { km.deleteRecord(); }},
        {"complete", [&] { km.checkBrowseMode(); }},
        {"locate", [&] { km.locate(QStringLiteral("KM_BUS_ID"), 1); }},
        {"moveTo", [&] { km.moveTo(0); }},
    };
    for (const auto& [name, op] : ops)
        EXPECT_EQ(errorOf(op), QStringLiteral("Tkm: ") + kClosed) << name;
    // Recorded only, read as empty, written not at all.
    km.setFilter(QStringLiteral("km_bus_id =1"));
    km.setFiltered(true);
    km.setIndexName(QStringLiteral("ikm_pk"));
    km.cancel();
    EXPECT_EQ(km.state(), DataSetState::Inactive);
    EXPECT_EQ(km.rowCount(), 0);
    EXPECT_EQ(km.currentRow(), -1);
    EXPECT_TRUE(f("TkmKM_KM").isNull());
    EXPECT_EQ(f("TkmKM_KM").asString(), QString());
    // A write on a closed table gets the "not editing" message, not the "closed" one.
    EXPECT_EQ(errorOf([&] { f("TkmKM_KM").setAsFloat(1); }), QStringLiteral("Tkm: ") + kNotEditing);
}

TEST_F(TTableTest, OpeningSelectsTheTagAndTheFirstRow) {
    TTable& tb = data().Ttypebus;
    tb.open();
    // The rows are added with ids 3, 1, 2. After the close and setActive(true), the default tag
    // ITYBU_PK lists them by id, with row 0 current.
    for (int id : {3, 1, 2}) addRow(tb, {{"TYBU_ID", id}, {"TYBU_MOD", QString("M%1").arg(id)}});
    tb.close();
    EXPECT_EQ(tb.state(), DataSetState::Inactive);
    tb.setActive(true);
    EXPECT_EQ(tb.state(), DataSetState::Browse);
    EXPECT_EQ(tb.indexName(), QStringLiteral("ITYBU_PK"));
    EXPECT_EQ(column(tb, "TYBU_ID"), QStringList({"1", "2", "3"}));
    EXPECT_EQ(tb.currentRow(), 0);
    EXPECT_FALSE(tb.eof());
    tb.next();
    tb.open();  // already open: nothing moves
    EXPECT_EQ(tb.currentRow(), 1);
    EXPECT_EQ(f("TtypebusTYBU_MOD").asString(), QStringLiteral("M2"));
}

TEST_F(TTableTest, TagNamesCompareWithoutCase) {
    threeReadings();
    const QStringList upper = column(data().Tkm, "KM_KM");
    data().Tkm.close();
    data().Tkm.setIndexName(QStringLiteral("ikm_pk"));
    data().Tkm.open();
    // "ikm_pk" in lower case gives the same order as the default tag, which is the order described
    // for threeReadings.
    EXPECT_EQ(column(data().Tkm, "KM_KM"), upper);
    EXPECT_EQ(upper, QStringList({"100", "200", "90"}));
}

TEST_F(TTableTest, OpeningFailsOnAMissingTagOrFile) {
    TTable& km = data().Tkm;
    km.setIndexName(QStringLiteral("NOPE"));
    // An unknown tag makes open() throw, and the table stays closed.
    EXPECT_EQ(errorOf([&] { km.open(); }), QStringLiteral("Tkm: Index 'NOPE' non trouvé"));
    EXPECT_FALSE(km.active());

    ASSERT_TRUE(QFile::remove(QString::fromStdString(dataDir_ + "/t_bus.DBF")));
    // With the table file removed, the message starts with the table name and names the file; the
    // rest of the text is not checked.
    const QString msg = errorOf([&] { data().Tbus.open(); });
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Tbus: "))) << msg.toStdString();
    EXPECT_TRUE(msg.contains(QStringLiteral("t_bus.DBF"))) << msg.toStdString();
    EXPECT_FALSE(data().Tbus.active());
}

TEST_F(TTableTest, MovingAndTheEndOfTableFlag) {
    TTable& km = data().Tkm;
    km.open();
    km.first();
    // first() on an empty table sets eof and leaves no current row.
    EXPECT_TRUE(km.eof()) << "first on a table without rows";
    EXPECT_EQ(km.currentRow(), -1);
    threeReadings();
    const struct {
        const char* step;
        int row;
        bool eof;
    } steps[] = {
        {"first", 0, false}, {"next", 1, false},  {"next", 2, false},   {"next", 2, true},
        {"next", 2, true},   {"first", 0, false}, {"last", 2, true},    {"prior", 1, false},
        {"prior", 0, false}, {"prior", 0, false}, {"moveTo", 2, false},
    };
    for (const auto& s : steps) {
        const std::string step = s.step;
        if (step == "first") km.first();
        if (step == "next") km.next();
        if (step == "last") km.last();
        if (step == "prior") km.prior();
        if (step == "moveTo") km.moveTo(99);
        EXPECT_EQ(km.currentRow(), s.row) << s.step;
        EXPECT_EQ(km.eof(), s.eof) << s.step;
    }
    // The cursor ends on row 2, the 90 reading.
    EXPECT_EQ(f("TkmKM_KM").asString(), QStringLiteral("90"));
}

TEST_F(TTableTest, AppendAndInsertPlaceThePendingRow) {
    threeReadings();
    TTable& km = data().Tkm;
    // insert() puts the pending row at the current position, row 1, and pushes the rows after it
    // down; column() shows it as an empty value.
    km.moveTo(1);
    km.insert();
    EXPECT_EQ(km.state(), DataSetState::Insert);
    EXPECT_FALSE(km.modified());
    EXPECT_EQ(km.rowCount(), 4);
    EXPECT_EQ(km.currentRow(), 1);
    EXPECT_TRUE(km.isPendingRow(1));
    EXPECT_EQ(column(km, "KM_BUS_ID"), QStringList({"1", "", "2", "1"}));
    km.cancel();
    EXPECT_EQ(km.state(), DataSetState::Browse);
    // After cancel() the cursor is on row 1 again, the 200 reading.
    EXPECT_EQ(km.currentRow(), 1) << "back on the row the new one stood before";
    EXPECT_EQ(f("TkmKM_KM").asString(), QStringLiteral("200"));

    // append() puts the pending row after the last row, at position 3, whatever row was current.
    km.append();
    EXPECT_EQ(km.currentRow(), 3);
    EXPECT_TRUE(km.isPendingRow(3));
    EXPECT_EQ(column(km, "KM_KM"), QStringList({"100", "200", "90", ""}));
    km.cancel();
    EXPECT_EQ(km.currentRow(), 2) << "an append discarded leaves the last row current";
    EXPECT_EQ(km.rowCount(), 3);
}

TEST_F(TTableTest, CompletionStoresOnlyModifiedRecords) {
    threeReadings();
    TTable& km = data().Tkm;
    TField& kmKm = f("TkmKM_KM");

    // A move completes the pending record. A new record with nothing written is discarded, not
    // stored.
    km.append();
    km.first();  // nothing written: discarded
    EXPECT_EQ(km.rowCount(), 3);
    EXPECT_EQ(km.state(), DataSetState::Browse);

    km.append();
    f("TkmKM_DATE").setAsDate(QDate(2026, 6, 1));
    // One field write is enough to count as modified; the new record is then stored by first().
    EXPECT_TRUE(km.modified());
    kmKm.setAsString(QStringLiteral("7"));
    km.first();  // written: stored
    EXPECT_EQ(km.rowCount(), 4);

    km.edit();
    EXPECT_EQ(km.state(), DataSetState::Edit);
    EXPECT_FALSE(km.modified());
    // Writing a field always sets modified, even when the value is the one already there.
    kmKm.setAsString(kmKm.asString());  // the same value still counts
    EXPECT_TRUE(km.modified());
    km.cancel();
    EXPECT_FALSE(km.modified());

    km.edit();
    // The edit of row 0 (100 becomes 150) is stored by next(). After reopen() the new reading of
    // 01/06/2026 is last, because the index puts the newest day first.
    kmKm.setAsFloat(150);
    km.next();
    reopen();
    EXPECT_EQ(column(data().Tkm, "KM_KM"), QStringList({"150", "200", "90", "7"}));
}

TEST_F(TTableTest, PostStoresEvenAnUnmodifiedNewRecord) {
    threeReadings();
    TTable& km = data().Tkm;
    // post() outside Edit or Insert throws, while cancel() in Browse does nothing.
    EXPECT_EQ(errorOf([&] { km.post(); }), QStringLiteral("Tkm: ") + kNotEditing);
    km.cancel();  // nothing in Browse
    EXPECT_EQ(km.state(), DataSetState::Browse);
    km.append();
    // Unlike a move, post() stores a new record even with nothing written.
    km.post();
    EXPECT_EQ(km.state(), DataSetState::Browse);
    EXPECT_EQ(km.rowCount(), 4);
    reopen();
    EXPECT_EQ(data().Tkm.rowCount(), 4);
}

TEST_F(TTableTest, PostLeavesTheStoredRowCurrent) {
    TTable& tb = data().Ttypebus;
    tb.open();
    // No TYBU_ID is given, so the rows get ids 1, 2 and 3.
    for (int i = 0; i < 3; ++i) addRow(tb, {{"TYBU_MOD", QString("M%1").arg(i + 1)}});
    tb.first();
    tb.edit();
    f("TtypebusTYBU_ID").setAsInteger(10);
    // Row 0's id becomes 10. Under the id tag the stored row moves to the end, and it stays
    // current: row 2, still model M1.
    tb.post();
    EXPECT_EQ(column(tb, "TYBU_ID"), QStringList({"2", "3", "10"}));
    EXPECT_EQ(tb.currentRow(), 2);
    EXPECT_EQ(f("TtypebusTYBU_MOD").asString(), QStringLiteral("M1"));
}

TEST_F(TTableTest, EditOnAnEmptyTableStartsANewRecord) {
    TTable& pro = data().Tproprietaire;
    pro.open();
    // On an empty table, edit() starts a new record with PRO_ID 1 that does not count as modified.
    // In Insert or Edit, a further edit() changes nothing.
    pro.edit();
    EXPECT_EQ(pro.state(), DataSetState::Insert);
    EXPECT_EQ(f("TproprietairePRO_ID").asString(), QStringLiteral("1"));
    EXPECT_FALSE(pro.modified());
    pro.edit();  // nothing in Insert
    EXPECT_EQ(pro.rowCount(), 1);
    // post() stores this unmodified new record, leaving one row.
    pro.post();
    EXPECT_EQ(pro.rowCount(), 1);
    pro.edit();
    EXPECT_EQ(pro.state(), DataSetState::Edit);
    pro.edit();  // nothing in Edit
    EXPECT_EQ(pro.state(), DataSetState::Edit);
}

TEST_F(TTableTest, DeletingMovesToTheFollowingRow) {
    threeReadings();
    TTable& km = data().Tkm;
    km.moveTo(1);
    // Deleting row 1, the 200 reading, leaves 100 and 90, with 90 now current at row 1.
    km.deleteRecord();
    EXPECT_EQ(column(km, "KM_KM"), QStringList({"100", "90"}));
    EXPECT_EQ(km.currentRow(), 1) << "the row that followed";
    EXPECT_EQ(f("TkmKM_KM").asString(), QStringLiteral("90"));
    km.deleteRecord();
    // Deleting the last row makes the row before it current; deleting the only row leaves none and
    // sets eof.
    EXPECT_EQ(km.currentRow(), 0) << "the last row deleted: the one before";
    EXPECT_FALSE(km.eof());
    km.deleteRecord();
    EXPECT_EQ(km.rowCount(), 0);
    EXPECT_TRUE(km.eof());
    // deleteRecord() on a table without rows throws the "empty" error.
    EXPECT_EQ(errorOf([&] { km.deleteRecord(); }), QStringLiteral("Tkm: ") + kEmpty);
    reopen();
    EXPECT_EQ(data().Tkm.rowCount(), 0);
}

TEST_F(TTableTest, DeletingARowBeingEditedDropsTheEdit) {
    threeReadings();
    TTable& km = data().Tkm;
    km.edit();
    f("TkmKM_KM").setAsFloat(555);
    // Deleting the record being edited drops the edit: the 555 is never stored, and the record
    // itself is deleted.
    km.deleteRecord();
    EXPECT_EQ(km.state(), DataSetState::Browse);
    reopen();
    EXPECT_EQ(column(data().Tkm, "KM_KM"), QStringList({"200", "90"}));
}

TEST_F(TTableTest, DeletingANewRecordOnlyDiscardsIt) {
    TTable& km = data().Tkm;
    km.open();
    km.append();
    // Deleting a pending new record only discards it, so the "empty" error is not thrown even with
    // no rows.
    km.deleteRecord();  // even on a table without rows
    EXPECT_EQ(km.state(), DataSetState::Browse);
    EXPECT_EQ(km.rowCount(), 0);
}

// insert() at row 2 puts the pending row before the 14/06 reading. moveTo(3) names the row shown
// below it, that same reading. The new record is stored and sorts to the top as the newest day,
// and the cursor still lands on the 14/06 reading, now at row 3.
TEST_F(TTableTest, MovingToARowCompletesThePendingChange) {
    threeReadings();
    TTable& km = data().Tkm;
    km.moveTo(2);
    km.insert();  // before (14/06, bus 1)
    f("TkmKM_DATE").setAsDate(QDate(2026, 6, 16));
    f("TkmKM_BUS_ID").setAsInteger(3);
    km.moveTo(3);  // the row shown below the new one
    EXPECT_EQ(km.state(), DataSetState::Browse);
    EXPECT_EQ(column(km, "KM_BUS_ID"), QStringList({"3", "1", "2", "1"}));
    EXPECT_EQ(f("TkmKM_KM").asString(), QStringLiteral("90"));
    EXPECT_EQ(km.currentRow(), 3);
    // moveTo() on the current row changes nothing.
    km.moveTo(3);  // the current row: nothing
    EXPECT_EQ(km.currentRow(), 3);
}

TEST_F(TTableTest, LocateFindsTheFirstMatchingRow) {
    fourBuses();
    TTable& bus = data().Tbus;
    const struct {
        const char* fields;
        QVariantList values;
        int busId;  // 0: not found
    } cases[] = {
        {"BUS_ID", {2}, 2},
        {"BUS_ID", {QStringLiteral("3")}, 3},
        {"BUS_ID", {2.0}, 2},
        {"bus_numpl", {QStringLiteral("AB-2")}, 2},
        {"BUS_NUMPL", {QStringLiteral("ab-2")}, 0},
        {"BUS_NUMPL", {QStringLiteral("AB-2 ")}, 2},
        {"BUS_TYBUID;BUS_PRO_ID", {QStringLiteral("2"), QStringLiteral("3")}, 4},
        {" bus_tybuid ; bus_pro_id ", {2, 2}, 3},
        {"BUS_TYBUID;BUS_PRO_ID", {1, 4}, 0},
        {"BUS_DTMES", {QStringLiteral("15/12/26")}, 2},
        {"BUS_DTMES", {QDate(2026, 12, 13)}, 4},
        {"BUS_ID", {99}, 0},
        {"BUS_NUMCHA", {QVariant()}, 1},
    };
    // Each case starts from the last row. A match moves to the first matching row in view order.
    // No match leaves bus 4 current and sets eof. A number field matches 2, "3" or 2.0. Field
    // names ignore case, and so do spaces around names joined by ";". Text matching is
    // case-sensitive ("ab-2" fails) but trailing spaces are ignored, and bus 2 is the first
    // "AB-2". A date matches as text with a two-digit year or as a QDate. A null value matches the
    // empty BUS_NUMCHA of bus 1.
    for (const auto& c : cases) {
        bus.last();
        const bool found = bus.locate(QString::fromLatin1(c.fields), c.values);
        EXPECT_EQ(found, c.busId != 0) << c.fields;
        EXPECT_EQ(f("TbusBUS_ID").asInteger(), c.busId ? c.busId : 4) << c.fields;
        EXPECT_EQ(bus.eof(), c.busId == 0) << c.fields;
    }
}

TEST_F(TTableTest, LocateComparesNumbersAsValues) {
    threeReadings();
    TTable& km = data().Tkm;
    // Four readings are added at 01/01/2026, so these values are present besides 100, 200 and 90.
    for (double v : {12.5, 0.1, -3.75, 0.0})
        addRow(km, {{"KM_KM", v}, {"KM_DATE", QDate(2026, 1, 1)}});
    const struct {
        QVariant value;
        const char* shown;  // "" when not found
    } cases[] = {
        {12.5, "12,5"},   {QStringLiteral("0,1"), "0,1"},
        {-3.75, "-3,75"}, {QStringLiteral("-0"), "0"},
        {100, "100"},     {QStringLiteral("100,0"), "100"},
        {12.0, ""},       {QStringLiteral("1E2"), "100"},
    };
    for (const auto& c : cases) {
        km.first();
        // An empty shown text marks a value that must not be found. Values match by number: "0,1"
        // matches 0.1, "-0" matches 0, and 100, "100,0" and "1E2" all match 100. 12.0 matches
        // nothing, because 12.5 is a different value.
        EXPECT_EQ(km.locate(QStringLiteral("KM_KM"), c.value), *c.shown != 0) << c.shown;
        if (*c.shown) {
            EXPECT_EQ(f("TkmKM_KM").asString(), QString::fromUtf8(c.shown));
        }
    }
    // The lookup structure follows the writes.
    ASSERT_TRUE(km.locate(QStringLiteral("KM_KM"), 0.1));
    km.edit();
    f("TkmKM_KM").setAsFloat(7.5);
    km.post();
    EXPECT_FALSE(km.locate(QStringLiteral("KM_KM"), 0.1));
    EXPECT_TRUE(km.locate(QStringLiteral("KM_KM"), 7.5));
    km.deleteRecord();
    EXPECT_FALSE(km.locate(QStringLiteral("KM_KM"), 7.5));
}

TEST_F(TTableTest, LocateRefusesUnknownFieldsAndBadValues) {
    fourBuses();
    TTable& bus = data().Tbus;
    // An unknown field throws with the table name. Any value that cannot be read as a number is
    // refused, even for an integer field, and so is an empty QString. A null QVariant, by
    // contrast, matches nulls.
    EXPECT_EQ(errorOf([&] { bus.locate(QStringLiteral("NOPE"), 1); }),
              QStringLiteral("Tbus: Champ 'NOPE' non trouvé"));
    EXPECT_EQ(errorOf([&] { bus.locate(QStringLiteral("BUS_ID"), QStringLiteral("abc")); }),
              QStringLiteral("'abc' n'est pas une valeur flottante correcte pour le champ "
                             "'Identifiant Bus'"));
    EXPECT_EQ(errorOf([&] { bus.locate(QStringLiteral("BUS_TYBUID"), QString()); }),
              QStringLiteral("'' n'est pas une valeur flottante correcte pour le champ "
                             "'Type de bus Identifiant'"));
    EXPECT_EQ(errorOf([&] { bus.locate(QStringLiteral("BUS_DTMES"), QStringLiteral("32/1/26")); }),
              QStringLiteral("'32/1/26' n'est pas une date correcte"));
}

TEST_F(TTableTest, LocateStoresAPendingNewRowFirst) {
    fourBuses();
    TTable& bus = data().Tbus;
    // The pending new bus is stored before the search, so the search finds it, the table is back
    // in Browse, and the bus got identifier 5 after the four.
    bus.append();
    f("TbusBUS_NUMPL").setAsString(QStringLiteral("NEW-1"));
    EXPECT_TRUE(bus.locate(QStringLiteral("BUS_NUMPL"), QStringLiteral("NEW-1")));
    EXPECT_EQ(bus.state(), DataSetState::Browse);
    EXPECT_EQ(f("TbusBUS_ID").asInteger(), 5);
}

TEST_F(TTableTest, FiltersAcceptOnlyFieldEqualsNumber) {
    TTable& ana = data().Tanalyse;
    ana.open();
    // The readings for buses 5, 6, 5 and 7 get ANA_ID 1 to 4.
    for (int bus : {5, 6, 5, 7}) addRow(ana, {{"ANA_BUS_ID", bus}});
    const struct {
        const char* text;
        int rows;
    } accepted[] = {
        {"ana_bus_id =5", 2},          {"ANA_BUS_ID=6", 1},
        {"  ana_bus_id   =   7  ", 1}, {"ana_bus_id =5,0", 2},
        {"ana_bus_id =+5", 2},         {"ana_id =3", 1},
        {"ana_bus_id =8", 0},          {"", 4},
    };
    ana.setFiltered(true);
    for (const auto& c : accepted) {
        ana.setFilter(QString::fromUtf8(c.text));
        EXPECT_EQ(ana.rowCount(), c.rows) << c.text;
        EXPECT_EQ(ana.currentRow(), c.rows ? 0 : -1) << c.text;
    }
    ana.setFilter(QStringLiteral("ana_bus_id =5"));
    const QString refusal = QStringLiteral(
        "Tanalyse: Filtre '%1' refusé : seul un filtre de la forme « champ =nombre » est accepté");
    const struct {
        const char* text;
        QString message;
    } refused[] = {
        {"ana_bus_id > 5", refusal.arg("ana_bus_id > 5")},
        {"ana_bus_id = abc", refusal.arg("ana_bus_id = abc")},
        {"ana_bus_id =5 and ana_id =1", refusal.arg("ana_bus_id =5 and ana_id =1")},
        {"=5", refusal.arg("=5")},
        {"foo =5", QStringLiteral("Tanalyse: Champ 'foo' non trouvé")},
        {"ana_result =5",
         QStringLiteral("Tanalyse: Filtre 'ana_result =5' refusé : le champ 'ANA_RESULT' n'est "
                        "pas numérique")},
    };
    // Each refused text throws and leaves the filter text and the view as they were. An unknown
    // field gets the "not found" message. A field that is not numeric gets its own message, with
    // the name in upper case.
    for (const auto& c : refused) {
        EXPECT_EQ(errorOf([&] { ana.setFilter(QString::fromUtf8(c.text)); }), c.message);
        EXPECT_EQ(ana.filter(), QStringLiteral("ana_bus_id =5")) << "left as it was";
        EXPECT_EQ(ana.rowCount(), 2);
    }
    // A refused text set while the filter is off is refused when it is turned on.
    ana.setFiltered(false);
    // While the filter is off, any text is kept. Turning the filter on then throws, and the flag
    // stays off with all four rows shown.
    ana.setFilter(QStringLiteral("nonsense"));
    EXPECT_EQ(ana.rowCount(), 4);
    EXPECT_FALSE(errorOf([&] { ana.setFiltered(true); }).isEmpty());
    EXPECT_FALSE(ana.filtered());
    EXPECT_EQ(ana.rowCount(), 4);
}

TEST_F(TTableTest, FilteredFlagMovesToTheFirstRowEvenUnchanged) {
    TTable& ana = data().Tanalyse;
    ana.open();
    for (int bus : {5, 6, 5, 7}) addRow(ana, {{"ANA_BUS_ID", bus}});
    ana.setFilter(QStringLiteral("ana_bus_id =5"));
    EXPECT_EQ(ana.rowCount(), 4) << "the text alone changes nothing while the filter is off";
    ana.setFiltered(true);
    EXPECT_EQ(column(ana, "ANA_ID"), QStringList({"1", "3"}));
    ana.next();
    // Turning on a filter that is already on still returns the cursor to row 0.
    ana.setFiltered(true);
    EXPECT_EQ(ana.currentRow(), 0);
    // Recorded on a closed table, applied when it opens.
    ana.close();
    // The filter flag stays on while the table is closed, so the text set now is applied when the
    // table opens.
    ana.setFilter(QStringLiteral("ana_bus_id =6"));
    ana.open();
    EXPECT_EQ(column(ana, "ANA_ID"), QStringList({"2"}));
    ana.setFiltered(false);
    EXPECT_EQ(ana.rowCount(), 4);
}

TEST_F(TTableTest, FilteredViewsFollowWrites) {
    TTable& ana = data().Tanalyse;
    ana.open();
    for (int bus : {5, 6, 5}) addRow(ana, {{"ANA_BUS_ID", bus}});
    ana.setFilter(QStringLiteral("ana_bus_id =5"));
    ana.setFiltered(true);
    // A row stored for another bus leaves the view; one for this bus joins it.
    addRow(ana, {{"ANA_BUS_ID", 6}});
    EXPECT_EQ(column(ana, "ANA_ID"), QStringList({"1", "3"}));
    addRow(ana, {{"ANA_BUS_ID", 5}});
    EXPECT_EQ(column(ana, "ANA_ID"), QStringList({"1", "3", "5"}));
    EXPECT_EQ(ana.currentRow(), 2);
    ana.first();
    ana.edit();
    f("TanalyseANA_BUS_ID").setAsInteger(7);
    // The edited row no longer matches, so it leaves the view. Id 3 moves into row 0 and becomes
    // current.
    ana.post();
    EXPECT_EQ(column(ana, "ANA_ID"), QStringList({"3", "5"}));
    EXPECT_EQ(ana.currentRow(), 0) << "the row now standing where it was";
    // A search does not see the rows the filter hides.
    EXPECT_FALSE(ana.locate(QStringLiteral("ANA_ID"), 2));
    EXPECT_TRUE(ana.locate(QStringLiteral("ANA_ID"), 5));
}

TEST_F(TTableTest, IndexNameReordersAndKeepsTheCurrentRow) {
    threeReadings();
    TTable& km = data().Tkm;
    km.moveTo(1);                // (15/06, bus 2)
    // An empty tag name shows the rows in file order, and the current record, the 200 reading,
    // stays current at its new position.
    km.setIndexName(QString());  // the order of the table file
    EXPECT_EQ(column(km, "KM_KM"), QStringList({"90", "200", "100"}));
    EXPECT_EQ(km.currentRow(), 1);
    EXPECT_EQ(f("TkmKM_KM").asString(), QStringLiteral("200"));
    // Without a tag, a new row goes after the others, and it becomes the current row.
    addRow(km, {{"KM_KM", 1}, {"KM_DATE", QDate(2026, 6, 16)}});
    EXPECT_EQ(column(km, "KM_KM"), QStringList({"90", "200", "100", "1"}));
    EXPECT_EQ(errorOf([&] { km.setIndexName(QStringLiteral("XX")); }),
              QStringLiteral("Tkm: Index 'XX' non trouvé"));
    // A refused tag name leaves the tag name unchanged.
    EXPECT_EQ(km.indexName(), QString());
    km.setIndexName(QStringLiteral("ikm_pk"));
    EXPECT_EQ(column(km, "KM_KM"), QStringList({"1", "100", "200", "90"}));
    // Under the tag, the 16/06 reading sorts first and stays the current row.
    EXPECT_EQ(f("TkmKM_KM").asString(), QStringLiteral("1"));
}

TEST_F(TTableTest, MasterLinksCanOnlyBeCleared) {
    TTable& ana = data().Tanalyse;
    // Setting the master source and fields to empty is accepted; setting either to a value throws
    // and leaves the source null.
    ana.setMasterSource(nullptr);
    ana.setMasterFields(QString());
    EXPECT_EQ(errorOf([&] { ana.setMasterSource(&data().Dbus); }),
              QStringLiteral("Tanalyse: Liaison maître-détail non prise en charge"));
    EXPECT_EQ(errorOf([&] { ana.setMasterFields(QStringLiteral("BUS_ID")); }),
              QStringLiteral("Tanalyse: Liaison maître-détail non prise en charge"));
    EXPECT_EQ(ana.masterSource(), nullptr);
}

TEST_F(TTableTest, EmptyingAClosedTable) {
    TTable& tempo = data().Ttempo;
    tempo.open();
    for (int i = 1; i <= 3; ++i) addRow(tempo, {{"TEMPO_ID", i}, {"TEMPO_COC", true}});
    tempo.close();
    // emptyTable() is called on the closed table. When reopened it has no rows, and it takes new
    // rows that a search can find.
    tempo.emptyTable();
    tempo.open();
    EXPECT_EQ(tempo.rowCount(), 0);
    addRow(tempo, {{"TEMPO_ID", 9}});
    EXPECT_TRUE(tempo.locate(QStringLiteral("TEMPO_ID"), 9));
    EXPECT_EQ(tempo.rowCount(), 1);
}

TEST_F(TTableTest, StoredRecordsAreEveryLiveRecordWhateverTheView) {
    threeReadings();
    // Records 1 to 3 are 90, 200 and 100 in file order; the two added here become records 4 and 5.
    TTable& km = data().Tkm;
    addRow(km, {{"KM_DATE", QDate(2026, 6, 16)}, {"KM_BUS_ID", 3}, {"KM_KM", 1500.5}});      // 4
    addRow(km, {{"KM_DATE", QDate(2026, 6, 16)}, {"KM_BUS_ID", 4}, {"KM_KM", QVariant()}});  // 5
    km.setFilter(QStringLiteral("km_bus_id =2"));
    km.setFiltered(true);
    // Only record 2 matches bus 2, so it is the row deleted.
    km.deleteRecord();  // record 2, the only row shown
    km.setFilter(QStringLiteral("km_bus_id =1"));
    // Under the bus 1 filter and the tag, the current row is record 3, the 100 reading. Its
    // pending 5 must not appear in the walk.
    km.edit();  // a pending change is not stored data
    km.fieldByName("KM_KM").setValue(5);
    const TField& bus = km.fieldByName("KM_BUS_ID");
    const TField& kms = km.fieldByName("KM_KM");
    const TField& day = km.fieldByName("KM_DATE");
    const TField& plate = km.fieldByName("km_bus_numpl");
    struct Seen {
        uint32_t recno;
        std::optional<double> bus, km;
        QDate day;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    // The walk goes over every record left in the file, in file order, whatever the filter, tag or
    // pending edit. Deleted record 2 is skipped, record 3 shows its stored 100, and an empty
    // number reads as nothing.
    km.forEachStoredRecord([&](const StoredFields& r) {
        EXPECT_EQ(r.number(plate), std::nullopt) << "a calculated field is not stored";
        seen.push_back({r.recno(), r.number(bus), r.number(kms), r.date(day)});
    });
    const std::vector<Seen> expected = {
        {1, 1, 90, QDate(2026, 6, 14)},
        {3, 1, 100, QDate(2026, 6, 15)},
        {4, 3, 1500.5, QDate(2026, 6, 16)},
        {5, 4, std::nullopt, QDate(2026, 6, 16)},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(km.state(), DataSetState::Edit) << "nothing completed";
    km.cancel();

    // A damaged stored number: the table's error, naming the record.
    const int field = kms.fieldIndex();
    uint64_t offset = 0;
    {
        auto dbf =
            dbase::DbfTable::open(dbase::Env::posix(), km.filePath(), dbase::Access::ReadOnly);
        offset = dbf->headerLength() + 3 * uint64_t(dbf->recordLength()) +
                 dbf->fields()[size_t(field)].offset;
    }
    QFile file(QString::fromStdString(km.filePath()));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(qint64(offset)));
    ASSERT_EQ(file.write("1x"), 2);
    file.close();
    // Damage in a field the callback never reads raises no error.
    EXPECT_NO_THROW(km.forEachStoredRecord([](const StoredFields&) {}))
        << "nothing read, nothing refused";
    const QString damaged = errorOf(
        [&] { km.forEachStoredRecord([&](const StoredFields& r) { (void)r.number(kms); }); });
    EXPECT_TRUE(damaged.startsWith(QStringLiteral("Tkm: "))) << damaged.toStdString();
    // Reading the damaged number throws the table's error, which names record 4.
    EXPECT_TRUE(damaged.contains(QStringLiteral("enregistrement 4"))) << damaged.toStdString();
}

}  // namespace
}  // namespace corvanel::test
