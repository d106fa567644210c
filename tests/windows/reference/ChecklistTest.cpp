// The operation checklist of a bus model, opened from the model list: ticks
// toggled by clicks, written into the link table by "&Ok" and read back, the
// "&Supprimer" command, the cases without model or operation type, the
// painted tick boxes, and the fleet overview following the new links.
#include <QHeaderView>
#include <QPainter>

#include "ModelWindowsFixture.h"
#include "windows/mileage/Ulistekm.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

class ChecklistTest : public OnBothStores<ModelWindowsFixture> {
  protected:
    // Opens the model list from the menu, runs `inList` there (it usually
    // opens the checklist with openChecklist), then "&Ok".
    void inModelList(const std::function<void()>& inList) {
        inModal(models(), [&](TForm&) {
            inList();
            click(models()->btok);
        });
        menu("ypedebus2");
    }
    // From inside the model list: selects model row `row` by keys, then
    // "&Type d'opération" shows the checklist, in which `body` runs before
    // "&Ok" (unless it closed the window itself).
    void openChecklist(int row, const std::function<void()>& body) {
        focusModelGrid();
        for (int moves = 0; moves < 10 && data().Ttypebus.currentRow() != row; ++moves)
            key(data().Ttypebus.currentRow() > row ? Qt::Key_Up : Qt::Key_Down);
        ASSERT_EQ(data().Ttypebus.currentRow(), row);
        inModal(checklist(), [&](TForm& f) {
            body();
            if (f.isVisible()) click(checklist()->btok);
        });
        click(models()->btntypeoperation);
    }
    TDBGrid* grid() { return checklist()->DBGrid1; }
    // The model list active again (after the checklist closed), its grid
    // focused.
    void focusModelGrid() {
        models()->activateWindow();
        settle();
        models()->DBGrid1->setFocus();
        settle();
    }
};

INSTANTIATE_TEST_SUITE_P(BothStores, ChecklistTest, kBothStores, storeName);

TEST_P(ChecklistTest, TicksAreWrittenOnOkStoredAtOnceAndReadBack) {
    catalogue();
    link(2, 1);  // links of the other model, never touched
    link(2, 3);
    std::string atOpening, afterClicks, reopened, afterUntick;
    Rows rows, linksRightAfterOk, linksAfterUntick;
    QString modelShown;
    inModelList([&] {
        openChecklist(0, [&] {
            modelShown = checklist()->DBEdit1->text();
            rows = shown(grid());
            atOpening = ticksShown();
            steps(grid(), {"click:0,1", "click:2,0"});
            afterClicks = ticksShown();
        });
        // Read through a second opening of the file, the window closed and
        // nothing else run: what a program killed now would leave.
        linksRightAfterOk = links();
        openChecklist(0, [&] {
            reopened = ticksShown();
            steps(grid(), {"click:0,2"});
            afterUntick = ticksShown();
        });
        linksAfterUntick = links();
    });
    EXPECT_EQ(modelShown, "Van Hool");
    EXPECT_EQ(rows, (Rows{"1|Vidange|", "2|Freins|", "3|Pneus|"}));
    EXPECT_EQ(atOpening, "...");
    EXPECT_EQ(afterClicks, "x.x");
    EXPECT_EQ(linksRightAfterOk, (Rows{"1|1", "1|3", "2|1", "2|3"}));
    EXPECT_EQ(reopened, "x.x");
    EXPECT_EQ(afterUntick, "..x");
    EXPECT_EQ(linksAfterUntick, (Rows{"1|3", "2|1", "2|3"}));
    // The checklist is the scratch table, rebuilt for the last showing.
    EXPECT_EQ(stored(data().Ttempo, {"TEMPO_ID", "TEMPO_LIB", "TEMPO_COC"}),
              (Rows{"1|Vidange|F", "2|Freins|F", "3|Pneus|T"}));
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(ChecklistTest, OnlyClicksOnAnotherDataCellToggle) {
    catalogue();
    std::string afterFirst, afterCurrent, afterTitle;
    bool editorOpened = false;
    inModelList([&] {
        openChecklist(1, [&] {
            steps(grid(), {"click:1,1"});
            afterFirst = ticksShown();
            // The current cell again: its editor opens, nothing toggles.
            steps(grid(), {"click:1,1"});
            editorOpened = grid()->editorOpen();
            afterCurrent = ticksShown();
            steps(grid(), {"Esc"});
            // A column title.
            QHeaderView* header = grid()->horizontalHeader();
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
            settle();
            afterTitle = ticksShown();
        });
    });
    EXPECT_EQ(afterFirst, ".x.");
    EXPECT_TRUE(editorOpened);
    EXPECT_EQ(afterCurrent, ".x.");
    EXPECT_EQ(afterTitle, ".x.");
    EXPECT_EQ(links(), Rows{"2|2"});
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(ChecklistTest, SupprimerRemovesTheSelectedRowsLinkAfterAYes) {
    catalogue();
    link(1, 1);
    link(1, 2);
    link(2, 2);
    boxes_.answer(BoxAnswer::No);
    boxes_.answer(BoxAnswer::Yes);
    boxes_.answer(BoxAnswer::Yes);
    std::string atOpening, afterNo, afterYes, afterYesWithoutLink;
    Rows linksAfterNo, linksAfterYes;
    inModelList([&] {
        openChecklist(0, [&] {
            atOpening = ticksShown();
            grid()->setFocus();
            steps(grid(), {"Up"});  // Freins, linked
            click(checklist()->btnsupprimmer);
            afterNo = ticksShown();
            linksAfterNo = links();
            checklist()->Supprimer1->trigger();
            settle();
            afterYes = ticksShown();
            linksAfterYes = links();
            steps(grid(), {"Down"});  // Pneus, not linked
            click(checklist()->btnsupprimmer);
            afterYesWithoutLink = ticksShown();
        });
    });
    EXPECT_EQ(atOpening, "xx.");
    EXPECT_EQ(afterNo, "xx.");
    EXPECT_EQ(linksAfterNo, (Rows{"1|1", "1|2", "2|2"}));
    EXPECT_EQ(afterYes, "x..");
    EXPECT_EQ(linksAfterYes, (Rows{"1|1", "2|2"}));
    EXPECT_EQ(afterYesWithoutLink, "x..");
    EXPECT_EQ(links(), (Rows{"1|1", "2|2"}));
    ASSERT_EQ(boxes_.shown().size(), 3u);
    for (const auto& b : boxes_.shown()) {
        EXPECT_EQ(b.kind, ScriptedBoxes::Shown::Confirm);
        EXPECT_EQ(b.text, "Etes vous  sur de vouloir supprimer cet enregistrement?");
        EXPECT_EQ(b.style, ConfirmStyle::YesDefaultEscapeNo);
    }
}

TEST_P(ChecklistTest, TheModelListCompletesItsPendingModelBeforeTheChecklist) {
    // A typed model is stored before its checklist opens; a new row left
    // untouched is dropped and the checklist is the selected stored model's.
    catalogue();
    Rows modelsWhileOpen;
    QString modelShown;
    inModelList([&] {
        TDBGrid* g = models()->DBGrid1;
        steps(g, {"click:1,1", "Down", "t:Irisbus"});
        inModal(checklist(), [&](TForm&) {
            modelsWhileOpen = stored(data().Ttypebus, {"TYBU_ID", "TYBU_MOD"});
            modelShown = checklist()->DBEdit1->text();
            steps(grid(), {"click:1,1"});
            click(checklist()->btok);
        });
        click(models()->btntypeoperation);
        focusModelGrid();
        steps(g, {"Down"});
        EXPECT_EQ(shown(g), (Rows{"1|Van Hool", "2|Setra", "3|Irisbus", "4|"}));
        openChecklist(1, [&] {
            modelShown += "/" + checklist()->DBEdit1->text();
            steps(grid(), {"click:0,1"});
        });
    });
    EXPECT_EQ(modelsWhileOpen, (Rows{"1|Van Hool", "2|Setra", "3|Irisbus"}));
    EXPECT_EQ(modelShown, "Irisbus/Setra");
    EXPECT_EQ(stored(data().Ttypebus, {"TYBU_ID"}), (Rows{"1", "2", "3"}));
    EXPECT_EQ(links(), (Rows{"2|1", "3|2"}));
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(ChecklistTest, WithoutAModelTheChecklistDoesNotOpen) {
    // No model at all, and only a new model row left untouched.
    for (bool newRow : {false, true}) {
        SCOPED_TRACE(newRow ? "untouched new row" : "no model");
        restart();
        addRow(data().Ttypeop, {{"TYOP_LIB", "Vidange"}});
        inModelList([&] {
            if (newRow) steps(models()->DBGrid1, {"Ins"});
            click(models()->btntypeoperation);
        });
        EXPECT_EQ(checklist()->activations(), 0);
        EXPECT_EQ(boxes_.messages(), QStringList{"Aucun modèle n'est sélectionné"});
        EXPECT_TRUE(boxes_.errors().isEmpty());
        EXPECT_TRUE(stored(data().Ttypebus, {"TYBU_ID"}).empty());
        EXPECT_TRUE(links().empty());
    }
}

TEST_P(ChecklistTest, WithoutOperationTypesTheChecklistIsEmptyAndOkChangesNothing) {
    addRow(data().Ttypebus, {{"TYBU_MOD", "Van Hool"}});
    // A link to a type that no longer exists (stored before the server
    // checked references) stays as it was.
    fleet_->withoutReferenceChecks([&] { link(1, 7); });
    Rows rows{"not read"};
    inModelList([&] { openChecklist(0, [&] { rows = shown(grid()); }); });
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(links(), Rows{"1|7"});
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(ChecklistTest, TheModelNameIsEditedAboveTheGrid) {
    // The name typed is stored whether the user then ticks in the grid or
    // presses "&Ok" at once, the name box keeping the focus.
    for (bool tickAfter : {true, false}) {
        SCOPED_TRACE(tickAfter ? "tick after typing" : "Ok after typing");
        restart();
        catalogue();
        inModelList([&] {
            openChecklist(1, [&] {
                type(checklist()->DBEdit1, "Setra S415");
                if (tickAfter) steps(grid(), {"click:2,1"});
            });
        });
        EXPECT_EQ(stored(data().Ttypebus, {"TYBU_MOD"}), (Rows{"Van Hool", "Setra S415"}));
        EXPECT_EQ(links(), tickAfter ? Rows{"2|3"} : Rows{});
        EXPECT_TRUE(boxes_.shown().empty());
    }
}

// The checklist opens with the focus in its grid: a key typed at once does
// not replace the model's name (it meets the operation identifier cell,
// which takes no letter).
TEST_P(ChecklistTest, AStrayKeyAtOpeningLeavesTheModelsName) {
    catalogue();
    QWidget* focused = nullptr;
    inModelList([&] {
        openChecklist(1, [&] {
            focused = QApplication::focusWidget();
            typeHere("X");
        });
    });
    EXPECT_EQ(focused, grid());
    EXPECT_EQ(stored(data().Ttypebus, {"TYBU_MOD"}), (Rows{"Van Hool", "Setra"}));
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(ChecklistTest, TheThirdColumnShowsTheTickPicturesAtTheCellsTopCentre) {
    catalogue();
    link(1, 2);
    inModelList([&] {
        openChecklist(0, [&] {
            TFlisteoperationmodele* w = checklist();
            ASSERT_EQ(w->imgCheck[0].size(), QSize(16, 16));
            ASSERT_EQ(w->imgCheck[1].size(), QSize(16, 16));
            ASSERT_NE(w->imgCheck[0].toImage(), w->imgCheck[1].toImage());
            steps(grid(), {"click:0,2"});  // ticks Vidange; its tick cell is current
            const QImage view = grid()->viewport()->grab().toImage();
            ASSERT_EQ(view.devicePixelRatio(), 1.0);
            const QColor base = grid()->palette().color(QPalette::Base);
            for (int row = 0; row < 3; ++row) {
                SCOPED_TRACE(row);
                const QRect cell = grid()->visualRect(grid()->gridModel()->index(row, 2));
                const int left = cell.left() + (cell.width() - 16) / 2;
                // The cell's colour: the grid's own, the selection's for the
                // current cell.
                const QColor fill = view.pixelColor(cell.left() + 1, cell.top() + 1);
                EXPECT_EQ(fill == base, row != 0);
                QImage want(16, 16, view.format());
                want.fill(fill);
                QPainter(&want).drawPixmap(0, 0, w->imgCheck[row == 2 ? 0 : 1]);
                EXPECT_EQ(view.copy(left, cell.top(), 16, 16), want);
            }
        });
    });
    EXPECT_EQ(links(), (Rows{"1|1", "1|2"}));
}

TEST_P(ChecklistTest, TheOverviewFollowsTheNewLinksAtItsNextComputation) {
    catalogue();
    addRow(data().Tbus, {{"BUS_NUMPL", "1-AAA-001"}, {"BUS_TYBUID", 1}});
    addRow(data().Tbus, {{"BUS_NUMPL", "1-BBB-002"}, {"BUS_TYBUID", 2}});
    link(2, 3);
    princ().CalculEntretienControle();
    const std::vector<std::string> before = overviewColumn(5);
    auto mileageWindowClosed = [&] {
        inModal(forms().Flistekm, [&](TForm&) { click(forms().Flistekm->btnok); });
        menu("Gestiondeskm1");
        return overviewColumn(5);
    };
    // Freins and Pneus for model 1: Freins is due first (30000 km).
    inModelList([&] { openChecklist(0, [&] { steps(grid(), {"click:1,1", "click:2,1"}); }); });
    const std::vector<std::string> untilRecomputed = overviewColumn(5);
    const std::vector<std::string> afterTicks = mileageWindowClosed();
    inModelList([&] { openChecklist(0, [&] { steps(grid(), {"click:1,0"}); }); });
    const std::vector<std::string> afterUntick = mileageWindowClosed();
    using V = std::vector<std::string>;
    EXPECT_EQ(before, (V{"pas trouve operation", "Pneus", ""}));
    // Closing the model list computes the overview again at once.
    EXPECT_EQ(untilRecomputed, (V{"Freins", "Pneus", ""}));
    EXPECT_EQ(afterTicks, (V{"Freins", "Pneus", ""}));
    EXPECT_EQ(afterUntick, (V{"Pneus", "Pneus", ""}));
    EXPECT_TRUE(boxes_.shown().empty());
}

}  // namespace
