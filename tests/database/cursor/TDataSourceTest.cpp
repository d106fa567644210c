// Data sources: bound controls write their pending text before a completion
// or a post, and hear of every change of state, rows, current record and field.
#include <gtest/gtest.h>

#include "database/DataFixture.h"

namespace corvanel::test {
namespace {

// A bound edit box holding text the user typed and has not written yet.
class FakeEdit : public DataLink {
  public:
    // Registering in the constructor and removing in the destructor ties the link's life to this
    // object, so the source never keeps a link whose object has gone; the first test depends on
    // this when it closes a block before reopen().
    FakeEdit(TDataSource& source, TField& field) : source_(source), field_(field) {
        source_.addLink(this);
    }
    ~FakeEdit() override { source_.removeLink(this); }
    // edit() comes first, so the table is in Edit, or in Insert on a table without rows. The text
    // is only held here, not written to the field, so the table's modified() stays false until the
    // source asks for the text.
    void type(const QString& text) {
        source_.edit();
        pending_ = text;
        dirty_ = true;
    }
    // Every call is counted, even when nothing is pending, so a test can prove no call was made.
    // If setAsString throws, dirty_ stays true and the same text is offered again at the next
    // completion, which makes a refused date be refused again on first().
    void updateData() override {
        ++calls;
        if (!dirty_) return;
        field_.setAsString(pending_);  // may refuse: the text stays pending
        dirty_ = false;
    }
    int calls = 0;

  private:
    TDataSource& source_;
    TField& field_;
    QString pending_;
    bool dirty_ = false;
};

// Tallies each signal of one data source; lastField keeps the field passed by the latest
// fieldChanged.
struct Counts {
    int state = 0, dataSet = 0, record = 0, field = 0;
    TField* lastField = nullptr;
    QObject context;  // the connections end with the counts
    // context is the receiver of each connection and is declared after the counters, so it is
    // destroyed before them and the lambdas that capture this are cut off first.
    explicit Counts(TDataSource& s) {
        QObject::connect(&s, &TDataSource::stateChanged, &context, [this] { ++state; });
        QObject::connect(&s, &TDataSource::dataSetChanged, &context, [this] { ++dataSet; });
        QObject::connect(&s, &TDataSource::recordChanged, &context, [this] { ++record; });
        QObject::connect(&s, &TDataSource::fieldChanged, &context, [this](TField* f) {
            ++field;
            lastField = f;
        });
    }
};

class TDataSourceTest : public DataFixture {
  protected:
    // Every table is opened after the base setup, so each test starts on open, empty tables.
    void SetUp() override {
        DataFixture::SetUp();
        openAll();
    }
};

// The inner block destroys the edit box, and with it its link, before reopen() rebuilds the tables
// it was bound to.
TEST_F(TDataSourceTest, TypedTextIsWrittenBeforeACompletion) {
    {
        FakeEdit edit(data().Dbus, f("TbusBUS_NUMPL"));
        edit.type(QStringLiteral("1-AAA-001"));  // an empty table: a new bus
        EXPECT_EQ(data().Tbus.state(), DataSetState::Insert);
        // The typed plate is still pending in the edit box, so the new record counts as
        // unmodified.
        EXPECT_FALSE(data().Tbus.modified());
        data().Tbus.first();  // completing: the edit writes first, so the bus is stored
        EXPECT_EQ(data().Tbus.rowCount(), 1);
        EXPECT_EQ(f("TbusBUS_NUMPL").asString(), QStringLiteral("1-AAA-001"));
        // The first bus stored in an empty table gets identifier 1.
        EXPECT_EQ(f("TbusBUS_ID").asInteger(), 1);

        edit.type(QStringLiteral("1-AAA-002"));
        // post() also asks the link for its text before it stores, so the second plate replaces
        // the first one.
        data().Tbus.post();
        EXPECT_EQ(f("TbusBUS_NUMPL").asString(), QStringLiteral("1-AAA-002"));
    }
    // After reopen() the plate is read from the table file, which shows the post reached the file.
    reopen();
    EXPECT_EQ(f("TbusBUS_NUMPL").asString(), QStringLiteral("1-AAA-002"));
}

TEST_F(TDataSourceTest, ARefusedTextStopsThePost) {
    FakeEdit date(data().Dbus, f("TbusBUS_DTMES"));
    data().Tbus.append();
    date.type(QStringLiteral("31/02/2026"));
    // post() asks the edit box for its text, setAsString throws, and the post stops before
    // anything is stored.
    EXPECT_EQ(errorOf([&] { data().Tbus.post(); }),
              QStringLiteral("'31/02/2026' n'est pas une date correcte"));
    EXPECT_EQ(data().Tbus.state(), DataSetState::Insert) << "nothing lost";
    // Moving also asks for the pending text, and dirty_ is still set, so the same refusal comes
    // again.
    EXPECT_EQ(errorOf([&] { data().Tbus.first(); }),
              QStringLiteral("'31/02/2026' n'est pas une date correcte"));
    EXPECT_EQ(data().Tbus.state(), DataSetState::Insert);
    // New text replaces the refused text, and this time the post stores the record.
    date.type(QStringLiteral("28/02/2026"));
    data().Tbus.post();
    EXPECT_EQ(f("TbusBUS_DTMES").asDate(), QDate(2026, 2, 28));
}

// Cancel and close drop the pending record without asking the link, so calls stays 0, and the text
// "12" never reaches the file, as the row count after open() shows.
TEST_F(TDataSourceTest, CancelAndCloseDoNotAskForPendingText) {
    FakeEdit edit(data().Dkm, f("TkmKM_KM"));
    edit.type(QStringLiteral("12"));
    data().Tkm.cancel();
    data().Tkm.close();
    EXPECT_EQ(edit.calls, 0);
    data().Tkm.open();
    EXPECT_EQ(data().Tkm.rowCount(), 0);
}

TEST_F(TDataSourceTest, BoundControlsHearOfEveryChange) {
    TTable& km = data().Tkm;
    addRow(km, {{"KM_KM", 1}, {"KM_DATE", QDate(2026, 6, 15)}});
    addRow(km, {{"KM_KM", 2}, {"KM_DATE", QDate(2026, 6, 14)}});
    km.first();
    // The counters are attached only after the rows are added and first() has run, so none of that
    // setup is counted.
    Counts c(data().Dkm);
    // A move changes the current record without changing the state.
    km.next();
    EXPECT_EQ(c.record, 1);
    EXPECT_EQ(c.state, 0);
    km.edit();
    EXPECT_EQ(c.state, 1);
    f("TkmKM_KM").setAsFloat(3);
    EXPECT_EQ(c.field, 1);
    EXPECT_EQ(c.lastField, &f("TkmKM_KM"));
    // post() is the second change of state, back to Browse, and because the stored rows changed it
    // also fires dataSetChanged at least once.
    km.post();
    EXPECT_EQ(c.state, 2);
    EXPECT_GE(c.dataSet, 1);
    const int rows = c.dataSet;
    km.append();
    EXPECT_GT(c.dataSet, rows) << "a new row appears in grids";
    km.cancel();
    km.setFiltered(true);
    km.close();
    // The expected five changes leave setFiltered(true) out, so turning on a filter with no text
    // changes no state here.
    EXPECT_EQ(c.state, 5);  // edit, post, append, cancel, close
}

TEST_F(TDataSourceTest, DisabledControlsHearOnceAtTheEnd) {
    TTable& km = data().Tkm;
    Counts c(data().Dkm);
    // The two disableControls() calls nest, so the first enableControls() only takes off one level
    // and nothing is heard until the second.
    km.disableControls();
    for (int i = 0; i < 5; ++i) addRow(km, {{"KM_KM", i}});
    km.disableControls();
    km.first();
    km.enableControls();
    EXPECT_EQ(c.state + c.dataSet + c.record + c.field, 0);
    km.enableControls();
    // Five added rows and a move are heard as one change of rows and one change of record once the
    // calls balance.
    EXPECT_EQ(c.dataSet, 1);
    EXPECT_EQ(c.record, 1);
    km.enableControls();  // unbalanced: nothing
    EXPECT_EQ(c.dataSet, 1);
}

TEST_F(TDataSourceTest, ADataSourceFollowsItsTable) {
    // A data source can exist without a table; edit() on it does nothing and throws nothing.
    TDataSource extra(QStringLiteral("Dextra"), nullptr);
    EXPECT_EQ(extra.dataSet(), nullptr);
    extra.edit();  // no table: nothing
    extra.setDataSet(&data().Tproprietaire);
    Counts c(extra);
    // With auto-edit off, edit() through the source leaves the table in Browse.
    extra.setAutoEdit(false);
    extra.edit();
    EXPECT_EQ(data().Tproprietaire.state(), DataSetState::Browse);
    extra.setAutoEdit(true);
    // With auto-edit on, edit() on the empty table starts a new record, and that record gets
    // identifier 1.
    extra.edit();
    EXPECT_EQ(data().Tproprietaire.state(), DataSetState::Insert);
    EXPECT_EQ(f("TproprietairePRO_ID").asInteger(), 1);
    EXPECT_GE(c.state, 1);
    // A table destroyed first unbinds its data sources.
    {
        // The table made here is bound to the source and then destroyed when the block ends,
        // before the source is; the source is then left with no table.
        TTable lone(data().Tkm.schema(), data().store(), conv_);
        extra.setDataSet(&lone);
    }
    EXPECT_EQ(extra.dataSet(), nullptr);
}

}  // namespace
}  // namespace corvanel::test
