// The item model of a data grid: a view of the rows of a data source's table
// in the table's current order, one column per configured field name.
//
// The model never copies the table and never moves its current row: it asks
// the cursor for its row count and for the text of a field at a row
// (TTable::rowCount, TField::textAt). The row count it reports is the one it
// last read, so that Qt's structural signals stay truthful; it reads the
// cursor again in sync(), which runs on the next turn of the event loop after
// the table tells its data source that something changed, or at once when
// called. A change of the number of rows resets the model; any other change
// is reported as changed data.
//
// Cells:
//   - a column naming a field the table does not have: empty, not editable;
//   - a memo column: "(Memo)", or "(MEMO)" when the memo holds text; not
//     editable;
//   - a calculated field: its text, not editable;
//   - a check-box column (setCheckBoxColumn, boolean fields): no text, its
//     state in Qt::CheckStateRole;
//   - any other: the field's text, editable unless the model is read-only.
// Numeric cells give their number in kNumberRole (ListMenu.h), for the list
// export. Column titles are the fields' display labels (the field name when there is
// none; the configured name for a missing field). The vertical header shows
// the current row's indicator: "▶" in Browse, "I" in Edit, "*" in Insert.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <vector>

#include "database/Boxes.h"
#include "database/cursor/TDataSource.h"
#include "database/cursor/TField.h"
#include "database/cursor/TTable.h"

namespace corvanel {

// What a window says of one cell beyond its text: a background colour and a
// tooltip (invalid colour, empty text: nothing).
struct CellHint {
    QColor background;
    QString toolTip;
};

class TDBGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // Before: boxes outlives the model (a cell that cannot be read reports
    // its error there, once per turn of the event loop).
    explicit TDBGridModel(Boxes& boxes, QObject* parent = nullptr);

    // Binds to `source` (null: no rows). Before: source outlives the model or
    // is unbound first. After: the model shows source's table (reset).
    void setDataSource(TDataSource* source);
    TDataSource* dataSource() const { return source_; }
    // The data source's table, or null.
    TTable* table() const;

    // The columns, by field name (matched without regard to case). Resets.
    void setColumns(const QStringList& fieldNames);
    const QStringList& columns() const { return columns_; }
    // The field of column `column`, or null (missing field, no table, column
    // out of range).
    TField* field(int column) const;

    void setReadOnly(bool on);
    bool readOnly() const { return readOnly_; }
    // Shows a boolean column as a check box (its state, no text).
    void setCheckBoxColumn(int column, bool on);
    bool isCheckBoxColumn(int column) const;

    // Whether the cells of `column` can be edited in the grid (ignoring the
    // read-only setting): a stored field other than a memo, or a lookup field.
    bool columnEditable(int column) const;
    bool isLookupColumn(int column) const;

    // The text a cell displays (see above); also the accessible text.
    QString displayText(int row, int column) const;
    // The field's own text at `row` (a memo's text too); empty for a missing
    // field.
    QString fieldText(int row, int column) const;

    // The window's hint for a cell, given the cell's row, column and the
    // text it shows (the typed text while its editor is open); answers
    // Qt::BackgroundRole and Qt::ToolTipRole. Empty: no hint. A hint that
    // throws is reported like a cell that cannot be read, and gives none.
    std::function<CellHint(int row, int column, const QString& text)> cellHint;
    // The hint for a cell showing `text`; none when cellHint is empty.
    CellHint hintFor(int row, int column, const QString& text) const;

    // Reads the cursor again now and reports what changed (see above); then
    // emits synced(). Cheap when nothing changed.
    void sync();

    // ---- QAbstractItemModel -----------------------------------------------
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  signals:
    // After sync(): `leftEditing` when the table has left Edit or Insert
    // since the previous sync (a post or a cancel).
    void synced(bool leftEditing);

  private:
    enum Dirty { None = 0, Record = 1, Rows = 2, Structure = 4 };
    void markDirty(int what);
    void reportReadError() const;

    Boxes& boxes_;
    QPointer<TDataSource> source_;
    QStringList columns_;
    std::vector<bool> checkBox_;
    bool readOnly_ = false;

    int count_ = 0;         // the row count last reported
    int lastCurrent_ = -1;  // the current row at the last sync
    DataSetState lastState_ = DataSetState::Inactive;
    TTable* lastTable_ = nullptr;
    int dirty_ = None;
    bool syncQueued_ = false;
    mutable bool errorQueued_ = false;
    std::vector<QMetaObject::Connection> connections_;
};

}  // namespace corvanel
