// The operation checklist of a bus model, without its window: rebuilt from
// the operation types and the model's links, ticked, written back so that
// the link table holds exactly the ticked pairs of the model.
#include <gtest/gtest.h>

#include "database/DataFixture.h"
#include "database/fleet/Checklist.h"

namespace corvanel::test {
namespace {

class ChecklistRulesTest : public DataFixture {
  protected:
    void SetUp() override {
        DataFixture::SetUp();
        openAll();
        for (const char* model : {"Citaro", "Urbino"})
            addRow(data().Ttypebus, {{"TYBU_MOD", model}});
        for (const char* type : {"Vidange", "Freins", "Pneus"})
            addRow(data().Ttypeop, {{"TYOP_LIB", type}});
        link(1, 2);  // Citaro: Freins
        link(2, 1);  // Urbino: Vidange
        link(2, 3);  // Urbino: Pneus
        ASSERT_TRUE(data().Ttypebus.locate("TYBU_ID", 1));
    }
    void link(int model, int type) {
        addRow(data().Tbusoperation, {{"BOP_TYBUID", model}, {"BOP_TYOPID", type}});
    }
    Rows links() { return stored(data().Tbusoperation, {"BOP_TYBUID", "BOP_TYOPID"}); }
    Rows checklist() { return stored(data().Ttempo, {"TEMPO_ID", "TEMPO_LIB", "TEMPO_COC"}); }
    // Ticks row `row` of the checklist over, as a click on it does.
    void tick(int row) {
        data().Ttempo.moveTo(row);
        toggleTick(data());
    }
};

TEST_F(ChecklistRulesTest, TheChecklistShowsTheModelsLinksAndIsStoredWhole) {
    // A checklist left from another model is replaced, not added to.
    addRow(data().Ttempo, {{"TEMPO_ID", 99}, {"TEMPO_LIB", "Ancien"}});
    rebuildChecklist(data());
    EXPECT_EQ(checklist(), (Rows{"1|Vidange|F", "2|Freins|T", "3|Pneus|F"}));
    EXPECT_EQ(data().Ttempo.state(), DataSetState::Browse);
    EXPECT_EQ(checklistModel(data()).toLongLong(), 1);

    ASSERT_TRUE(data().Ttypebus.locate("TYBU_ID", 2));
    rebuildChecklist(data());
    EXPECT_EQ(checklist(), (Rows{"1|Vidange|T", "2|Freins|F", "3|Pneus|T"}));
    EXPECT_EQ(links(), (Rows{"1|2", "2|1", "2|3"})) << "rebuilding changes no link";
}

TEST_F(ChecklistRulesTest, WritingBackLeavesExactlyTheTickedPairsOfTheModel) {
    // Another program stored Citaro's Freins twice.
    link(1, 2);
    rebuildChecklist(data());
    tick(0);  // Vidange ticked
    tick(1);  // Freins unticked
    EXPECT_EQ(checklist(), (Rows{"1|Vidange|T", "2|Freins|F", "3|Pneus|F"}));
    writeTicksBack(data());
    // Both copies of Citaro's Freins went; Urbino's links are untouched; the
    // new link is stored, not pending.
    EXPECT_EQ(links(), (Rows{"2|1", "2|3", "1|1"}));
    EXPECT_EQ(data().Tbusoperation.state(), DataSetState::Browse);
    // Written back again with nothing changed: nothing changes.
    writeTicksBack(data());
    EXPECT_EQ(links(), (Rows{"2|1", "2|3", "1|1"}));
    rebuildChecklist(data());
    EXPECT_EQ(checklist(), (Rows{"1|Vidange|T", "2|Freins|F", "3|Pneus|F"}));
}

TEST_F(ChecklistRulesTest, RowsWithoutATypeAndAChecklistWithoutAModelChangeNoLink) {
    rebuildChecklist(data());
    // A row typed into the checklist without a type identifier says nothing.
    addRow(data().Ttempo, {{"TEMPO_LIB", "Sans type"}, {"TEMPO_COC", true}});
    writeTicksBack(data());
    EXPECT_EQ(links(), (Rows{"1|2", "2|1", "2|3"}));
    // Without a current model (no model at all), nothing is ticked and
    // nothing written.
    data().Ttypebus.close();
    EXPECT_FALSE(checklistModel(data()).isValid());
    rebuildChecklist(data());
    EXPECT_EQ(checklist(), (Rows{"1|Vidange|F", "2|Freins|F", "3|Pneus|F"}));
    tick(2);
    writeTicksBack(data());
    data().Ttempo.moveTo(1);
    EXPECT_FALSE(removeCurrentLink(data()));
    EXPECT_EQ(links(), (Rows{"1|2", "2|1", "2|3"}));
}

TEST_F(ChecklistRulesTest, RemovingTheCurrentRowsLinkUnticksIt) {
    rebuildChecklist(data());
    const struct {
        int row;
        bool removed;
        Rows links;
        Rows checklist;
    } cases[] = {
        {0, false, {"1|2", "2|1", "2|3"}, {"1|Vidange|F", "2|Freins|T", "3|Pneus|F"}},
        {1, true, {"2|1", "2|3"}, {"1|Vidange|F", "2|Freins|F", "3|Pneus|F"}},
        {1, false, {"2|1", "2|3"}, {"1|Vidange|F", "2|Freins|F", "3|Pneus|F"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        data().Ttempo.moveTo(c.row);
        EXPECT_EQ(removeCurrentLink(data()), c.removed);
        EXPECT_EQ(links(), c.links);
        EXPECT_EQ(checklist(), c.checklist);
    }
}

}  // namespace
}  // namespace corvanel::test
