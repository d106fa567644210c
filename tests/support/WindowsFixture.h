// The application over a small data set, shown as at start-up, with boxes
// answered by script, and the means to drive its windows as a user does:
// menu commands, clicks on buttons and grid cells, typing into the focused
// control, actions run inside each modal showing. The data set is a data
// folder in a temporary directory, or a database of the test server for
// the cases run on both stores (OnBothStores, FleetStores.h). Each group of
// window tests derives its own fixture from this one.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "controls/LookupComboBox.h"
#include "controls/TDBGrid.h"
#include "database/Udata.h"
#include "database/catalogue/DataSet.h"
#include "support/FleetStores.h"
#include "support/ModalDriver.h"
#include "support/PrintPreview.h"
#include "support/QtPrinters.h"
#include "support/ScriptedBoxes.h"
#include "support/StoredRows.h"

namespace corvanel::test {

class WindowsFixture : public ::testing::Test {
  protected:
    WindowsFixture() : conv_(QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 6, 15)) {}

    void SetUp() override { restart(); }
    void TearDown() override {
        app_.reset();
        fleet_.reset();
    }

    // Ends the running application, if any, and starts a fresh one over a new
    // empty data set on the fixture's store, its boxes forgotten: one case of
    // a table of cases.
    void restart() {
        app_.reset();
        fleet_.reset();
        boxes_.clear();
        ASSERT_TRUE(tmp_.isValid());
        const QString run = tmp_.path() + "/run" + QString::number(++runs_);
        ASSERT_TRUE(QDir().mkpath(run));
        dataDir_ = run.toStdString() + "/data";
        fleet_ = std::make_unique<FleetStore>(store_, dataDir_);
        app_ = fleet_->application(boxes_, conv_);
        ASSERT_NE(app_, nullptr);
        princ().ShowMain();
        QTRY_VERIFY(princ().activations() == 1);
        // The tables open and the overview is computed once the window is painted.
        QTRY_VERIFY(!princ().overviewPending());
    }

    Tdata& data() { return app_->data(); }
    // What the store holds of table's rows (FleetStore::stored).
    Rows stored(const TTable& table, const std::vector<std::string>& fields) const {
        return fleet_->stored(table, fields);
    }
    Forms& forms() { return app_->forms(); }
    TFprinc& princ() { return app_->Fprinc(); }

    // Runs `body` inside the next modal showing of `window` (after its
    // activation). A window the body leaves open is a failure, and is closed
    // so that the test goes on.
    void inModal(TForm* window, std::function<void(TForm&)> body) {
        window->queueModalAction([body = std::move(body)](TForm& f) {
            f.activateWindow();
            settle();
            body(f);
            settle();
            if (f.isVisible()) {
                ADD_FAILURE() << f.objectName().toStdString() << " stayed open";
                f.Close();
            }
        });
    }

    // Chooses a main-menu command by its object name.
    void menu(const char* name) {
        QAction* a = princ().findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        a->trigger();
        settle();
    }

    static void click(QWidget* button) {
        ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    // Gives `w` the focus and types `text` one character at a time into
    // whichever widget has the focus, the way a keyboard does.
    static void type(QWidget* w, const QString& text) {
        w->setFocus(Qt::TabFocusReason);
        settle();
        typeHere(text);
    }
    static void typeHere(const QString& text) {
        for (QChar c : text) {
            QWidget* f = QApplication::focusWidget();
            ASSERT_NE(f, nullptr);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(f, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(f, &release);
        }
        settle();
    }
    static void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) {
        QWidget* f = QApplication::focusWidget();
        ASSERT_NE(f, nullptr);
        QTest::keyClick(f, k, mods);
        settle();
    }

    // Clicks `button`; in the print preview that opens, prints to a PDF file
    // at `path` and closes the preview, as the user does when saving a PDF.
    // Returns the preview's page count.
    static int printToPdf(QPushButton* button, const QString& path) {
        return printToPdf([button] { click(button); }, path);
    }
    // The same for a preview that `open` opens (a menu entry triggered).
    static int printToPdf(const std::function<void()>& open, const QString& path) {
        const int pages = printPreviewToPdf(open, path);
        settle();
        return pages;
    }

    // Clicks the cell (row, column) of a grid.
    static void clickCell(TDBGrid* grid, int row, int column) {
        const QModelIndex index = grid->gridModel()->index(row, column);
        ASSERT_TRUE(index.isValid()) << row << "," << column;
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        settle();
    }

    // Right-clicks the cell (row, column) of a grid as the mouse does: the
    // context menu request the window system sends after the button press.
    static void rightClickCell(QAbstractItemView* grid, int row, int column) {
        const QModelIndex index = grid->model()->index(row, column);
        ASSERT_TRUE(index.isValid()) << row << "," << column;
        grid->scrollTo(index);
        const QPoint at = grid->visualRect(index).center();
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &e);
        settle();
    }

    // Grid steps sent to the focused widget: "t:text" types, "click:r,c"
    // clicks a cell of `grid`, otherwise a key: Right, Left, Up, Down, Tab,
    // Enter, Esc, Ins, F2, CtrlDel.
    void steps(TDBGrid* grid, const QStringList& list) {
        static const std::map<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {
            {"Right", {Qt::Key_Right, {}}}, {"Left", {Qt::Key_Left, {}}},
            {"Up", {Qt::Key_Up, {}}},       {"Down", {Qt::Key_Down, {}}},
            {"Tab", {Qt::Key_Tab, {}}},     {"Enter", {Qt::Key_Return, {}}},
            {"Esc", {Qt::Key_Escape, {}}},  {"Ins", {Qt::Key_Insert, {}}},
            {"F2", {Qt::Key_F2, {}}},       {"CtrlDel", {Qt::Key_Delete, Qt::ControlModifier}}};
        for (const QString& s : list) {
            if (s.startsWith("t:")) {
                typeHere(s.mid(2));
            } else if (s.startsWith("click:")) {
                const QStringList rc = s.mid(6).split(',');
                clickCell(grid, rc[0].toInt(), rc[1].toInt());
            } else {
                auto it = keys.find(s);
                ASSERT_NE(it, keys.end()) << s.toStdString();
                key(it->second.first, it->second.second);
            }
            if (::testing::Test::HasFatalFailure()) return;
        }
    }

    // The grid's rows as it shows them, cells joined by "|".
    static Rows shown(TDBGrid* grid) {
        Rows rows;
        TDBGridModel* m = grid->gridModel();
        grid->syncWithTable();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c) cells << m->data(m->index(r, c)).toString();
            rows.push_back(cells.join('|').toStdString());
        }
        return rows;
    }
    static QStringList titles(TDBGrid* grid) {
        QStringList out;
        for (int c = 0; c < grid->gridModel()->columnCount(); ++c)
            out << grid->gridModel()->headerData(c, Qt::Horizontal).toString();
        return out;
    }

    // Opens the list of a lookup box and picks the row showing `text`.
    static void choose(LookupComboBox* box, const QString& text) {
        box->setFocus(Qt::TabFocusReason);
        box->showPopup();
        settle();
        ASSERT_TRUE(box->view()->isVisible());
        int target = -1;
        for (int r = 0; r < box->count(); ++r)
            if (box->itemText(r) == text) target = r;
        ASSERT_GE(target, 0) << text.toStdString();
        int at = box->view()->currentIndex().row();
        for (; at < target; ++at) QTest::keyClick(box->view(), Qt::Key_Down);
        for (; at > target; --at) QTest::keyClick(box->view(), Qt::Key_Up);
        QTest::keyClick(box->view(), Qt::Key_Return);
        settle();
    }

    // One column of the overview grid, every row (0: plate, 2: model,
    // 5: operation...).
    std::vector<std::string> overviewColumn(int column) {
        std::vector<std::string> out;
        QTableWidget* g = princ().StringGrid1;
        for (int r = 0; r < g->rowCount(); ++r)
            out.push_back(g->item(r, column) ? g->item(r, column)->text().toStdString() : "");
        return out;
    }
    std::vector<std::string> overviewPlates() { return overviewColumn(0); }

    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    QTemporaryDir tmp_;
    Store store_ = Store::Folder;
    std::string dataDir_;  // the folder's, on either store
    int runs_ = 0;
    ScriptedBoxes boxes_;
    Conversions conv_;
    std::unique_ptr<FleetStore> fleet_;
    std::unique_ptr<Application> app_;  // over fleet_, gone first
};

}  // namespace corvanel::test
