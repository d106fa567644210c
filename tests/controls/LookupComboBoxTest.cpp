// The lookup combo box over a small real data set, driven as a user drives
// it: what it shows (the first time it is shown included, and when its lookup
// table opens or changes), a click on its text, a click on its arrow and on a
// row of its list, the keys, and the width of its list.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "ControlsFixture.h"
#include "controls/TDBLookupComboBox.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

class LookupComboTest : public ControlsFixture {
  protected:
    LookupComboTest() {
        for (TTable* t : data().tables()) t->open();
        for (const char* name : {"Van Hool", "Setra", "Volvo"})
            addRow(data().Ttypebus, {{"TYBU_MOD", name}});
        data().Ttypebus.first();
        addRow(data().Tbus, {{"BUS_NUMPL", "1-ABC-123"}, {"BUS_TYBUID", "2"}});
        addRow(data().Tbus, {{"BUS_NUMPL", "1-XYZ-987"}, {"BUS_TYBUID", "99"}});
        data().Tbus.first();
        box_ = new TDBLookupComboBox(boxes_);
        box_->setObjectName("DBLookupComboBox1");
        box_->setDataSource(&data().Dbus);
        box_->setDataField("Bus_tybu_mod");
        host(box_);
        tester_ = std::make_unique<QAbstractItemModelTester>(
            box_->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    std::string key() { return data().Tbus.fieldByName("BUS_TYBUID").asString().toStdString(); }
    TDBLookupComboBox* box_;
    ModelTesterWatch watch_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

TEST_F(LookupComboTest, ShowsTheLookupValueAndScreenReadersReadIt) {
    EXPECT_EQ(box_->displayText(), "Setra");
    EXPECT_EQ(box_->currentText(), "Setra");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box_);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Value), "Setra");
    EXPECT_EQ(box_->accessibleName(), "Modèle");
    // A key that matches no row shows nothing.
    data().Tbus.next();
    EXPECT_EQ(box_->displayText(), "");
}

TEST_F(LookupComboTest, TheListOffersEveryRowWithThePresentKeySelected) {
    box_->showPopup();
    ASSERT_TRUE(box_->view()->isVisible());
    QStringList names;
    for (int r = 0; r < box_->count(); ++r) names << box_->itemText(r);
    EXPECT_EQ(names, (QStringList{"Van Hool", "Setra", "Volvo"}));
    EXPECT_EQ(box_->view()->currentIndex().row(), 1);
    EXPECT_EQ(data().Ttypebus.currentRow(), 1);
    EXPECT_EQ(data().Tbus.state(), DataSetState::Browse);
    QTest::keyClick(box_->view(), Qt::Key_Up);
    QTest::keyClick(box_->view(), Qt::Key_Return);
    settle();
    EXPECT_EQ(data().Tbus.state(), DataSetState::Edit);
    EXPECT_EQ(key(), "1");
    EXPECT_EQ(box_->displayText(), "Van Hool");
    EXPECT_EQ(stored(data().Tbus, {"BUS_TYBUID"}), (std::vector<std::string>{"2", "99"}));
    // Closing the list without a choice changes nothing.
    box_->showPopup();
    QTest::keyClick(box_->view(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(key(), "1");
    EXPECT_EQ(box_->displayText(), "Van Hool");
    data().Tbus.post();
    EXPECT_EQ(stored(data().Tbus, {"BUS_TYBUID"}), (std::vector<std::string>{"1", "99"}));
}

TEST_F(LookupComboTest, ArrowsOnTheClosedBoxChooseTheNextOrPreviousRow) {
    QTest::keyClick(box_, Qt::Key_Down);
    EXPECT_EQ(key(), "3");
    QTest::keyClick(box_, Qt::Key_Down);  // already the last row
    EXPECT_EQ(key(), "3");
    QTest::keyClick(box_, Qt::Key_Up);
    QTest::keyClick(box_, Qt::Key_Up);
    EXPECT_EQ(key(), "1");
    EXPECT_EQ(box_->displayText(), "Van Hool");
    // From a key that matches no row, the first row.
    data().Tbus.post();
    data().Tbus.next();
    QTest::keyClick(box_, Qt::Key_Down);
    EXPECT_EQ(key(), "1");
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(LookupComboTest, NothingIsChosenWhenTheTableCannotBeEdited) {
    box_->setReadOnlyField(true);
    box_->showPopup();
    EXPECT_FALSE(box_->view()->isVisible());
    QTest::keyClick(box_, Qt::Key_Down);
    EXPECT_EQ(key(), "2");
    EXPECT_EQ(data().Tbus.state(), DataSetState::Browse);
}

// The box shows the value of the current record's lookup field the first time
// it is shown, also when the lookup table was opened after the bus table (as
// at start-up), and follows the lookup table's rows.
class LookupComboFirstShowingTest : public ControlsFixture {};

TEST_F(LookupComboFirstShowingTest, ShowsTheValueOnceTheLookupTableIsOpenWhateverTheOrder) {
    Tdata& d = data();
    addRow(d.Ttypebus, {{"TYBU_MOD", "Van Hool A330"}});
    addRow(d.Ttypebus, {{"TYBU_MOD", "Setra S415"}});
    addRow(d.Tbus, {{"BUS_NUMPL", "1-ABC-123"}, {"BUS_TYBUID", "2"}});
    QString model = "Setra S415";
    for (bool shownBeforeLookupOpens : {false, true}) {
        SCOPED_TRACE(shownBeforeLookupOpens ? "shown before the lookup table opens"
                                            : "shown after both opened");
        d.Ttypebus.close();
        d.Tbus.close();
        auto* box = new TDBLookupComboBox(boxes_);
        box->setDataSource(&d.Dbus);
        box->setDataField("Bus_tybu_mod");
        // The bus table opens first: its lookup table is still closed.
        d.Tbus.open();
        if (shownBeforeLookupOpens) {
            host(box);
            EXPECT_EQ(box->displayText(), "");
            d.Ttypebus.open();
            settle();
        } else {
            d.Ttypebus.open();
            host(box);
        }
        EXPECT_EQ(box->displayText(), model);
        EXPECT_EQ(box->lineEdit()->text(), model);
        // A model renamed elsewhere shows at once, the bus untouched.
        d.Ttypebus.last();
        d.Ttypebus.edit();
        model += " HD";
        d.Ttypebus.fieldByName("TYBU_MOD").setAsString(model);
        d.Ttypebus.post();
        settle();
        EXPECT_EQ(box->displayText(), model);
        EXPECT_EQ(d.Tbus.state(), DataSetState::Browse);
    }
    // A model being typed elsewhere stays pending while the box follows its
    // table.
    d.Ttypebus.append();
    d.Ttypebus.fieldByName("TYBU_MOD").setAsString("Irisbus");
    settle();
    EXPECT_EQ(d.Ttypebus.state(), DataSetState::Insert);
    EXPECT_EQ(stored(d.Ttypebus, {"TYBU_MOD"}),
              (std::vector<std::string>{"Van Hool A330", model.toStdString()}));
    EXPECT_TRUE(boxes_.shown().empty());
}

// A short click on the text opens the list and it stays open, the box's text
// and the key unchanged, on a stored bus and on a new one; Escape then closes
// it, changing nothing.
TEST_F(LookupComboTest, AShortClickOnTheTextOpensTheListAndChangesNothing) {
    for (bool newBus : {false, true}) {
        for (int holdMs : {30, 100, 300}) {
            SCOPED_TRACE((newBus ? "new bus, " : "stored bus, ") + std::to_string(holdMs) + " ms");
            if (newBus && data().Tbus.state() != DataSetState::Insert) {
                data().Tbus.append();
                settle();
            }
            const std::string keyBefore = key();
            const QString shownBefore = box_->displayText();
            QWidget* text = box_->lineEdit();
            const QPoint p = text->rect().center();
            QTest::mousePress(text, Qt::LeftButton, {}, p);
            QTest::qWait(holdMs);
            QTest::mouseRelease(text, Qt::LeftButton, {}, p);
            settle();
            EXPECT_TRUE(box_->view()->isVisible());
            QTest::qWait(50);
            settle();
            EXPECT_TRUE(box_->view()->isVisible());
            EXPECT_EQ(key(), keyBefore);
            EXPECT_EQ(box_->displayText(), shownBefore);
            EXPECT_EQ(box_->lineEdit()->text(), shownBefore);
            QTest::keyClick(box_->view(), Qt::Key_Escape);
            settle();
            EXPECT_FALSE(box_->view()->isVisible());
            EXPECT_EQ(key(), keyBefore);
            EXPECT_EQ(box_->lineEdit()->text(), shownBefore);
            EXPECT_EQ(data().Tbus.state(), newBus ? DataSetState::Insert : DataSetState::Browse);
        }
    }
    EXPECT_EQ(data().Tbus.fieldByName("BUS_TYBUID").asString(), "");
    EXPECT_EQ(box_->lineEdit()->text(), "");
}

// A click on the arrow opens the list; a click on one of its rows writes that
// row's key, and the box shows what it wrote.
TEST_F(LookupComboTest, AClickOnTheArrowThenOnARowChoosesThatRow) {
    QStyleOptionComboBox opt;
    opt.initFrom(box_);
    opt.editable = true;
    opt.subControls = QStyle::SC_All;
    const QRect arrow =
        box_->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, box_);
    ASSERT_TRUE(arrow.isValid());
    QTest::mouseClick(box_, Qt::LeftButton, {}, arrow.center());
    settle();
    ASSERT_TRUE(box_->view()->isVisible());
    EXPECT_EQ(key(), "2");
    EXPECT_EQ(box_->lineEdit()->text(), "Setra");
    // The list ignores a release that comes as part of the click that opened it.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QAbstractItemView* list = box_->view();
    const QPoint third = list->visualRect(list->model()->index(2, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third);
    settle();
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(key(), "3");
    EXPECT_EQ(box_->displayText(), "Volvo");
    EXPECT_EQ(box_->lineEdit()->text(), "Volvo");
    EXPECT_EQ(data().Tbus.state(), DataSetState::Edit);
}

// Alt+Down opens the list on the present key's row; Down and Enter there
// choose the next row.
TEST_F(LookupComboTest, AltDownOpensTheListAndEnterThereChooses) {
    QTest::keyClick(box_, Qt::Key_Down, Qt::AltModifier);
    settle();
    ASSERT_TRUE(box_->view()->isVisible());
    EXPECT_EQ(box_->view()->currentIndex().row(), 1);
    EXPECT_EQ(box_->lineEdit()->text(), "Setra");
    QTest::keyClick(box_->view(), Qt::Key_Down);
    EXPECT_EQ(box_->lineEdit()->text(), "Setra");
    QTest::keyClick(box_->view(), Qt::Key_Return);
    settle();
    EXPECT_EQ(key(), "3");
    EXPECT_EQ(box_->lineEdit()->text(), "Volvo");
}

// The open list is as wide as its longest item.
TEST_F(LookupComboTest, TheListIsAsWideAsItsLongestItem) {
    const QString longest = "Mercedes-Benz Citaro O530 G BlueTEC hybride";
    addRow(data().Ttypebus, {{"TYBU_MOD", longest}});
    data().Tbus.first();
    box_->setFixedWidth(120);
    box_->showPopup();
    ASSERT_TRUE(box_->view()->isVisible());
    const int needed = box_->view()->fontMetrics().horizontalAdvance(longest);
    EXPECT_GT(box_->view()->viewport()->width(), needed);
    QTest::keyClick(box_->view(), Qt::Key_Escape);
}

}  // namespace
