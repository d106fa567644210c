/*
 * Implements the grid's table model over a data source's table. The source's signals only record
 * in dirty_ what kind of change happened and queue one sync for the next turn of the event loop.
 * sync then compares the cursor's row count, table, current row and state with what was last
 * reported, and picks a model reset, a repaint of every cell, or a repaint of the old and new
 * current rows plus their header indicators. Every cell read looks its field up by name through
 * field(). Read failures are caught, and reportReadError queues a single error box for all of
 * them.
 */
#include "controls/TDBGridModel.h"

#include <QTimer>

#include "controls/ListMenu.h"
#include "database/cursor/DataError.h"
#include "ui/Guard.h"

namespace corvanel {

TDBGridModel::TDBGridModel(Boxes& boxes, QObject* parent)
    : QAbstractTableModel(parent), boxes_(boxes) {}

TTable* TDBGridModel::table() const {
    return source_ ? source_->dataSet() : nullptr;
}

void TDBGridModel::setDataSource(TDataSource* source) {
    // Old connections are dropped first, so a previous source stops marking this model dirty, and
    // binding the same source again still leaves one set of connections.
    for (const auto& c : connections_) disconnect(c);
    connections_.clear();
    source_ = source;
    if (source_) {
        connections_.push_back(
            connect(source_, &TDataSource::stateChanged, this, [this] { markDirty(Structure); }));
        connections_.push_back(
            connect(source_, &TDataSource::dataSetChanged, this, [this] { markDirty(Rows); }));
        connections_.push_back(
            connect(source_, &TDataSource::recordChanged, this, [this] { markDirty(Record); }));
        connections_.push_back(connect(source_, &TDataSource::fieldChanged, this,
                                       [this](TField*) { markDirty(Record); }));
        // A data source destroyed under the model leaves it without rows.
        connections_.push_back(connect(source_, &QObject::destroyed, this, [this] {
            source_ = nullptr;
            // With no table, sync sees a null table that differs from lastTable_, so it resets the
            // model to zero rows.
            markDirty(Structure);
        }));
    }
    beginResetModel();
    TTable* t = table();
    count_ = t ? t->rowCount() : 0;
    lastTable_ = t;
    lastCurrent_ = t ? t->currentRow() : -1;
    lastState_ = t ? t->state() : DataSetState::Inactive;
    // Clearing dirty_ makes a sync that was queued for the previous source do nothing, because its
    // lambda checks dirty_ first.
    dirty_ = None;
    endResetModel();
    // The new binding is announced as a sync that left no editing, even if the old table was in
    // Edit.
    emit synced(false);
}

void TDBGridModel::setColumns(const QStringList& fieldNames) {
    beginResetModel();
    columns_ = fieldNames;
    // Every column starts without a check box, so setCheckBoxColumn only counts when it is called
    // after setColumns.
    checkBox_.assign(size_t(columns_.size()), false);
    endResetModel();
}

TField* TDBGridModel::field(int column) const {
    TTable* t = table();
    if (!t || column < 0 || column >= columns_.size()) return nullptr;
    return t->findField(columns_[column]);
}

void TDBGridModel::setReadOnly(bool on) {
    if (on == readOnly_) return;
    readOnly_ = on;
    // With no rows or no columns, index(count_ - 1, …) would not be a valid index, so nothing is
    // emitted.
    if (count_ > 0 && !columns_.isEmpty())
        emit dataChanged(index(0, 0), index(count_ - 1, int(columns_.size()) - 1));
}

void TDBGridModel::setCheckBoxColumn(int column, bool on) {
    if (column < 0 || column >= columns_.size()) return;
    checkBox_[size_t(column)] = on;
    if (count_ > 0) emit dataChanged(index(0, column), index(count_ - 1, column));
}

bool TDBGridModel::isCheckBoxColumn(int column) const {
    // A column set as a check box still shows text when its field is missing or is not boolean.
    if (column < 0 || column >= int(checkBox_.size()) || !checkBox_[size_t(column)]) return false;
    TField* f = field(column);
    return f && f->type() == FieldType::Boolean;
}

bool TDBGridModel::columnEditable(int column) const {
    TField* f = field(column);
    if (!f) return false;
    if (f->role() == FieldRole::Calculated) return false;
    // A lookup column without a lookup table has nothing to choose from, so it cannot be edited.
    if (f->role() == FieldRole::Lookup) return f->lookup().lookupTable != nullptr;
    return f->type() != FieldType::Memo;
}

bool TDBGridModel::isLookupColumn(int column) const {
    TField* f = field(column);
    return f && f->role() == FieldRole::Lookup;
}

QString TDBGridModel::fieldText(int row, int column) const {
    TField* f = field(column);
    if (!f) return {};
    // A failing read leaves the cell empty so painting goes on; the error is reported later.
    try {
        return f->textAt(row);
    } catch (const std::exception&) {
        reportReadError();
        return {};
    }
}

QString TDBGridModel::displayText(int row, int column) const {
    TField* f = field(column);
    if (!f || isCheckBoxColumn(column)) return {};
    const QString text = fieldText(row, column);
    if (f->type() == FieldType::Memo)
        return text.isEmpty() ? QStringLiteral("(Memo)") : QStringLiteral("(MEMO)");
    return text;
}

CellHint TDBGridModel::hintFor(int row, int column, const QString& text) const {
    if (!cellHint) return {};
    try {
        return cellHint(row, column, text);
    } catch (const std::exception&) {
        reportReadError();
        return {};
    }
}

void TDBGridModel::reportReadError() const {
    // A cell is read while painting: the box waits for the event loop, and
    // one box stands for every cell that failed meanwhile.
    if (errorQueued_) return;
    // Only sync() clears this flag, so further read errors stay silent until the next sync.
    errorQueued_ = true;
    // Captured here because every caller calls this inside a catch handler; the pointer keeps the
    // exception alive until it is rethrown.
    std::exception_ptr error = std::current_exception();
    auto* self = const_cast<TDBGridModel*>(this);
    // The model is the timer's context, so the box is dropped if the model is destroyed first.
    QTimer::singleShot(0, self, [self, error] {
        // Rethrowing inside guard shows the box the way any failing handler's error is shown.
        guard(self->boxes_, [error] { std::rethrow_exception(error); });
    });
}

// ---- Change tracking ---------------------------------------------------------

void TDBGridModel::markDirty(int what) {
    // Kinds of change accumulate as bits: a record change and then a dataset change in one turn
    // give Record|Rows = 3, which the single sync treats as whole rows.
    dirty_ |= what;
    if (syncQueued_) return;
    syncQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is cleared before syncing, so a change made during sync queues another one. If
        // sync() was called directly meanwhile, dirty_ is None and nothing runs.
        syncQueued_ = false;
        if (dirty_ != None) sync();
    });
}

void TDBGridModel::sync() {
    TTable* t = table();
    const int n = t ? t->rowCount() : 0;
    const int current = t ? t->currentRow() : -1;
    const DataSetState state = t ? t->state() : DataSetState::Inactive;
    // For example, Edit then Browse after a post gives true; Edit then Insert gives false.
    const bool leftEditing =
        (lastState_ == DataSetState::Edit || lastState_ == DataSetState::Insert) &&
        state != DataSetState::Edit && state != DataSetState::Insert;
    const int cols = int(columns_.size());
    const bool wholeRows = (dirty_ & (Rows | Structure)) != 0;

    // A changed count is reported only as a reset, because the model does not know which rows came
    // or went.
    if (n != count_ || t != lastTable_) {
        beginResetModel();
        count_ = n;
        lastTable_ = t;
        endResetModel();
    } else if (n > 0 && cols > 0) {
        if (wholeRows) {
            emit dataChanged(index(0, 0), index(n - 1, cols - 1));
        } else if (dirty_ != None) {
            // Moving from row 3 to row 5 repaints both rows; when the current row stays the same,
            // that row is reported twice.
            for (int r : {lastCurrent_, current})
                if (r >= 0 && r < n) emit dataChanged(index(r, 0), index(r, cols - 1));
        }
        // The old current row's header is always refreshed, so its indicator follows a state
        // change (▶ to I) even when the row stays current.
        if (lastCurrent_ >= 0 && lastCurrent_ < n)
            emit headerDataChanged(Qt::Vertical, lastCurrent_, lastCurrent_);
        if (current >= 0 && current < n && current != lastCurrent_)
            emit headerDataChanged(Qt::Vertical, current, current);
    }
    dirty_ = None;
    lastCurrent_ = current;
    lastState_ = state;
    errorQueued_ = false;
    emit synced(leftEditing);
}

// ---- QAbstractItemModel --------------------------------------------------------

int TDBGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count_;
}

int TDBGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
    // Rows are bounded by the count the view was last told, not the cursor's present count.
    if (!index.isValid() || index.row() >= count_ || index.column() >= columns_.size()) return {};
    const int row = index.row(), column = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return displayText(row, column);
        case Qt::EditRole:
            return fieldText(row, column);
        case Qt::CheckStateRole: {
            if (!isCheckBoxColumn(column)) return {};
            TField* f = field(column);
            try {
                const QVariant v = f->valueAt(row);
                // A null value shows as unchecked.
                return int(v.isValid() && v.toBool() ? Qt::Checked : Qt::Unchecked);
            } catch (const std::exception&) {
                reportReadError();
                return int(Qt::Unchecked);
            }
        }
        case Qt::BackgroundRole:
        case Qt::ToolTipRole: {
            if (!cellHint) return {};
            // The hint receives the displayed text, so a memo cell passes "(Memo)" or "(MEMO)" and
            // a check-box cell passes an empty string.
            const CellHint hint = hintFor(row, column, displayText(row, column));
            if (role == Qt::ToolTipRole)
                return hint.toolTip.isEmpty() ? QVariant() : QVariant(hint.toolTip);
            return hint.background.isValid() ? QVariant(hint.background) : QVariant();
        }
        case kNumberRole: {
            TField* f = field(column);
            if (!f || (f->type() != FieldType::Float && f->type() != FieldType::SmallInt &&
                       f->type() != FieldType::Integer))
                return {};
            try {
                const auto n = f->numberAt(row);
                // An empty result gives no number, so the cell is left out of the number role.
                return n ? QVariant(*n) : QVariant();
            } catch (const std::exception&) {
                reportReadError();
                return {};
            }
        }
        case Qt::TextAlignmentRole: {
            TField* f = field(column);
            if (f && (f->type() == FieldType::Float || f->type() == FieldType::SmallInt ||
                      f->type() == FieldType::Integer))
                return int(Qt::AlignRight | Qt::AlignVCenter);
            if (isCheckBoxColumn(column)) return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
        default:
            return {};
    }
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= columns_.size()) return {};
        TField* f = field(section);
        return f ? f->displayLabel() : columns_[section];
    }
    TTable* t = table();
    // Every row other than the current one gets an empty string, not an invalid value.
    if (!t || section < 0 || section >= count_ || section != t->currentRow()) return QString();
    switch (t->state()) {
        case DataSetState::Edit:
            return QStringLiteral("I");
        case DataSetState::Insert:
            return QStringLiteral("*");
        default:
            // Every state other than Edit and Insert, Browse included, shows the arrow.
            return QStringLiteral("\u25B6");
    }
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // The read-only setting removes only editability; the check-box flag does not depend on it.
    if (!readOnly_ && columnEditable(index.column())) f |= Qt::ItemIsEditable;
    // Screen readers read a check-box column's state; the grid itself never
    // toggles it on a click.
    if (isCheckBoxColumn(index.column())) f |= Qt::ItemIsUserCheckable;
    return f;
}

}  // namespace corvanel
