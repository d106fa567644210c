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

}  // namespace
