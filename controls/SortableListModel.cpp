/*
 * Keeps the rows as given in rows_ and shows them through order_, the list of rows_ indexes that
 * applyOrder rebuilds from the sort column and direction. setRows and sort both rebuild it, so
 * every row the view reads is looked up through order_. data gives each cell's text, the number
 * behind its key, the row's background and the column's alignment. sort also moves the persistent
 * indexes, so the current row and the selection stay on their rows. Cells compare through before:
 * dates, then numbers, then texts through a collator.
 */
#include "controls/SortableListModel.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "controls/ListMenu.h"

namespace corvanel {

namespace {

// A cell is empty only when it has neither a sort key nor a text.
bool isEmpty(const SortableListModel::Cell& c) {
    return !c.key.isValid() && c.text.isEmpty();
}

}  // namespace

SortableListModel::SortableListModel(QStringList titles, std::vector<Qt::Alignment> alignments,
                                     const QLocale& locale, QObject* parent)
    : QAbstractTableModel(parent),
      titles_(std::move(titles)),
      alignments_(std::move(alignments)),
      collator_(locale) {
    // With numeric mode on, runs of digits compare as numbers, so "lot 9" sorts before "lot 10".
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    collator_.setNumericMode(true);
}

void SortableListModel::setRows(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    // Ordering inside the reset shows the new rows at once in the order of the kept sort column.
    applyOrder();
    endResetModel();
}

int SortableListModel::sourceRow(int row) const {
    return row >= 0 && size_t(row) < order_.size() ? order_[size_t(row)] : -1;
}

int SortableListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int SortableListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(titles_.size());
}

QVariant SortableListModel::data(const QModelIndex& index, int role) const {
    // order_ always has as many entries as rows_, so a row below rowCount is a valid index into
    // it.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const Row& row = rows_[size_t(order_[size_t(index.row())])];
    const size_t c = size_t(index.column());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::AccessibleTextRole:
            return c < row.cells.size() ? row.cells[c].text : QString();
        case kNumberRole: {
            // The figure itself, for a list written out with a decimal comma;
            // none where the cell does not show one (a date, "jamais faite").
            if (c >= row.cells.size()) return {};
            const QVariant& key = row.cells[c].key;
            if (key.typeId() != QMetaType::Double && key.typeId() != QMetaType::Int &&
                key.typeId() != QMetaType::LongLong)
                return {};
            // A NaN or infinite key gives no figure either.
            const double v = key.toDouble();
            return std::isfinite(v) ? QVariant(v) : QVariant();
        }
        case Qt::BackgroundRole:
            return row.background.isValid() ? QVariant(row.background) : QVariant();
        case Qt::TextAlignmentRole:
            // A column past the given alignments is left-aligned; every column is centred
            // vertically.
            return int((c < alignments_.size() ? alignments_[c] : Qt::AlignLeft) |
                       Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant SortableListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section >= 0 && section < titles_.size()) {
        if (role == Qt::DisplayRole) return titles_[section];
        // A first click on a title sorts ascending.
        if (role == Qt::InitialSortOrderRole) return int(Qt::AscendingOrder);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void SortableListModel::sort(int column, Qt::SortOrder order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Each persistent index is noted by its row in rows_ before order_ changes, so it can be
    // placed again afterwards.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> sources;
    for (const QModelIndex& i : before) sources.push_back(sourceRow(i.row()));
    // A column out of range falls back to -1, the order the rows were given in.
    sortColumn_ = column >= 0 && column < columnCount() ? column : -1;
    sortOrder_ = order;
    applyOrder();
    // Persistent indexes (the current row, the selection) follow their rows.
    std::vector<int> shownAt(rows_.size());
    // shownAt inverts order_: new order_ [0,1,2] with an index noted on rows_ 2 puts it back at
    // shown row 2, whatever row it held before.
    for (size_t r = 0; r < order_.size(); ++r) shownAt[size_t(order_[r])] = int(r);
    QModelIndexList after;
    for (size_t k = 0; k < size_t(before.size()); ++k)
        after << index(shownAt[size_t(sources[k])], before[qsizetype(k)].column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void SortableListModel::applyOrder() {
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0);
    // order_ is left as 0, 1, 2… when no column is sorted.
    if (sortColumn_ < 0) return;
    const int c = sortColumn_;
    const bool descending = sortOrder_ == Qt::DescendingOrder;
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
        const bool emptyA = size_t(c) >= rows_[size_t(a)].cells.size() ||
                            isEmpty(rows_[size_t(a)].cells[size_t(c)]);
        const bool emptyB = size_t(c) >= rows_[size_t(b)].cells.size() ||
                            isEmpty(rows_[size_t(b)].cells[size_t(c)]);
        // This test sits outside the descending swap, so empty cells go last in both directions;
        // two empty cells compare equal and keep their order.
        if (emptyA || emptyB) return !emptyA && emptyB;
        // Swapping the arguments, rather than negating, keeps equal rows false both ways, so
        // stable_sort keeps their order.
        return descending ? before(b, a, c) : before(a, b, c);
    });
}

bool SortableListModel::before(int a, int b, int c) const {
    const Cell& x = rows_[size_t(a)].cells[size_t(c)];
    const Cell& y = rows_[size_t(b)].cells[size_t(c)];
    const auto tx = x.key.typeId(), ty = y.key.typeId();
    if (tx == QMetaType::QDate && ty == QMetaType::QDate) return x.key.toDate() < y.key.toDate();
    bool nx = false, ny = false;
    const double dx = x.key.toDouble(&nx), dy = y.key.toDouble(&ny);
    // Both keys converting to a double, and neither being a date, compares by value.
    if (nx && ny && tx != QMetaType::QDate && ty != QMetaType::QDate) return dx < dy;
    // Numbers and dates before texts, texts in the locale's order.
    if (x.key.isValid() != y.key.isValid()) return x.key.isValid();
    return collator_.compare(x.text, y.text) < 0;
}

}  // namespace corvanel
