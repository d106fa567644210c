// The data grid's column widths: every cell of a number or date column shows
// whole, whatever the width of the font's digits.
#include <gtest/gtest.h>

#include <QHeaderView>

#include "ControlsFixture.h"
#include "controls/TDBGrid.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

class GridColumnsTest : public ControlsFixture {};

TEST_F(GridColumnsTest, TenDigitNumbersAndWholeDatesFitTheirColumns) {
    for (TTable* t : data().tables()) t->open();
    addRow(data().Theader, {{"HEA_NUM", "2026000019"}, {"HEA_DATE", "28/12/2028"}});
    addRow(data().Theader, {{"HEA_NUM", "8888888888"}, {"HEA_DATE", "28/08/2088"}});
    auto* grid = new TDBGrid(boxes_);
    grid->setDataSource(&data().Dheader);
    grid->setColumns({"HEA_ID", "HEA_NUM", "HEA_DATE"});
    host(grid);
    TDBGridModel* m = grid->gridModel();
    for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c) {
            const QString text = m->data(m->index(r, c)).toString();
            EXPECT_GT(grid->horizontalHeader()->sectionSize(c),
                      grid->fontMetrics().horizontalAdvance(text) + 4)
                << text.toStdString();
        }
}

}  // namespace
