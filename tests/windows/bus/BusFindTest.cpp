// Finding a bus in the bus list by typing its plate's or its fleet number's
// first characters, and Enter opening its card: tables of keystrokes, each
// key sent with the time it was typed at, so that a pause starts a new
// search as it does at a keyboard.
#include "BusWindowsFixture.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

class BusFindTest : public OnBothStores<BusWindowsFixture> {
  protected:
    void fleet() {
        for (auto [plate, number] : {std::pair{"1-AAA-001", "FL-10001"},
                                     {"1-BBB-002", "FL-10002"},
                                     {"2-CCC-003", "FL-20003"},
                                     {"1-BCD-004", "FL-10004"}})
            addRow(data().Tbus, {{"BUS_NUMPL", plate}, {"BUS_NUMID", number}});
        data().Tbus.first();
    }
    TFlistebus* list() { return forms().Flistebus; }
    TFfichebusdetail* card() { return forms().Ffichebusdetail; }

    // Sends one key to the focused widget, typed at `at` milliseconds.
    static void keyAt(quint64 at, Qt::Key k, const QString& text = QString()) {
        QWidget* f = QApplication::focusWidget();
        ASSERT_NE(f, nullptr);
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        press.setTimestamp(at);
        QApplication::sendEvent(f, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        release.setTimestamp(at);
        QApplication::sendEvent(f, &release);
        settle();
    }

    // Steps: "t:text" types each character 100 ms after the one before;
    // "pause" waits two seconds (longer than the keyboard input interval);
    // "BS", "Up", "Esc", "Enter", "Shift" press that key.
    void typeSteps(const QStringList& steps) {
        quint64 at = 1000;
        for (const QString& s : steps) {
            if (s.startsWith("t:")) {
                for (QChar c : s.mid(2)) keyAt(at += 100, Qt::Key_unknown, QString(c));
            } else if (s == "pause") {
                at += 2000;
            } else {
                static const std::map<QString, Qt::Key> keys = {{"BS", Qt::Key_Backspace},
                                                                {"Up", Qt::Key_Up},
                                                                {"Esc", Qt::Key_Escape},
                                                                {"Enter", Qt::Key_Return},
                                                                {"Shift", Qt::Key_Shift}};
                ASSERT_TRUE(keys.count(s)) << s.toStdString();
                keyAt(at += 100, keys.at(s));
            }
        }
    }
    QString currentPlate() { return data().Tbus.fieldByName("BUS_NUMPL").asString(); }
};

INSTANTIATE_TEST_SUITE_P(BothStores, BusFindTest, kBothStores, storeName);

TEST_P(BusFindTest, TypingMovesToTheFirstBusWhosePlateOrFleetNumberBeginsSo) {
    fleet();
    const struct {
        QStringList steps;
        const char* plate;  // the current bus afterwards
        const char* typed;  // the text the grid holds afterwards
    } cases[] = {
        {{"t:1-b"}, "1-BBB-002", "1-b"},
        {{"t:1bc"}, "1-BCD-004", "1bc"},
        {{"t:fl-2"}, "2-CCC-003", "fl-2"},
        {{"t:FL1000", "t:4"}, "1-BCD-004", "FL10004"},
        {{"t:2", "pause", "t:1"}, "1-AAA-001", "1"},
        {{"t:1bz"}, "1-BBB-002", "1bz"},  // no bus for "1bz": the one for "1b" stays
        {{"t:1bz", "BS", "t:c"}, "1-BCD-004", "1bc"},
        {{"t:2", "Up", "t:1"}, "1-AAA-001", "1"},  // a move starts a new text
        {{"t:2", "Esc"}, "2-CCC-003", ""},
        // Shift pressed on its own before a capital, as at a keyboard.
        {{"t:1-", "Shift", "t:B", "Shift", "t:C"}, "1-BCD-004", "1-BC"},
        {{"t:9"}, "1-AAA-001", "9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps.join(' ').toStdString());
        QString plate, typed;
        std::vector<std::string> rows;
        inModal(list(), [&](TForm&) {
            clickCell(list()->DBGrid1, 0, 0);
            typeSteps(c.steps);
            plate = currentPlate();
            typed = list()->DBGrid1->typedText();
            EXPECT_EQ(list()->DBGrid1->currentIndex().row(), data().Tbus.currentRow());
            rows = shown(list()->DBGrid1);
            click(list()->btnok);
        });
        menu("RechercheBus1");
        EXPECT_EQ(plate, c.plate);
        EXPECT_EQ(typed, c.typed);
        EXPECT_EQ(rows.size(), 4u);  // typing changes no bus
    }
    EXPECT_EQ(stored(data().Tbus, {"BUS_NUMPL"}),
              (Rows{"1-AAA-001", "1-BBB-002", "2-CCC-003", "1-BCD-004"}));
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(BusFindTest, EnterOpensTheCardOfTheBusFoundAsModifierDoes) {
    fleet();
    QString byEnter, byButton;
    inModal(list(), [&](TForm&) {
        inModal(card(), [&](TForm&) {
            byEnter = card()->DBEdit2->text();
            click(card()->btannuler);
        });
        clickCell(list()->DBGrid1, 0, 0);
        typeSteps({"t:fl-2", "Enter"});
        inModal(card(), [&](TForm&) {
            byButton = card()->DBEdit2->text();
            click(card()->btannuler);
        });
        // The card's closing recomputes the overview, which leaves the last
        // bus current: find the bus again and use the button. (A window
        // manager gives the list back the focus when the card closes; the
        // offscreen platform leaves no window active.)
        QApplication::setActiveWindow(list());
        list()->DBGrid1->setFocus();
        clickCell(list()->DBGrid1, 0, 0);
        typeSteps({"t:fl-2"});
        click(list()->btnmodifier);
        click(list()->btnok);
    });
    menu("RechercheBus1");
    EXPECT_EQ(byEnter, "2-CCC-003");
    EXPECT_EQ(byButton, "2-CCC-003");
    EXPECT_EQ(card()->activations(), 2);
}

}  // namespace
