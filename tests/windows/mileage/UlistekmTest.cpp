// The daily mileage window driven as a user would: opened from the main
// menu, keys typed into its grid, its buttons clicked, boxes answered by
// script; then what the store holds and what the fleet overview shows. The
// scenarios run on both stores, the data folder and a database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "database/Udata.h"
#include "database/catalogue/DataSet.h"
#include "support/FleetStores.h"
#include "support/QtPrinters.h"
#include "support/ScriptedBoxes.h"
#include "support/StoredRows.h"
#include "windows/mileage/Ulistekm.h"

using namespace corvanel;
using corvanel::test::FleetStore;
using corvanel::test::Rows;
using corvanel::test::ScriptedBoxes;
using corvanel::test::Store;

namespace {

const QDate kMonday(2026, 6, 15);

class MileageFixture : public ::testing::Test {
  protected:
    MileageFixture() : conv_(QLocale(QLocale::French, QLocale::Belgium), kMonday) {}

    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        fleet_ = std::make_unique<FleetStore>(store_, tmp_.path().toStdString() + "/data");
        app_ = fleet_->application(boxes_, conv_);
        ASSERT_NE(app_, nullptr);
        km().today = [this] { return day_; };
        app_->Fprinc().ShowMain();
        QTRY_VERIFY(app_->Fprinc().activations() == 1);
        QTRY_VERIFY(!app_->Fprinc().overviewPending());
        ASSERT_TRUE(boxes_.errors().isEmpty());
    }

    void TearDown() override {
        EXPECT_EQ(boxes_.unansweredLeft(), 0u) << "an expected question was not asked";
    }

    Tdata& data() { return app_->data(); }
    TFlistekm& km() { return *app_->forms().Flistekm; }
    TTable& Tkm() { return data().Tkm; }

    // Buses with the given plates, identifiers 1, 2, ... in that order.
    void addBuses(const QStringList& plates) {
        for (const QString& p : plates) {
            data().Tbus.append();
            data().Tbus.fieldByName("BUS_NUMPL").setAsString(p);
            data().Tbus.post();
        }
    }

    void addReading(const QDate& day, int bus, const QVariant& kilometres) {
        Tkm().append();
        Tkm().fieldByName("KM_DATE").setAsDate(day);
        Tkm().fieldByName("KM_BUS_ID").setAsInteger(bus);
        Tkm().fieldByName("KM_KM").setValue(kilometres);
        Tkm().post();
    }

    // Opens the window from the main menu and runs `inside` in its modal
    // loop, once it has been activated. A window `inside` leaves open is
    // closed afterwards (and the test fails), so that a failing check never
    // leaves the loop running.
    void openWindow(const std::function<void(TFlistekm&)>& inside) {
        bool ran = false;
        km().queueModalAction([&](TForm&) {
            ran = true;
            EXPECT_TRUE(QTest::qWaitForWindowActive(&km()));
            settle();
            inside(km());
            if (km().isVisible()) {
                ADD_FAILURE() << "the window was left open";
                km().Close();
            }
        });
        const int before = km().activations();
        app_->Fprinc().findChild<QAction*>("Gestiondeskm1")->trigger();
        EXPECT_TRUE(ran) << "the window was not shown";
        EXPECT_EQ(km().activations(), before + 1);
        EXPECT_FALSE(km().isVisible());
    }

    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    // Keys sent to the widget that has the focus: "t:text" types the text,
    // otherwise a key name (Up, Down, Enter, Esc, CtrlHome).
    void keys(const QStringList& steps) {
        for (const QString& s : steps) {
            QWidget* w = QApplication::focusWidget();
            ASSERT_NE(w, nullptr) << "no focus before " << s.toStdString();
            if (s.startsWith("t:")) {
                QTest::keyClicks(w, s.mid(2));
            } else {
                static const std::map<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> named = {
                    {"Up", {Qt::Key_Up, {}}},
                    {"Down", {Qt::Key_Down, {}}},
                    {"Enter", {Qt::Key_Return, {}}},
                    {"Esc", {Qt::Key_Escape, {}}},
                    {"Right", {Qt::Key_Right, {}}},
                    {"Backspace", {Qt::Key_Backspace, {}}},
                    {"CtrlHome", {Qt::Key_Home, Qt::ControlModifier}},
                };
                auto it = named.find(s);
                ASSERT_NE(it, named.end()) << s.toStdString();
                QTest::keyClick(w, it->second.first, it->second.second);
            }
            settle();
        }
    }

    static void click(QPushButton* b) {
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }

    // The grid's rows as it shows them, cells joined by "|": the reading's
    // own columns (kilometres, day, bus), or with `busColumns` the bus's
    // plate and identification number too.
    Rows shown(bool busColumns = false) {
        TDBGrid* g = km().DBGrid1;
        g->syncWithTable();
        TDBGridModel* m = g->gridModel();
        Rows rows;
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < (busColumns ? m->columnCount() : 3); ++c)
                cells << m->data(m->index(r, c)).toString();
            rows.push_back(cells.join('|').toStdString());
        }
        return rows;
    }

    // The stored readings, in the order they were stored, as
    // "kilometres|yyyy-mm-dd|bus": what is stored, not what is pending.
    Rows stored() { return fleet_->stored(Tkm(), {"KM_KM", "KM_DATE", "KM_BUS_ID"}); }

    // Column 4 of the fleet overview, one text per bus.
    QStringList overviewKilometres() {
        QStringList out;
        QTableWidget* g = app_->Fprinc().StringGrid1;
        for (int r = 0; r + 1 < g->rowCount(); ++r)
            out << (g->item(r, 4) ? g->item(r, 4)->text() : "");
        return out;
    }

    QTemporaryDir tmp_;
    Store store_ = Store::Folder;
    ScriptedBoxes boxes_;
    Conversions conv_;
    std::unique_ptr<FleetStore> fleet_;
    std::unique_ptr<Application> app_;  // over fleet_, gone first
    QDate day_ = kMonday;
};

// The window's make-up: the same on either store.
using MileageWindow = MileageFixture;

// The scenarios, on both stores.
using MileageScenario = corvanel::test::OnBothStores<MileageFixture>;
INSTANTIATE_TEST_SUITE_P(BothStores, MileageScenario, corvanel::test::kBothStores,
                         corvanel::test::storeName);

TEST_F(MileageWindow, IsBuiltAsDesigned) {
    TFlistekm& w = km();
    EXPECT_TRUE(w.built());
    EXPECT_EQ(w.objectName(), "Flistekm");
    EXPECT_EQ(w.windowTitle(), "Flistekm");
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(w.DBGrid1->dataSource(), &data().Dkm);
    EXPECT_FALSE(w.DBGrid1->readOnly());
    EXPECT_EQ(w.DBGrid1->columns(),
              (QStringList{"KM_KM", "KM_DATE", "KM_BUS_ID", "km_bus_numpl", "km_bus_numid"}));
    QStringList titles;
    for (int c = 0; c < 5; ++c)
        titles << w.DBGrid1->gridModel()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{"Kilometre", "Date", "Identifiant Bus", "Numéro de Plaque",
                                   "Numéro d'identification"}));
    // A whole date fits its column, also in a font whose digits are wider
    // than its average character.
    for (int spacing : {0, 4}) {
        QFont font = w.DBGrid1->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        w.DBGrid1->setFont(font);
        w.dataReady();
        EXPECT_GT(w.DBGrid1->horizontalHeader()->sectionSize(1),
                  w.DBGrid1->fontMetrics().horizontalAdvance(conv_.formatDate(QDate(2026, 12, 28))))
            << spacing;
    }
    EXPECT_EQ(w.btnok->text(), "&Ok");
    EXPECT_EQ(w.btnsupprimer->text(), "&Supprimer");
    EXPECT_EQ(w.DBGrid1->contextMenuPolicy(), Qt::CustomContextMenu);
    ASSERT_EQ(w.PopupMenu1->actions().size(), 1);
    EXPECT_EQ(w.PopupMenu1->actions()[0], w.Supprimer1);
    EXPECT_EQ(w.Supprimer1->text(), "Supprimer");

    openWindow([&](TFlistekm& w) {
        // The designed place and size are the outer frame's.
        EXPECT_EQ(w.frameGeometry(), QRect(QPoint(334, 174), QSize(565, 376)));
        // The grid is the first control and has the focus; the buttons
        // follow it in order; neither is pressed by Enter.
        EXPECT_EQ(QApplication::focusWidget(), w.DBGrid1);
        QList<QWidget*> chain;
        for (QWidget* f = w.DBGrid1->nextInFocusChain(); f != w.DBGrid1; f = f->nextInFocusChain())
            if (f == w.btnok || f == w.btnsupprimer) chain << f;
        EXPECT_EQ(chain, (QList<QWidget*>{w.btnok, w.btnsupprimer}));
        EXPECT_FALSE(w.btnok->autoDefault() || w.btnsupprimer->autoDefault());
        click(w.btnok);
    });
}

TEST_P(MileageScenario, FirstOpeningOfTheDayMakesOneRowPerBusOnceADay) {
    addBuses({"1-AAA-001", "1-AAA-002", "1-AAA-003"});
    addReading(kMonday.addDays(-1), 2, 5000);
    app_->Fprinc().CalculEntretienControle();
    ASSERT_EQ(overviewKilometres(),
              (QStringList{"pas trouve km du jour", "5000", "pas trouve km du jour"}));

    openWindow([&](TFlistekm& w) {
        // Newest day first: today's rows, all stored already (the last one
        // too: a program killed now loses none), then yesterday's reading;
        // the first of today's rows is current in the grid.
        EXPECT_EQ(shown(),
                  (Rows{"|15/06/2026|1", "|15/06/2026|2", "|15/06/2026|3", "5000|14/06/2026|2"}));
        EXPECT_EQ(Tkm().state(), DataSetState::Browse);
        EXPECT_EQ(Tkm().currentRow(), 0);
        EXPECT_EQ(w.DBGrid1->currentIndex().row(), 0);
        EXPECT_EQ(Tkm().indexName().toUpper(), "IKM_PK");
        EXPECT_TRUE(data().Tbus.eof());
        EXPECT_EQ(stored(),
                  (Rows{"5000|2026-06-14|2", "|2026-06-15|1", "|2026-06-15|2", "|2026-06-15|3"}));
        click(w.btnok);
    });
    EXPECT_EQ(Tkm().state(), DataSetState::Browse);
    EXPECT_EQ(stored(),
              (Rows{"5000|2026-06-14|2", "|2026-06-15|1", "|2026-06-15|2", "|2026-06-15|3"}));
    // Closing recomputed the overview: each bus's first reading is today's,
    // still without kilometres.
    EXPECT_EQ(overviewKilometres(), (QStringList{"", "", ""}));

    // A bus added later the same day, and a reading typed elsewhere: the
    // second opening makes nothing, and closing it without any change still
    // recomputes the overview.
    addBuses({"1-AAA-004"});
    ASSERT_TRUE(Tkm().locate("KM_DATE;KM_BUS_ID", QVariantList{kMonday, 1}));
    Tkm().edit();
    Tkm().fieldByName("KM_KM").setAsFloat(61000);
    Tkm().post();
    openWindow([&](TFlistekm& w) {
        EXPECT_EQ(Tkm().state(), DataSetState::Browse);
        EXPECT_EQ(shown().size(), 4u);
        click(w.btnok);
    });
    EXPECT_EQ(stored().size(), 4u);
    EXPECT_EQ(overviewKilometres(), (QStringList{"61000", "", "", "pas trouve km du jour"}));

    // The next day, every bus gets its row again, the new one included.
    day_ = kMonday.addDays(1);
    openWindow([&](TFlistekm& w) {
        const Rows rows = shown();
        ASSERT_EQ(rows.size(), 8u);
        EXPECT_EQ(Rows(rows.begin(), rows.begin() + 4),
                  (Rows{"|16/06/2026|1", "|16/06/2026|2", "|16/06/2026|3", "|16/06/2026|4"}));
        EXPECT_EQ(Tkm().currentRow(), 0);
        click(w.btnok);
    });
    EXPECT_EQ(stored().size(), 8u);
    EXPECT_EQ(stored().back(), "|2026-06-16|4");
}

TEST_P(MileageScenario, EveryRowShowsItsBusPlateAndIdentificationWhichCannotBeTyped) {
    addBuses({"1-AAA-001", "1-AAA-002"});
    data().Tbus.first();
    data().Tbus.edit();
    data().Tbus.fieldByName("BUS_NUMID").setAsString("VF1X0001");
    data().Tbus.post();
    // A reading of a bus that is not in the fleet.
    fleet_->withoutReferenceChecks([&] { addReading(kMonday.addDays(-1), 9, 700); });
    openWindow([&](TFlistekm& w) {
        EXPECT_EQ(shown(true), (Rows{"|15/06/2026|1|1-AAA-001|VF1X0001", "|15/06/2026|2|1-AAA-002|",
                                     "700|14/06/2026|9||"}));
        // The bus columns follow a bus identifier written into the row, the
        // change still pending; typing into them changes nothing.
        keys({"CtrlHome", "Right", "Right", "t:2", "Enter"});
        EXPECT_EQ(Tkm().state(), DataSetState::Edit);
        EXPECT_EQ(shown(true)[0], "|15/06/2026|2|1-AAA-002|");
        keys({"Right"});
        EXPECT_EQ(w.DBGrid1->selectedColumn(), 3);
        keys({"t:XYZ"});
        EXPECT_FALSE(w.DBGrid1->editorOpen());
        EXPECT_EQ(shown(true)[0], "|15/06/2026|2|1-AAA-002|");
        click(w.btnok);
    });
    EXPECT_TRUE(boxes_.errors().isEmpty());
}

TEST_P(MileageScenario, ASlipOfTheFingerShowsInTheCellAsItIsTyped) {
    addBuses({"1-AAA-001", "1-AAA-002"});
    addReading(kMonday.addDays(-2), 1, 245300);
    addReading(kMonday.addDays(-1), 1, QVariant());  // a day without kilometres
    const QString previous =
        QString("Relevé précédent : 245") + QChar(0x202F) + "300 km le 13/06/2026";
    openWindow([&](TFlistekm& w) {
        TDBGrid* g = w.DBGrid1;
        TDBGridModel* m = g->gridModel();
        // The editor's colour and tooltip at each step of the typing, before
        // anything is written: empty, too low, fine, then too high (more than
        // 2000 km a day over two days).
        auto editorHint = [&] {
            auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            if (!line) return std::pair<QColor, QString>{};
            const QColor base = line->palette().color(QPalette::Base);
            return std::pair{base == TFlistekm::doubtfulReadingColour() ? base : QColor(),
                             line->toolTip()};
        };
        const std::pair<QColor, QString> none,
            doubtful{TFlistekm::doubtfulReadingColour(), previous};
        keys({"CtrlHome", "t:2"});
        ASSERT_TRUE(g->editorOpen());
        EXPECT_EQ(editorHint(), doubtful) << "2";
        keys({"t:4530"});
        EXPECT_EQ(editorHint(), doubtful) << "24530: one digit too few";
        keys({"t:0"});
        EXPECT_EQ(editorHint(), none) << "245300";
        keys({"Backspace", "Backspace", "Backspace", "Backspace", "t:9300"});
        EXPECT_EQ(editorHint(), none) << "249300: 4000 km in two days";
        keys({"Backspace", "t:1"});
        EXPECT_EQ(editorHint(), doubtful) << "249301";
        keys({"t:0"});
        EXPECT_EQ(editorHint(), doubtful) << "2493010: one digit too many";
        EXPECT_EQ(Tkm().state(), DataSetState::Edit);
        EXPECT_TRUE(Tkm().fieldByName("KM_KM").isNull()) << "nothing written yet";
        // Written into the field, the row still pending: the cell keeps the
        // flag; the other cells, and the other bus's row, have none.
        keys({"Enter"});
        EXPECT_EQ(Tkm().state(), DataSetState::Edit);
        EXPECT_EQ(m->data(m->index(0, 0), Qt::BackgroundRole).value<QColor>(),
                  TFlistekm::doubtfulReadingColour());
        EXPECT_EQ(m->data(m->index(0, 0), Qt::ToolTipRole).toString(), previous);
        for (const QModelIndex& i : {m->index(0, 1), m->index(0, 2), m->index(1, 0)}) {
            EXPECT_FALSE(m->data(i, Qt::BackgroundRole).isValid());
            EXPECT_FALSE(m->data(i, Qt::ToolTipRole).isValid());
        }
        // Mended through the editor opened on the stored text.
        keys({"Enter", "t:249300"});
        EXPECT_EQ(editorHint(), none) << "249300";
        keys({"Enter"});
        EXPECT_FALSE(m->data(m->index(0, 0), Qt::BackgroundRole).isValid());
        click(w.btnok);
    });
    EXPECT_EQ(stored(), (Rows{"245300|2026-06-13|1", "|2026-06-14|1", "249300|2026-06-15|1",
                              "|2026-06-15|2"}));
    EXPECT_TRUE(boxes_.errors().isEmpty());
}

TEST_P(MileageScenario, AnImplausibleReadingAsksBeforeAnythingIsStored) {
    addBuses({"1-ABC-123", "2-HPU-157"});
    addReading(kMonday.addDays(-1), 1, 409066);
    const QString question =
        QString("Le relevé de 1-ABC-123 semble erroné : 4") + QChar(0x202F) + "090" +
        QChar(0x202F) + "660 km tapés le 15/06/2026,\nalors que le relevé précédent est de 409" +
        QChar(0x202F) + "066 km le 14/06/2026\n(plus de 2" + QChar(0x202F) +
        "000 km par jour depuis le relevé précédent).\n\nCorriger le relevé, ou "
        "l'enregistrer quand même ?";
    // The rows as stored, in the order they were: today's after the 14th's.
    const Rows before{"409066|2026-06-14|1", "|2026-06-15|1", "|2026-06-15|2"};
    // How the row is left (Down, Ok), and the answers given in turn; the
    // row is stored only once the answer is "Enregistrer quand même".
    struct Case {
        const char* name;
        const char* leave;
        BoxAnswer answer;
        bool stored;
    };
    const Case cases[] = {
        {"down, corriger", "Down", BoxAnswer::No, false},
        {"down, box closed", "Down", BoxAnswer::Closed, false},
        {"ok, corriger", "Ok", BoxAnswer::No, false},
        {"down, enregistrer", "Down", BoxAnswer::Yes, true},
        {"ok, enregistrer", "Ok", BoxAnswer::Yes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Today's rows, first in the order, go; the next opening makes them.
        while (Tkm().rowCount() > 1) {
            Tkm().first();
            Tkm().deleteRecord();
        }
        boxes_.clear();
        bool closed = false;
        openWindow([&](TFlistekm& w) {
            // The day's rows are stored together without any question.
            EXPECT_EQ(stored(), before);
            EXPECT_TRUE(boxes_.shown().empty());
            boxes_.answer(c.answer);
            keys({"CtrlHome", "t:4090660"});
            if (QString(c.leave) == "Down")
                keys({"Down"});
            else
                click(w.btnok);
            ASSERT_EQ(boxes_.shown().size(), 1u);
            const auto& asked = boxes_.shown()[0];
            EXPECT_EQ(asked.kind, ScriptedBoxes::Shown::Doubt);
            EXPECT_EQ(asked.text, question);
            EXPECT_EQ(asked.buttons, (QStringList{"Corriger", "Enregistrer quand même"}));
            closed = !w.isVisible();
            if (!c.stored) {
                // Nothing stored; the typed value waits on its row.
                EXPECT_EQ(stored(), before);
                EXPECT_EQ(Tkm().state(), DataSetState::Edit);
                EXPECT_EQ(Tkm().currentRow(), 0);
                EXPECT_EQ(Tkm().fieldByName("KM_KM").asFloat(), 4090660);
                EXPECT_TRUE(boxes_.errors().isEmpty());
                // Corrected, it is stored without a question.
                Tkm().fieldByName("KM_KM").setAsFloat(409500);
                click(w.btnok);
            } else if (w.isVisible()) {
                click(w.btnok);
            }
        });
        EXPECT_EQ(closed, c.stored && QString(c.leave) == "Ok");
        EXPECT_EQ(stored()[1], c.stored ? "4090660|2026-06-15|1" : "409500|2026-06-15|1");
        EXPECT_EQ(boxes_.shown().size(), 1u);
    }
    // Readings typed outside the window are not questioned.
    addReading(kMonday.addDays(1), 2, 1);
    EXPECT_EQ(boxes_.shown().size(), 1u);
}

TEST_P(MileageScenario, WithoutBusNothingIsMadeAndTheNextOpeningTriesAgain) {
    openWindow([&](TFlistekm& w) {
        EXPECT_EQ(Tkm().state(), DataSetState::Browse);
        EXPECT_EQ(Tkm().rowCount(), 0);
        EXPECT_TRUE(data().Tbus.eof());
        // Deleting on the empty table, after Yes, reaches the error box.
        boxes_.answer(BoxAnswer::Yes);
        click(w.btnsupprimer);
        EXPECT_EQ(boxes_.errors(),
                  (QStringList{"Tkm: Impossible d'effectuer cette opération sur un ensemble de "
                               "données vide."}));
        EXPECT_TRUE(w.isVisible());
        click(w.btnok);
    });
    EXPECT_TRUE(stored().empty());

    addBuses({"1-BBB-001"});
    openWindow([&](TFlistekm& w) {
        EXPECT_EQ(shown(), (Rows{"|15/06/2026|1"}));
        EXPECT_EQ(stored(), (Rows{"|2026-06-15|1"}));
        click(w.btnok);
    });
    EXPECT_EQ(stored(), (Rows{"|2026-06-15|1"}));
}

TEST_P(MileageScenario, DeletingAsksFirstAndActsOnTheCurrentRow) {
    addBuses({"B1", "B2", "B3"});
    openWindow([&](TFlistekm& w) {
        // The first row is current: the day's rows are all stored.
        keys({"CtrlHome"});
        EXPECT_EQ(Tkm().currentRow(), 0);
        EXPECT_EQ(stored().size(), 3u);

        boxes_.answer(BoxAnswer::No);
        click(w.btnsupprimer);
        ASSERT_EQ(boxes_.shown().size(), 1u);
        EXPECT_EQ(boxes_.shown()[0].kind, ScriptedBoxes::Shown::Confirm);
        EXPECT_EQ(boxes_.shown()[0].text,
                  "Etes vous  sur de vouloir supprimer cet enregistrement?");
        EXPECT_EQ(boxes_.shown()[0].style, ConfirmStyle::YesDefaultEscapeNo);
        EXPECT_EQ(stored().size(), 3u);
        boxes_.answer(BoxAnswer::Closed);
        click(w.btnsupprimer);
        EXPECT_EQ(stored().size(), 3u);

        boxes_.answer(BoxAnswer::Yes);
        click(w.btnsupprimer);
        EXPECT_EQ(shown(), (Rows{"|15/06/2026|2", "|15/06/2026|3"}));
        EXPECT_EQ(Tkm().currentRow(), 0);  // the row that followed
        EXPECT_EQ(w.DBGrid1->currentIndex().row(), 0);
        click(w.btnok);
    });
    EXPECT_EQ(stored(), (Rows{"|2026-06-15|2", "|2026-06-15|3"}));
    EXPECT_TRUE(boxes_.errors().isEmpty());

    // The remaining rows of today keep the day's rows from being made again.
    openWindow([&](TFlistekm& w) {
        EXPECT_EQ(Tkm().state(), DataSetState::Browse);
        EXPECT_EQ(shown().size(), 2u);
        click(w.btnok);
    });
    EXPECT_EQ(stored().size(), 2u);

    // The next day, the popup entry deletes the current row, the first of
    // the day's, and no other reading goes with it.
    day_ = kMonday.addDays(1);
    boxes_.clear();
    openWindow([&](TFlistekm& w) {
        ASSERT_EQ(Tkm().state(), DataSetState::Browse);
        boxes_.answer(BoxAnswer::Yes);
        w.Supprimer1->trigger();
        settle();
        EXPECT_EQ(boxes_.shown().size(), 1u);
        EXPECT_EQ(shown()[size_t(Tkm().currentRow())], "|16/06/2026|2");
        click(w.btnok);
    });
    EXPECT_EQ(stored(), (Rows{"|2026-06-15|2", "|2026-06-15|3", "|2026-06-16|2", "|2026-06-16|3"}));
}

TEST_P(MileageScenario, ClickingSupprimerOnAnUntouchedNewRowDiscardsThatRowOnly) {
    addBuses({"B1"});
    addReading(kMonday, 1, 100);
    openWindow([&](TFlistekm& w) {
        // The down arrow on the last row starts an empty new row.
        keys({"Down"});
        ASSERT_EQ(Tkm().state(), DataSetState::Insert);
        ASSERT_FALSE(Tkm().modified());
        boxes_.answer(BoxAnswer::Yes);
        click(w.btnsupprimer);
        EXPECT_EQ(Tkm().state(), DataSetState::Browse);
        EXPECT_EQ(stored(), (Rows{"100|2026-06-15|1"}));
        click(w.btnok);
    });
    EXPECT_EQ(stored(), (Rows{"100|2026-06-15|1"}));
}

TEST_P(MileageScenario, TypedKilometresAreStoredByMovingOrByOkAndShownInTheOverview) {
    addBuses({"B1", "B2", "B3"});
    addReading(kMonday.addDays(-1), 2, 98000);
    openWindow([&](TFlistekm& w) {
        // The first of today's rows (bus 1) is current, on the kilometres
        // column: the user types down the day's rows.
        keys({"t:123456", "Down"});
        EXPECT_EQ(stored()[1], "123456|2026-06-15|1");
        EXPECT_EQ(shown()[size_t(Tkm().currentRow())], "|15/06/2026|2");
        keys({"t:98765,5"});
        EXPECT_EQ(Tkm().state(), DataSetState::Edit);
        click(w.btnok);
    });
    EXPECT_EQ(stored(), (Rows{"98000|2026-06-14|2", "123456|2026-06-15|1", "98765.5|2026-06-15|2",
                              "|2026-06-15|3"}));
    EXPECT_EQ(overviewKilometres(), (QStringList{"123456", "98765,5", ""}));
    EXPECT_TRUE(boxes_.errors().isEmpty());
}

TEST_P(MileageScenario, AMalformedNumberIsRefusedAndNothingIsStored) {
    addBuses({"B1"});
    openWindow([&](TFlistekm& w) {
        const QString refusal =
            "'1,,2' n'est pas une valeur flottante correcte pour le champ "
            "'Kilometre'";
        keys({"t:1,,2", "Enter"});
        EXPECT_EQ(boxes_.errors(), QStringList{refusal});
        EXPECT_TRUE(Tkm().fieldByName("KM_KM").isNull());
        // "&Ok" meets the same refusal: the window stays open, the change
        // pending, the row stored as the window made it.
        click(w.btnok);
        EXPECT_EQ(boxes_.errors(), (QStringList{refusal, refusal}));
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(Tkm().state(), DataSetState::Edit);
        EXPECT_EQ(stored(), (Rows{"|2026-06-15|1"}));
        // Escape gives the field's text back; letters cannot be typed.
        w.DBGrid1->setFocus(Qt::OtherFocusReason);
        keys({"Esc", "t:7x7"});
        EXPECT_EQ(w.DBGrid1->editorText(), "77");
        click(w.btnok);
    });
    EXPECT_EQ(boxes_.errors().size(), 2);
    EXPECT_EQ(stored(), (Rows{"77|2026-06-15|1"}));
    EXPECT_EQ(overviewKilometres(), (QStringList{"77"}));
}

}  // namespace
