// The list of a lookup field whose result is several fields: the owner's
// postal code and locality, shown side by side and chosen as one row.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QTableView>

#include "ControlsFixture.h"
#include "controls/TDBLookupComboBox.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

class LookupListTest : public ControlsFixture {
  protected:
    LookupListTest() {
        for (TTable* t : data().tables()) t->open();
        addRow(data().Tcpville, {{"CP_NUM", "1000"}, {"CP_LOC", "Bruxelles"}});
        addRow(data().Tcpville, {{"CP_NUM", "4000"}, {"CP_LOC", "Liège"}});
        addRow(data().Tcpville, {{"CP_NUM", "7000"}, {"CP_LOC", "Mons"}});
        addRow(data().Tproprietaire, {{"PRO_NOM", "TEC"}, {"PRO_CP_ID", "2"}});
        data().Tcpville.first();
        data().Tproprietaire.first();
    }
    ModelTesterWatch watch_;
};

TEST_F(LookupListTest, ASeveralFieldResultIsListedInColumnsAndChosenAsOneRow) {
    auto* box = new TDBLookupComboBox(boxes_);
    box->setDataSource(&data().Dproprietaire);
    box->setDataField("pro_cp_ville");
    host(box);
    QAbstractItemModelTester tester(box->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(box->displayText(), "4000 Liège");
    box->showPopup();
    QAbstractItemView* view = box->view();
    ASSERT_TRUE(view->isVisible());
    ASSERT_NE(qobject_cast<QTableView*>(view), nullptr);
    // One row per postal code, its code and its locality side by side, both
    // visible; the present key's row selected.
    ASSERT_EQ(box->model()->columnCount(), 2);
    QStringList rows;
    for (int r = 0; r < box->model()->rowCount(); ++r)
        rows << box->model()->index(r, 0).data().toString() + "|" +
                    box->model()->index(r, 1).data().toString();
    EXPECT_EQ(rows, (QStringList{"1000|Bruxelles", "4000|Liège", "7000|Mons"}));
    const QRect code = view->visualRect(box->model()->index(0, 0));
    const QRect locality = view->visualRect(box->model()->index(0, 1));
    EXPECT_GT(locality.left(), code.left());
    // A whole postal code fits its column, margins included.
    EXPECT_GE(code.width(), view->fontMetrics().horizontalAdvance("7000") + 8);
    EXPECT_TRUE(view->viewport()->rect().contains(locality.center()));
    EXPECT_EQ(view->currentIndex().row(), 1);
    // The next row chosen writes its key; the box shows code and locality.
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(data().Tproprietaire.state(), DataSetState::Edit);
    EXPECT_EQ(data().Tproprietaire.fieldByName("PRO_CP_ID").asString(), "3");
    EXPECT_EQ(box->displayText(), "7000 Mons");
    data().Tproprietaire.post();
    EXPECT_EQ(stored(data().Tproprietaire, {"PRO_CP_ID"}), std::vector<std::string>{"3"});
    EXPECT_TRUE(boxes_.shown().empty());
}

// The keys of an open list go from entry to entry alike in a one-column list
// (the bus's owner) and in a list of several columns (the owner's postal
// code and locality): Home to the first, End to the last, a typed character
// to the next entry that begins with it; Left and Right move nothing.
TEST_F(LookupListTest, HomeEndAndTypeAheadActAlikeInEitherList) {
    addRow(data().Tproprietaire, {{"PRO_NOM", "Autocars Léon"}});
    addRow(data().Tproprietaire, {{"PRO_NOM", "Mons Transports"}});
    addRow(data().Tbus, {{"BUS_NUMPL", "1-AAA-001"}, {"BUS_PRO_ID", "2"}});
    data().Tproprietaire.first();
    const struct {
        const char* name;
        TDataSource* source;
        const char* field;
        const char* lastEntryStart;  // what the last entry begins with
        const char* chosenKey;       // the key field's text once it is chosen
    } lists[] = {
        {"one column", &data().Dbus, "bus_pro_nom", "M", "3"},
        {"two columns", &data().Dproprietaire, "pro_cp_ville", "7", "3"},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.name);
        auto* box = new TDBLookupComboBox(boxes_);
        box->setDataSource(l.source);
        box->setDataField(l.field);
        host(box);
        box->showPopup();
        QAbstractItemView* view = box->view();
        ASSERT_TRUE(view->isVisible());
        // The keys below start from the second entry. (In the list of several
        // columns the present key's entry is not always the current one when
        // the list opens: a separate fault, still open.)
        view->setCurrentIndex(view->model()->index(1, 0, view->rootIndex()));
        ASSERT_EQ(view->currentIndex().row(), 1);
        const struct {
            const char* key;
            int row;
        } keys[] = {{"End", 2},  {"Home", 0}, {"Right", 0},         {"Down", 1},
                    {"Left", 1}, {"Home", 0}, {l.lastEntryStart, 2}};
        for (const auto& k : keys) {
            SCOPED_TRACE(k.key);
            const QString key = QString::fromLatin1(k.key);
            if (key == "End")
                QTest::keyClick(view, Qt::Key_End);
            else if (key == "Home")
                QTest::keyClick(view, Qt::Key_Home);
            else if (key == "Right")
                QTest::keyClick(view, Qt::Key_Right);
            else if (key == "Left")
                QTest::keyClick(view, Qt::Key_Left);
            else if (key == "Down")
                QTest::keyClick(view, Qt::Key_Down);
            else
                QTest::keyClicks(view, key);
            EXPECT_EQ(view->currentIndex().row(), k.row);
            EXPECT_EQ(view->currentIndex().column(), 0);
        }
        QTest::keyClick(view, Qt::Key_Return);
        QApplication::processEvents();
        TTable& table = *l.source->dataSet();
        const QString keyField = table.fieldByName(QString::fromLatin1(l.field)).lookup().keyField;
        EXPECT_EQ(table.fieldByName(keyField).asString(), l.chosenKey);
        table.cancel();
    }
    EXPECT_TRUE(boxes_.shown().empty());
}

}  // namespace
