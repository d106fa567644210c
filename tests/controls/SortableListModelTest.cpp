// The sortable read-only list: each column sorted both ways by what its
// cells hold (numbers, dates, French texts), empty cells last, equal rows in
// their given order, the given order back, the selection kept; the view's
// title click sorts.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include "controls/SortableListModel.h"

using namespace corvanel;

namespace {

using Cell = SortableListModel::Cell;

// Rows given as (name, number, date); the number and the date may be empty.
std::vector<SortableListModel::Row> rows() {
    const struct {
        const char* name;
        QVariant number;
        QDate date;
    } given[] = {
        {"éclairage", 10.5, QDate(2026, 3, 1)},         // 0
        {"Essieu", -3, QDate()},                        // 1
        {"batterie", QVariant(), QDate(2025, 12, 31)},  // 2
        {"Zone 10", 10.5, QDate(2026, 3, 1)},           // 3
        {"zone 9", 1e6, QDate(2026, 1, 15)},            // 4
    };
    std::vector<SortableListModel::Row> out;
    for (const auto& g : given) {
        SortableListModel::Row r;
        r.cells.push_back({QString::fromUtf8(g.name), QVariant()});
        r.cells.push_back({g.number.isValid() ? g.number.toString() : QString(), g.number});
        r.cells.push_back(
            {g.date.toString("d/MM/yyyy"), g.date.isValid() ? QVariant(g.date) : QVariant()});
        r.background = out.size() == 1 ? QColor(Qt::red) : QColor();
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<int> order(const SortableListModel& m) {
    std::vector<int> out;
    for (int r = 0; r < m.rowCount(); ++r) out.push_back(m.sourceRow(r));
    return out;
}

TEST(SortableListModelTest, EachColumnSortsBothWaysEmptyCellsLast) {
    SortableListModel model({"Nom", "Nombre", "Date"}, {Qt::AlignLeft, Qt::AlignRight},
                            QLocale(QLocale::French, QLocale::Belgium));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows(rows());
    EXPECT_EQ(order(model), (std::vector<int>{0, 1, 2, 3, 4}));

    const struct {
        int column;
        Qt::SortOrder direction;
        std::vector<int> rows;
    } cases[] = {
        // French order: accents and case aside, numbers within text by value.
        {0, Qt::AscendingOrder, {2, 0, 1, 4, 3}},
        {0, Qt::DescendingOrder, {3, 4, 1, 0, 2}},
        // Equal numbers keep their order both ways; the empty one last.
        {1, Qt::AscendingOrder, {1, 0, 3, 4, 2}},
        {1, Qt::DescendingOrder, {4, 0, 3, 1, 2}},
        {2, Qt::AscendingOrder, {2, 4, 0, 3, 1}},
        {2, Qt::DescendingOrder, {0, 3, 4, 2, 1}},
        {-1, Qt::AscendingOrder, {0, 1, 2, 3, 4}},  // as given
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << " " << c.direction);
        model.sort(c.column, c.direction);
        EXPECT_EQ(order(model), c.rows);
        EXPECT_EQ(model.sortColumn(), c.column);
    }

    // What the view reads: texts, alignment (left where none is given),
    // the row's colour wherever the row is.
    model.sort(1, Qt::AscendingOrder);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "Essieu");
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "-3");
    EXPECT_EQ(model.data(model.index(0, 0), Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::BackgroundRole).isValid());
    EXPECT_EQ(model.data(model.index(0, 1), Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(model.data(model.index(0, 2), Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignLeft | Qt::AlignVCenter));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Date");

    // New rows keep the sort.
    model.setRows(rows());
    EXPECT_EQ(order(model), (std::vector<int>{1, 0, 3, 4, 2}));
}

TEST(SortableListModelTest, ATitleClickSortsAndTheSelectedRowFollows) {
    SortableListModel model({"Nom", "Nombre", "Date"}, {},
                            QLocale(QLocale::French, QLocale::Belgium));
    model.setRows(rows());
    QTableView view;
    view.setModel(&model);
    view.horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    view.setSortingEnabled(true);
    EXPECT_EQ(order(model), (std::vector<int>{0, 1, 2, 3, 4})) << "unsorted until a click";
    view.resize(500, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setCurrentIndex(model.index(3, 0));  // "Zone 10"

    QHeaderView* header = view.horizontalHeader();
    const QPoint dateTitle(header->sectionViewportPosition(2) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, dateTitle);
    EXPECT_EQ(model.sortColumn(), 2);
    EXPECT_EQ(model.sortOrder(), Qt::AscendingOrder);
    EXPECT_EQ(order(model), (std::vector<int>{2, 4, 0, 3, 1}));
    EXPECT_EQ(model.data(view.currentIndex()).toString(), "Zone 10");
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, dateTitle);
    EXPECT_EQ(model.sortOrder(), Qt::DescendingOrder) << "a second click turns the order round";
    EXPECT_EQ(order(model), (std::vector<int>{0, 3, 4, 2, 1}));
    EXPECT_EQ(model.data(view.currentIndex()).toString(), "Zone 10");
}

}  // namespace
