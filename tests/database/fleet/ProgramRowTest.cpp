// Rows the program starts for the user and when they are kept: a row that
// holds only what the program put into it is never stored by "&Ok", by
// closing its window or by moving away; a row the user typed into is. Also
// the rows the bus list starts for the current bus, the per-bus filters read
// from the catalogue, and the new order the order list starts.
#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "database/DataFixture.h"
#include "database/fleet/CurrentBusRows.h"
#include "database/fleet/Orders.h"
#include "database/fleet/ProgramRow.h"
#include "support/QtPrinters.h"

namespace corvanel::test {
namespace {

// Text typed into a control bound to `source` and not yet written: written
// into its field when the table asks the controls (before a post or a
// completion), as a data edit does.
class TypedText : public DataLink {
  public:
    TypedText(TDataSource& source, TField& field, QString text)
        : source_(source), field_(field), text_(std::move(text)) {
        source_.addLink(this);
    }
    ~TypedText() override { source_.removeLink(this); }
    void updateData() override {
        if (pending_) field_.setAsString(text_);
        pending_ = false;
    }

  private:
    TDataSource& source_;
    TField& field_;
    QString text_;
    bool pending_ = true;
};

class ProgramRowTest : public DataFixture {
  protected:
    void SetUp() override {
        DataFixture::SetUp();
        seed();
    }
    // A new data set, for the next case of a table: three buses and two
    // analyses.
    void restart() {
        data_.reset();
        boxes_.clear();
        const QString run = tmp_.path() + "/run" + QString::number(++runs_);
        ASSERT_TRUE(QDir().mkpath(run));
        dataDir_ = run.toStdString() + "/data";
        createTables(dbase::Env::posix(), dataDir_);
        data_ = std::make_unique<Tdata>(dbase::Env::posix(), dataDir_, boxes_, conv_);
        seed();
    }
    void seed() {
        openAll();
        for (int b = 1; b <= 3; ++b) addRow(data().Tbus, {{"BUS_NUMPL", QString("PL-%1").arg(b)}});
        addRow(data().Tanalyse, {{"ANA_BUS_ID", 1}, {"ANA_RESULT", "ANCIEN"}});
        addRow(data().Tanalyse, {{"ANA_BUS_ID", 2}, {"ANA_RESULT", "AUTRE"}});
    }
    Rows storedAnalyses() {
        return stored(data().Tanalyse, {"ANA_ID", "ANA_RESULT", "ANA_BUS_ID"});
    }
    QString currentAnalysis() { return f("TanalyseANA_ID").asString(); }

    int runs_ = 0;
};

// What the user does in a window: writes fields, moves, or leaves text typed
// into a control that has not written it yet (kept alive while it matters).
using UserSteps = std::function<std::unique_ptr<TypedText>()>;

// What becomes of a new analysis the program started for bus 2, by what the
// user does before its window closes.
TEST_F(ProgramRowTest, AnUntouchedRowIsDroppedPendingOrStoredAndATypedOneKept) {
    const struct {
        const char* name;
        UserSteps user;
        bool dropped;
        Rows after;
        QString current;  // the analysis current after the window closed
    } cases[] = {
        {"nothing done", [] { return nullptr; }, true, {"1|ANCIEN|1", "2|AUTRE|2"}, "1"},
        {"a result typed and written",
         [this] {
             f("TanalyseANA_RESULT").setAsString("OK");
             return nullptr;
         },
         false,
         {"1|ANCIEN|1", "2|AUTRE|2", "3|OK|2"},
         "3"},
        {"a result typed, not written yet",
         [this] {
             return std::make_unique<TypedText>(data().Danalyse, f("TanalyseANA_RESULT"),
                                                QStringLiteral("OK"));
         },
         false,
         {"1|ANCIEN|1", "2|AUTRE|2", "3|OK|2"},
         "3"},
        {"stored by a filter, untouched",
         [this] {
             showCurrentBusOnly(data(), data().Tanalyse);
             data().Tanalyse.setFiltered(false);
             return nullptr;
         },
         true,
         {"1|ANCIEN|1", "2|AUTRE|2"},
         "1"},
        {"stored by moving away, typed then taken back",
         [this] {
             f("TanalyseANA_RESULT").setAsString("OK");
             f("TanalyseANA_RESULT").setAsString("");
             data().Tanalyse.first();
             return nullptr;
         },
         true,
         {"1|ANCIEN|1", "2|AUTRE|2"},
         "1"},
        {"stored by moving away, typed",
         [this] {
             f("TanalyseANA_RESULT").setAsString("OK");
             data().Tanalyse.first();
             return nullptr;
         },
         false,
         {"1|ANCIEN|1", "2|AUTRE|2", "3|OK|2"},
         "1"},
        {"untouched, another row's bus changed",
         [this] {
             data().Tanalyse.first();
             data().Tanalyse.edit();
             f("TanalyseANA_BUS_ID").setAsInteger(3);
             return nullptr;
         },
         true,
         {"1|ANCIEN|3", "2|AUTRE|2"},
         "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_TRUE(data().Tbus.locate("BUS_ID", 2));
        data().Tanalyse.first();  // the analysis of bus 1 is selected
        ProgramRow row = startRowForCurrentBus(data(), data().Tanalyse);
        EXPECT_EQ(data().Tanalyse.state(), DataSetState::Insert);
        EXPECT_EQ(row.id().toLongLong(), 3);
        EXPECT_EQ(f("TanalyseANA_BUS_ID").asString(), "2");
        EXPECT_TRUE(row.untouched());
        const std::unique_ptr<TypedText> typed = c.user();
        EXPECT_EQ(row.discardIfUntouched(), c.dropped);
        EXPECT_EQ(data().Tanalyse.state(), DataSetState::Browse);
        EXPECT_EQ(storedAnalyses(), c.after);
        EXPECT_EQ(currentAnalysis(), c.current);
        EXPECT_TRUE(boxes_.shown().empty()) << "no question is asked";
    }
}

TEST_F(ProgramRowTest, AStoredRowThatAnotherRowNamesIsKept) {
    // A visit started for bus 1 and stored untouched, then named by an
    // operation: dropping it would leave the operation pointing at nothing.
    data().Tbus.first();
    ProgramRow row = startRowForCurrentBus(data(), data().Tentretien);
    data().Tentretien.checkBrowseMode();
    addRow(data().Toperation, {{"OP_ENT_ID", row.id()}});
    EXPECT_FALSE(row.discardIfUntouched());
    EXPECT_EQ(stored(data().Tentretien, {"ENT_ID", "ENT_BUS_ID"}), Rows{"1|1"});
    EXPECT_TRUE(boxes_.shown().empty());
}

// "&Ok" over a table whose new rows the program starts empty.
TEST_F(ProgramRowTest, StoreUnlessUntouchedDropsOnlyANewRowNothingWasWrittenInto) {
    const struct {
        const char* name;
        UserSteps before;
        Rows after;
    } cases[] = {
        {"new, nothing written",
         [this] {
             data().Toperation.append();
             return nullptr;
         },
         {}},
        {"new, nothing written, put into Edit",
         [this] {
             data().Toperation.append();
             data().Toperation.edit();
             return nullptr;
         },
         {}},
        {"new, a comment written",
         [this] {
             data().Toperation.append();
             f("ToperationOP_COM").setAsString("Vidange");
             return nullptr;
         },
         {"||Vidange"}},
        {"new, a comment typed, not written yet",
         [this] {
             data().Toperation.append();
             return std::make_unique<TypedText>(data().Doperation, f("ToperationOP_COM"),
                                                QStringLiteral("Freins"));
         },
         {"||Freins"}},
        {"new, an empty visit written",
         [this] {
             data().Toperation.append();
             f("ToperationOP_ENT_ID").setAsString("");
             return nullptr;
         },
         {"||"}},
        {"nothing pending", [] { return nullptr; }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        const std::unique_ptr<TypedText> typed = c.before();
        storeUnlessUntouched(data().Toperation);
        EXPECT_EQ(data().Toperation.state(), DataSetState::Browse);
        EXPECT_EQ(stored(data().Toperation, {"OP_ENT_ID", "OP_TYOP_ID", "OP_COM"}), c.after);
    }
    // A stored row edited and changed is stored; its neighbours stay.
    addRow(data().Toperation, {{"OP_COM", "A"}});
    addRow(data().Toperation, {{"OP_COM", "B"}});
    data().Toperation.first();
    data().Toperation.edit();
    f("ToperationOP_COM").setAsString("A2");
    storeUnlessUntouched(data().Toperation);
    EXPECT_EQ(stored(data().Toperation, {"OP_COM"}), (Rows{"A2", "B"}));
}

TEST_F(ProgramRowTest, ARefusedTextKeepsTheNewRowPendingAndStoresNothing) {
    data().Toperation.append();
    TypedText typed(data().Doperation, f("ToperationOP_TYOP_ID"), QStringLiteral("x"));
    EXPECT_EQ(errorOf([&] { storeUnlessUntouched(data().Toperation); }),
              "'x' n'est pas une valeur flottante correcte pour le champ "
              "'Type operation identifiant'");
    EXPECT_EQ(data().Toperation.state(), DataSetState::Insert);
    EXPECT_TRUE(stored(data().Toperation, {"OP_COM"}).empty());
}

// ---- The bus's history -------------------------------------------------------

TEST_F(ProgramRowTest, EachHistoryTableNamesItsBusThroughTheCatalogue) {
    const struct {
        const char* table;
        const char* field;
        const char* filter;
    } cases[] = {
        {"Tanalyse", "ANA_BUS_ID", "ana_bus_id =3"},
        {"Tentretien", "ENT_BUS_ID", "ent_bus_id =3"},
        {"Tcontrole", "CONT_BUSID", "cont_busid =3"},
        {"Tkm", "KM_BUS_ID", "km_bus_id =3"},
        {"Tdetailcommande", "DET_BUS_ID", "det_bus_id =3"},
    };
    ASSERT_TRUE(data().Tbus.locate("BUS_ID", 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        TTable& t = *data().findTable(c.table);
        EXPECT_EQ(busReferenceField(t), c.field);
        addRow(t, {{c.field, 1}});
        addRow(t, {{c.field, 3}});
        addRow(t, {{c.field, 33}});
        showCurrentBusOnly(data(), t);
        EXPECT_EQ(t.filter(), c.filter);
        EXPECT_TRUE(t.filtered());
        EXPECT_EQ(column(t, c.field), QStringList{"3"});
        t.setFiltered(false);
    }
    // A table that names no bus says so, and is not filtered.
    for (TTable* t : {&data().Ttypeop, &data().Tbus}) {
        EXPECT_EQ(errorOf([&] { showCurrentBusOnly(data(), *t); }),
                  t->name() + ": Aucun champ de cette table ne désigne un bus");
        EXPECT_FALSE(t->filtered());
    }
}

// ---- A new order ---------------------------------------------------------------

TEST_F(ProgramRowTest, ANewOrderIsNumberedAfterTheLargestAndDroppedWhenUntouched) {
    addRow(data().Theader, {{"HEA_NUM", 12}});
    addRow(data().Theader, {{"HEA_NUM", 7}});
    // A header being typed in the list is stored first, and counts.
    data().Theader.append();
    f("TheaderHEA_NUM").setAsInteger(20);
    ProgramRow order = startOrder(data(), QDate(2026, 6, 15));
    EXPECT_EQ(stored(data().Theader, {"HEA_ID", "HEA_NUM"}), (Rows{"1|12", "2|7", "3|20"}));
    EXPECT_EQ(data().Theader.state(), DataSetState::Insert);
    EXPECT_EQ(f("TheaderHEA_ID").asString(), "4");
    EXPECT_EQ(f("TheaderHEA_NUM").asString(), "21");
    EXPECT_EQ(f("TheaderHEA_DATE").asDate(), QDate(2026, 6, 15));
    EXPECT_EQ(f("TheaderHEA_LIV").asString(), "Faux");
    // Nothing typed: nothing stored, the header selected before is again.
    EXPECT_TRUE(order.discardIfUntouched());
    EXPECT_EQ(stored(data().Theader, {"HEA_ID"}), (Rows{"1", "2", "3"}));
    EXPECT_EQ(f("TheaderHEA_ID").asString(), "3");

    // A comment typed: the order is stored.
    ProgramRow typed = startOrder(data(), QDate(2026, 6, 16));
    f("TheaderHEA_COM").setAsString("urgent");
    EXPECT_FALSE(typed.discardIfUntouched());
    EXPECT_EQ(
        stored(data().Theader, {"HEA_ID", "HEA_NUM", "HEA_DATE", "HEA_COM", "HEA_LIV"}).back(),
        "4|21|2026-06-16|urgent|F");
}

}  // namespace
}  // namespace corvanel::test
