// The header list and the order window driven as a user would: opened from
// the main menu, buttons clicked, cells typed into, lookup lists chosen from,
// boxes answered by script; then what the table files hold.
#include <QTest>

#include "OrdersFixture.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

class OrdersTest : public OnBothStores<OrdersFixture> {
  protected:
    Rows storedHeaders() {
        return stored(data().Theader,
                      {"HEA_ID", "HEA_NUM", "HEA_DATE", "HEA_COM", "HEA_PROIDL", "HEA_PROIDF"});
    }
    Rows storedLines() {
        return stored(data().Tdetailcommande,
                      {"DET_ID", "DET_QTT", "DET_BUS_ID", "DET_ART_ID", "DET_HEA_ID"});
    }
};

INSTANTIATE_TEST_SUITE_P(BothStores, OrdersTest, kBothStores, storeName);

TEST_P(OrdersTest, AnOrderWithALineIsRefusedDeletionThenDeletedOnceItsLineIs) {
    catalogue();
    const qint64 id = order(10, QDate(2026, 6, 1));
    line(id, 2, 1, 1);
    Rows afterRefusal, afterLineDeleted;
    bool detailStayedOpen = false;
    inHeaderList([&] {
        // The order still has a line, so this deletion is refused with a message box and asks no
        // question.
        click(headers()->btsupprimer);
        afterRefusal = storedHeaders();
        // This body runs while the order window opened by "&Détail" is modal. The order window is
        // on order 10 with its line at quantity 2.
        inModal(detail(), [&](TForm& f) {
            // No question: the line goes at once.
            click(detail()->btsupprimer);
            afterLineDeleted = storedLines();
            // Deleting the line leaves the order window open, so "&Ok" below is needed to close
            // it.
            detailStayedOpen = f.isVisible();
            click(detail()->btok);
        });
        click(headers()->btdetail);
        // This answer is queued for the next question box. That is the confirmation asked by the
        // second "&Supprimer", which now meets an order with no line.
        boxes_.answer(BoxAnswer::Yes);
        click(headers()->btsupprimer);
        click(headers()->btok);
    });
    // The row reads identifier 1, number 10 and the date, with the last three columns empty.
    EXPECT_EQ(afterRefusal, (Rows{"1|10|2026-06-01|||"}));
    EXPECT_TRUE(afterLineDeleted.empty());
    EXPECT_TRUE(detailStayedOpen);
    EXPECT_TRUE(storedHeaders().empty());
    using K = ScriptedBoxes::Shown;
    // Only two boxes are recorded: the refusal, then the confirmation. Deleting the line in the
    // order window adds none.
    ASSERT_EQ(boxes_.shown().size(), 2u);
    EXPECT_EQ(boxes_.shown()[0].kind, K::Message);
    EXPECT_EQ(boxes_.shown()[0].text, "Suppression impossible");
    EXPECT_EQ(boxes_.shown()[1].kind, K::Confirm);
    // "&Ok" closes the header list as well.
    EXPECT_FALSE(headers()->isVisible());
}

TEST_P(OrdersTest, RefusalsOfTheHeaderListAllSaySuppressionImpossible) {
    // An empty list, then a No to the question.
    inHeaderList([&] {
        // With no header at all, "&Supprimer" is refused with the same message.
        click(headers()->btsupprimer);
        click(headers()->btok);
    });
    order(3, QDate(2026, 1, 2));
    // This queued No answers the question asked by the second list's "&Supprimer", so order 3 is
    // kept.
    boxes_.answer(BoxAnswer::No);
    inHeaderList([&] {
        click(headers()->btsupprimer);
        click(headers()->btok);
    });
    EXPECT_EQ(boxes_.messages(), (QStringList{"Suppression impossible", "Suppression impossible"}));
    EXPECT_EQ(storedHeaders().size(), 1u);
    EXPECT_TRUE(boxes_.errors().isEmpty());
}

TEST_P(OrdersTest, AHeaderTypedInTheGridShowsItsIdentifierAtOnceAndOkStoresIt) {
    order(4, QDate(2026, 1, 2));
    Rows whileTyping;
    inHeaderList([&] {
        TDBGrid* g = headers()->DBGrid1;
        EXPECT_EQ(titles(g), (QStringList{"Identifiant", "Numéro", "Date", "Livre"}));
        // The script clicks row 0, column 1 (the number), and Down below the last row starts a new
        // header. 8 goes into its number, then Tab moves on and 3/02/2026 goes into its date.
        steps(g, {"click:0,1", "Down", "t:8", "Tab", "t:3/02/2026"});
        // This is read before "&Ok". The new row already shows identifier 2, but the typed date is
        // still only in the cell editor.
        whileTyping = shown(g);
        click(headers()->btok);
    });
    // A stored row shows its date day first without a leading zero, and its Livre column as Faux.
    // The new row leaves both blank for now.
    EXPECT_EQ(whileTyping, (Rows{"1|4|2/01/2026|Faux", "2|8||"}));
    // "&Ok" stores the pending row. 3/02/2026 is read day first, as 2026-02-03.
    EXPECT_EQ(storedHeaders(), (Rows{"1|4|2026-01-02|||", "2|8|2026-02-03|||"}));
    EXPECT_FALSE(headers()->isVisible());
}

TEST_P(OrdersTest, TheLineGridListsTheLinesOfEveryOrderAndItsOrderListMakesTheChoiceCurrent) {
    catalogue();
    const qint64 a = order(10, QDate(2026, 6, 1));
    const qint64 b = order(20, QDate(2026, 6, 2));
    line(a, 2, 1, 1);
    // The arguments are order, quantity, bus and article. The trailing true shows as Vrai in the
    // grid's second column.
    line(b, 5, 2, 2, true);
    // This makes order 10 current, so the order window opens on it and the first number read is
    // "10".
    data().Theader.first();
    Rows lines;
    QStringList numbers, orderChoices, articleChoices;
    inHeaderList([&] {
        inModal(detail(), [&](TForm&) {
            TDBGrid* g = detail()->DBGrid1;
            // The grid lists the lines of both orders, not only those of the current header.
            lines = shown(g);
            numbers << detail()->DBEdit1->text();
            // The second line's order number: its list opens on order 20,
            // which becomes the current header.
            steps(g, {"click:1,4", "F2"});
            LookupComboBox* box = g->lookupEditor();
            ASSERT_NE(box, nullptr);
            for (int r = 0; r < box->count(); ++r) orderChoices << box->itemText(r);
            // The header table moves once events are processed. Opening the list on 20 is enough,
            // with nothing chosen yet.
            settle();
            numbers << detail()->DBEdit1->text();
            // Choosing order 10 for it makes order 10 current.
            QTest::keyClick(box->view(), Qt::Key_Up);
            QTest::keyClick(box->view(), Qt::Key_Return);
            settle();
            numbers << detail()->DBEdit1->text();
            // A new line through the lookup columns: the list of the cell
            // opened with F2, `moves` rows down from the present key's row
            // (the first row without one), Enter.
            auto pick = [&](int moves, QStringList* choices) {
                steps(g, {"F2"});
                LookupComboBox* b = g->lookupEditor();
                ASSERT_NE(b, nullptr);
                if (choices)
                    for (int r = 0; r < b->count(); ++r) *choices << b->itemText(r);
                for (int i = 0; i < moves; ++i) QTest::keyClick(b->view(), Qt::Key_Down);
                QTest::keyClick(b->view(), Qt::Key_Return);
                settle();
            };
            // From the second line, Down starts a third. The four Lefts bring it back to the
            // quantity column, which gets 3, and the flag gets Faux. Tab then lands on the bus
            // column.
            steps(g, {"Down", "Left", "Left", "Left", "Left", "t:3", "Tab", "t:Faux", "Tab"});
            // One row down from the first picks the second bus, stored as 2.
            pick(1, nullptr);
            steps(g, {"Right"});
            // Two rows down picks the third article, Essuie-glace, stored as 3. Its list is
            // recorded.
            pick(2, &articleChoices);
            steps(g, {"Right"});
            // One row down picks order 20, so the new line is stored under header 2.
            pick(1, nullptr);
            click(detail()->btok);
        });
        click(headers()->btdetail);
        click(headers()->btok);
    });
    EXPECT_EQ(lines, (Rows{"2|Faux|VIN-A|Filtre à huile|10", "5|Vrai|VIN-B|Courroie|20"}));
    EXPECT_EQ(orderChoices, (QStringList{"10", "20"}));
    // The numbers read are: at opening, once the list opened on 20, and after choosing 10.
    EXPECT_EQ(numbers, (QStringList{"10", "20", "10"}));
    EXPECT_EQ(articleChoices, (QStringList{"Filtre à huile", "Courroie", "Essuie-glace"}));
    // The second line moved to header 1 by the choice of order 10. The new line holds quantity 3,
    // bus 2, article 3 and header 2.
    EXPECT_EQ(storedLines(), (Rows{"1|2|1|1|1", "2|5|2|2|1", "3|3|2|3|2"}));
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(OrdersTest, TheDatePickerShowsTheOrdersDateFollowsItAndWritesAPickedDate) {
    order(10, QDate(2026, 3, 1));
    order(20, QDate(2026, 4, 2));
    data().Theader.first();
    QList<QDate> shownDates;
    DataSetState afterPick = DataSetState::Inactive;
    inHeaderList([&] {
        inModal(detail(), [&](TForm&) {
            TDBDateTimePicker* picker = detail()->DateTimePicker1;
            shownDates << picker->shownDate();
            // Moving the header table alone, with no action in the window, makes the picker show
            // 2026-04-02 after settle.
            data().Theader.next();
            settle();
            shownDates << picker->shownDate();
            // Without typing anything first: the header goes into Edit.
            picker->setFocus(Qt::TabFocusReason);
            // The Up key steps the date by one day, from 2026-04-02 to 2026-04-03.
            key(Qt::Key_Up);
            // The state is read right after the key. The step alone put the header in Edit.
            afterPick = data().Theader.state();
            shownDates << picker->shownDate();
            click(detail()->btok);
        });
        click(headers()->btdetail);
        click(headers()->btok);
    });
    EXPECT_EQ(shownDates, (QList<QDate>{QDate(2026, 3, 1), QDate(2026, 4, 2), QDate(2026, 4, 3)}));
    EXPECT_EQ(afterPick, DataSetState::Edit);
    // "&Ok" stores the stepped date on order 20 only; order 10 keeps its own date.
    EXPECT_EQ(storedHeaders(), (Rows{"1|10|2026-03-01|||", "2|20|2026-04-03|||"}));
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(OrdersTest, NouveauNumbersANewOrderAfterTheLargestDatesItTodayAndOpensIt) {
    catalogue();
    order(5, QDate(2026, 1, 5));
    order(12, QDate(2026, 1, 6));
    order(7, QDate(2026, 1, 7));
    // Nouveau dates the new order by this function, fixed here at 2026-06-15.
    headers()->today = [] { return QDate(2026, 6, 15); };
    QString shownNumber;
    QDate shownDate;
    QString delivered;
    inHeaderList([&] {
        inModal(detail(), [&](TForm&) {
            // This is read at opening. The new number is one past the largest stored number (12),
            // not the last row's (7), which gives 13.
            shownNumber = detail()->DBEdit1->text();
            shownDate = detail()->DateTimePicker1->shownDate();
            // A new order starts with HEA_LIV at Faux.
            delivered = data().Theader.fieldByName("HEA_LIV").asString();
            type(detail()->DBEdit3, "urgent");
            choose(detail()->DBLookupComboBox1, "Garage Émile");
            // The two choices end up as 2 and 1 in the last two header columns.
            choose(detail()->DBLookupComboBox2, "TEC Charleroi");
            // The typed 4 starts a line that is stored with only its quantity filled.
            type(detail()->DBGrid1, "4");
            click(detail()->btok);
        });
        click(headers()->btnouveau);
        click(headers()->btok);
    });
    EXPECT_EQ(shownNumber, "13");
    EXPECT_EQ(shownDate, QDate(2026, 6, 15));
    EXPECT_EQ(delivered, "Faux");
    EXPECT_EQ(storedHeaders(), (Rows{"1|5|2026-01-05|||", "2|12|2026-01-06|||", "3|7|2026-01-07|||",
                                     "4|13|2026-06-15|urgent|2|1"}));
    EXPECT_EQ(storedLines(), (Rows{"1|4|||"}));
    // The lookup still shows the chosen supplier after the window closed.
    EXPECT_EQ(detail()->DBLookupComboBox1->displayText(), "Garage Émile");
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(OrdersTest, OrderWindowAnnulerDropsThePendingLineAndSupprimerOnNoLineFails) {
    order(10, QDate(2026, 3, 1));
    inHeaderList([&] {
        inModal(detail(), [&](TForm&) {
            // The typed 9 leaves a started line pending, and "&Annuler" drops it.
            steps(detail()->DBGrid1, {"t:9"});
            click(detail()->btannuler);
        });
        click(headers()->btdetail);
        inModal(detail(), [&](TForm&) {
            // With no line in the window, "&Supprimer" fails with the error box checked below,
            // which names the line table.
            click(detail()->btsupprimer);
            click(detail()->btok);
        });
        click(headers()->btdetail);
        click(headers()->btok);
    });
    EXPECT_TRUE(storedLines().empty());
    EXPECT_EQ(boxes_.errors(),
              (QStringList{"Tdetailcommande: Impossible d'effectuer cette opération sur un "
                           "ensemble de données vide."}));
}

// A line the down arrow starts, or an order "&Nouveau" starts, holds only
// what the program put into it until the user types: no way of leaving the
// order window stores it untouched; typed into, it is stored by "&Ok", and
// "&Annuler" discards whatever was typed, in the lines or in the order.
TEST_P(OrdersTest, OnlyLinesAndOrdersTheUserTypedIntoAreStored) {
    enum Start { DownArrow, Nouveau };
    const struct {
        const char* name;
        Start start;
        std::function<void()> typing;  // in the order window
        // This chooses the button that closes the order window.
        QPushButton* (*leave)(TFdetailcommande*);
        // These are the header and line rows expected in the files afterwards.
        Rows headers;
        Rows lines;
    } cases[] = {
        {"a new line, nothing typed, Ok",
         DownArrow,
         [] {},
         [](TFdetailcommande* w) { return w->btok; },
         {"1|10|2026-03-01|||"},
         {"1|2|||1"}},
        {"a new line, a quantity typed, Ok",
         DownArrow,
         [this] { steps(detail()->DBGrid1, {"t:5"}); },
         [](TFdetailcommande* w) { return w->btok; },
         {"1|10|2026-03-01|||"},
         {"1|2|||1", "2|5|||"}},
        {"a new order, nothing typed, Annuler",
         Nouveau,
         [] {},
         [](TFdetailcommande* w) { return w->btannuler; },
         {"1|10|2026-03-01|||"},
         {"1|2|||1"}},
        {"a new order, nothing typed, Ok",
         Nouveau,
         [] {},
         [](TFdetailcommande* w) { return w->btok; },
         {"1|10|2026-03-01|||"},
         {"1|2|||1"}},
        {"a new order, an empty line started, Ok",
         Nouveau,
         [this] {
             // The click and the Down start a new line without typing anything into it.
             steps(detail()->DBGrid1, {"click:0,0", "Down"});
         },
         [](TFdetailcommande* w) { return w->btok; },
         {"1|10|2026-03-01|||"},
         {"1|2|||1"}},
        {"a new order, a comment typed, Annuler",
         Nouveau,
         [this] { type(detail()->DBEdit3, "urgent"); },
         [](TFdetailcommande* w) { return w->btannuler; },
         {"1|10|2026-03-01|||"},
         {"1|2|||1"}},
        {"a new order, a comment typed, Ok",
         Nouveau,
         [this] { type(detail()->DBEdit3, "urgent"); },
         [](TFdetailcommande* w) { return w->btok; },
         {"1|10|2026-03-01|||", "2|11|2026-06-15|urgent||"},
         {"1|2|||1"}},
        {"the order's date stepped with the arrows, Annuler",
         DownArrow,
         [this] {
             // Stepping the date puts the header in Edit, which "&Annuler" must then discard.
             detail()->DateTimePicker1->setFocus(Qt::TabFocusReason);
             key(Qt::Key_Up);
         },
         [](TFdetailcommande* w) { return w->btannuler; },
         {"1|10|2026-03-01|||"},
         {"1|2|||1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts over from order 10 with one line of quantity 2 and no bus or article,
        // stored as "1|2|||1".
        restart();
        const qint64 a = order(10, QDate(2026, 3, 1));
        addRow(data().Tdetailcommande, {{"DET_HEA_ID", a}, {"DET_QTT", 2}});
        // A new order stored in a case gets number 11 (one past 10) and this date.
        headers()->today = [] { return QDate(2026, 6, 15); };
        inHeaderList([&] {
            inModal(detail(), [&](TForm&) {
                // In the DownArrow cases a new line is started in the order window of the existing
                // order.
                if (c.start == DownArrow) steps(detail()->DBGrid1, {"click:0,0", "Down"});
                c.typing();
                click(c.leave(detail()));
            });
            // "&Détail" opens the window on order 10, and "&Nouveau" opens it on a new order.
            click(c.start == DownArrow ? headers()->btdetail : headers()->btnouveau);
            // Moving to another header and back stores nothing either.
            steps(headers()->DBGrid1, {"click:0,1"});
            click(headers()->btok);
        });
        EXPECT_EQ(storedHeaders(), c.headers);
        EXPECT_EQ(storedLines(), c.lines);
        // After the list closes, no header is left pending.
        EXPECT_EQ(data().Theader.state(), DataSetState::Browse);
        EXPECT_TRUE(boxes_.shown().empty());
    }
}

// The order window opens in its line grid: a key typed at once goes into a
// line, not into the order's number, which stays editable.
TEST_P(OrdersTest, TheOrderWindowOpensInTheLineGrid) {
    order(10, QDate(2026, 3, 1));
    QWidget* focused = nullptr;
    QString typedInGrid;
    inHeaderList([&] {
        inModal(detail(), [&](TForm&) {
            focused = QApplication::focusWidget();
            // typeHere sends the key to whichever widget has the focus, here the line grid.
            typeHere("7");
            typedInGrid = detail()->DBGrid1->editorText();
            // Escape gives the cell back, then drops the line it started.
            key(Qt::Key_Escape);
            key(Qt::Key_Escape);
            click(detail()->btok);
        });
        click(headers()->btdetail);
        click(headers()->btok);
    });
    EXPECT_EQ(focused, detail()->DBGrid1);
    EXPECT_EQ(typedInGrid, "7");
    // The number edit takes keys when focused; it is only unfocused at opening.
    EXPECT_FALSE(detail()->DBEdit1->isReadOnly());
    EXPECT_EQ(storedHeaders(), Rows{"1|10|2026-03-01|||"});
    EXPECT_TRUE(storedLines().empty());
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(OrdersTest, CtrlDeleteInTheLineGridAsksTheGridsQuestion) {
    catalogue();
    const qint64 a = order(10, QDate(2026, 3, 1));
    line(a, 1, 1, 1);
    line(a, 2, 2, 2);
    // The two answers are queued in order: No for the first Ctrl+Delete and Yes for the second.
    boxes_.answer(BoxAnswer::No);
    boxes_.answer(BoxAnswer::Yes);
    inHeaderList([&] {
        inModal(detail(), [&](TForm&) {
            // Row 1, column 0 selects the second line. The first Ctrl+Delete keeps it on No, and
            // the second removes it on Yes.
            steps(detail()->DBGrid1, {"click:1,0", "CtrlDel", "CtrlDel"});
            click(detail()->btok);
        });
        click(headers()->btdetail);
        click(headers()->btok);
    });
    EXPECT_EQ(storedLines(), (Rows{"1|1|1|1|1"}));
    using K = ScriptedBoxes::Shown;
    ASSERT_EQ(boxes_.shown().size(), 2u);
    // Both boxes are of the grid's own deletion kind, not the Confirm kind that the buttons show.
    EXPECT_EQ(boxes_.shown()[0].kind, K::GridDeletion);
    EXPECT_EQ(boxes_.shown()[1].kind, K::GridDeletion);
}

TEST_P(OrdersTest, ANewHeaderLeftEmptyIsNotPrintedInPlaceOfAnother) {
    order(10, QDate(2026, 3, 1));
    inHeaderList([&] {
        inModal(detail(), [&](TForm&) {
            // No preview opens: the test would otherwise wait on it.
            click(detail()->btimprimer);
            click(detail()->btannuler);
        });
        // Insert in the grid, then "&Détail" by its mnemonic: the focus
        // stays in the grid and the empty new header stays pending.
        steps(headers()->DBGrid1, {"click:0,1", "Ins"});
        // QAbstractButton::click() fires the button without taking the focus from the grid.
        headers()->btdetail->click();
        settle();
        click(headers()->btok);
    });
    EXPECT_EQ(boxes_.messages(), (QStringList{"Aucune commande à imprimer"}));
    // The empty header left pending is not stored, and order 10 is unchanged.
    EXPECT_EQ(storedHeaders(), (Rows{"1|10|2026-03-01|||"}));
}

}  // namespace
