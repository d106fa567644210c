// A small real data set for the control tests: the sixteen empty tables in a
// temporary directory, a data module over them with scripted boxes and a
// pinned French (Belgium) locale, helpers to fill rows through the cursors
// and to read back what the table files hold, and a window to put controls
// in, with one more edit box to move the focus to.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/Udata.h"
#include "database/catalogue/DataSet.h"
#include "support/QtPrinters.h"
#include "support/ScriptedBoxes.h"
#include "support/StoredRows.h"

namespace corvanel::test {

// Fails the running test for every complaint of QAbstractItemModelTester.
class ModelTesterWatch {
  public:
    ModelTesterWatch() {
        failures().clear();
        previous_ = qInstallMessageHandler(&handler);
    }
    ~ModelTesterWatch() {
        qInstallMessageHandler(previous_);
        for (const QString& f : failures()) ADD_FAILURE() << f.toStdString();
    }

  private:
    static QStringList& failures() {
        static QStringList list;
        return list;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
        if (type != QtDebugMsg && context.category &&
            QByteArray(context.category) == QByteArray("qt.modeltest"))
            failures() << msg;
    }
    QtMessageHandler previous_ = nullptr;
};

class ControlsFixture : public ::testing::Test {
  protected:
    ControlsFixture()
        : conversions_(QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 5, 1)) {
        EXPECT_TRUE(tmp_.isValid());
        dir_ = tmp_.path().toStdString() + "/data";
        createTables(dbase::Env::posix(), dir_);
        data_ = std::make_unique<Tdata>(dbase::Env::posix(), dir_, boxes_, conversions_);
    }

    Tdata& data() { return *data_; }

    // Appends and posts one row: field name -> typed text.
    void addRow(TTable& table, const std::vector<std::pair<QString, QString>>& values) {
        if (!table.active()) table.open();
        table.append();
        for (const auto& [name, text] : values) table.fieldByName(name).setAsString(text);
        table.post();
    }

    // A window holding `control` above an edit box named "other"; shown and
    // active, the focus on the control.
    QWidget& host(QWidget* control) {
        window_ = std::make_unique<QWidget>();
        window_->setObjectName("Ftest");
        auto* layout = new QVBoxLayout(window_.get());
        layout->addWidget(control);
        other_ = new QLineEdit(window_.get());
        other_->setObjectName("other");
        layout->addWidget(other_);
        window_->resize(640, 420);
        window_->show();
        window_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        control->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        return *window_;
    }
    QLineEdit* other() const { return other_; }

    // Types one character into the widget that has the focus, the way a
    // keyboard does (also characters outside ASCII).
    static void typeChar(QChar c) {
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        if (c.unicode() < 128) {
            QTest::keyClicks(w, QString(c));
            return;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }

    // Runs the event loop until nothing more is waiting (deferred updates of
    // the views, deferred boxes).
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    ScriptedBoxes boxes_;

  private:
    QTemporaryDir tmp_;
    std::string dir_;
    Conversions conversions_;
    std::unique_ptr<Tdata> data_;
    std::unique_ptr<QWidget> window_;
    QLineEdit* other_ = nullptr;
};

}  // namespace corvanel::test
