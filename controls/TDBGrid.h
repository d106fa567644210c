// The data grid: a table view of a data source's table, edited in place.
//
// The grid shows the rows of its table in the table's current order with the
// configured columns (TDBGridModel); the table's current row and the grid's
// current row stay in step both ways. Every key, click and focus change runs
// through the guard, so a refusal reaches the error box and the program goes
// on. Unless the grid is read-only:
//   - typing into a cell puts the table into Edit through the data source (on
//     a table without rows that starts a new row) and edits the cell in
//     place, the typed text replacing the cell's; F2, Enter or a click on the
//     current cell opens the cell's editor on its text;
//   - Enter, or leaving the cell (another cell, another row, Tab), writes the
//     typed text into the field;
//   - Insert inserts a new row before the current row;
//   - the down arrow on the last row, or Tab from its last cell, appends a new
//     row, except on a new row into which nothing has been written: then the
//     down arrow does nothing at the end of the table and discards that row
//     elsewhere, and the up arrow (and Shift+Tab from its first cell)
//     discards it; Tab from the last cell of such a row, or of the last row
//     of a read-only grid, moves the focus to the next control;
//   - moving to another row, by keys or mouse, completes the pending change
//     of the table;
//   - Escape first restores the text of the cell being typed into when that
//     text has not been written yet, and otherwise cancels the pending row;
//   - when the focus leaves the grid for another control of its window, a new
//     row into which nothing has been written is discarded, otherwise the
//     cell being typed into is written into its field;
//   - Ctrl+Delete on a table with rows asks Boxes::confirmGridDeletion() and,
//     unless the answer is "Annuler" (or the box was closed), deletes the
//     current row through the table's delete;
//   - a lookup column offers a drop-down list of its lookup table's result
//     values, the present key's row selected; choosing writes the key.
// Memo columns, calculated fields and columns naming a missing field are
// never edited in the grid. Clicking a column title does nothing.
//
// Every grid's context menu holds the window's own entries, if any, then the
// list entries (ListMenu.h: "Copier", "Exporter en CSV…", "Imprimer la
// liste"). Shift+click selects the cells from the current cell to the one
// clicked, Ctrl+A every cell, without moving the current row; Ctrl+C copies
// the selected cells. A read-only grid can find a row by typing
// (setTypeAhead) and hands Enter to its window (OnEnterKey).
#pragma once

#include <QPointer>
#include <QTableView>
#include <functional>

#include "controls/DataControl.h"
#include "controls/TDBGridModel.h"
#include "database/Boxes.h"

namespace corvanel {

class TDBGridDelegate;
class ListMenu;
class LookupComboBox;

class TDBGrid : public QTableView, private DataLink {
    Q_OBJECT
  public:
    // Before: boxes outlives the grid.
    explicit TDBGrid(Boxes& boxes, QWidget* parent = nullptr);
    ~TDBGrid() override;

    // Binds to `source` (null: an empty grid). Before: source outlives the
    // grid or is unbound first.
    void setDataSource(TDataSource* source);
    TDataSource* dataSource() const { return model_->dataSource(); }
    // The columns, by field name; titles are the fields' display labels.
    void setColumns(const QStringList& fieldNames);
    const QStringList& columns() const { return model_->columns(); }
    // Shows a boolean column as a check box (see TDBGridModel).
    void setCheckBoxColumn(int column, bool on = true);

    void setReadOnly(bool on);
    bool readOnly() const { return model_->readOnly(); }

    TDBGridModel* gridModel() const { return model_; }
    // The data source's table, or null.
    TTable* table() const { return model_->table(); }

    // The grid's current column (0 when there is none).
    int selectedColumn() const { return column_; }
    void setSelectedColumn(int column);
    // The field of the current column, or null.
    TField* selectedField() const { return model_->field(column_); }

    // The cell editor, when one is open.
    bool editorOpen() const;
    // Its text ("" when none is open).
    QString editorText() const;
    // Whether it holds typed text not yet written into the field.
    bool editorModified() const { return editorModified_; }
    // The drop-down of the lookup column being edited, or null.
    LookupComboBox* lookupEditor() const;

    // What Ctrl+Delete does: on a table with rows, unless the grid is
    // read-only, asks Boxes::confirmGridDeletion() and, on "OK", deletes the
    // current row through the table's delete. Throws what the delete throws
    // (a guard's refusal); the row then stays.
    void deleteRow();

    // Brings the view up to date with the table now (the grid otherwise does
    // it on the next turn of the event loop after the table changes).
    void syncWithTable();

    // Called on a click in a data cell other than the current cell, after the
    // click has made that cell's row current; runs through the guard.
    std::function<void(int column)> OnCellClick;

    // The context menu: the window's own entries (`menu`, null for none)
    // first, then the list entries. The window keeps the menu. A right click
    // on a cell first makes that cell current, as a left click does (the
    // pending change completed), so that every entry acts on the row pointed
    // at; when the move is refused the menu does not open.
    void setPopupMenu(QMenu* menu);
    ListMenu* listMenu() const { return listMenu_; }

    // Finding a row by typing, in a read-only grid: the characters typed one
    // after the other, each within the keyboard input interval of the one
    // before (QApplication::keyboardInputInterval), make a text; the grid
    // moves to the row `find` gives for it (-1: it stays, and the system
    // beeps). Backspace takes the last character back; a pause, Escape, a
    // move by another key or a click start a new text. Empty: typing does
    // nothing in a read-only grid.
    void setTypeAhead(std::function<int(const QString& typed)> find);
    // The text typed so far ("" when none).
    const QString& typedText() const { return typed_; }
    // Called on Enter in a read-only grid (its window opens the current
    // row's card, say); runs through the guard.
    std::function<void()> OnEnterKey;

    // Custom painting of a cell: called for each cell painted, after the
    // grid has filled it with its background (the grid's colour, or the
    // selection colour for the current cell); returns true when it painted
    // the cell's content itself. `row` is a row of the table's current order:
    // read values with TField::valueAt(row).
    struct DrawCell {
        QPainter* painter;
        QRect rect;
        int row;
        int column;
        TField* field;
        bool selected;
    };
    std::function<bool(const DrawCell&)> OnDrawColumnCell;

    // The window's hint for the cells: a background colour and a tooltip
    // from the row, the column and the text the cell shows. The cell being
    // typed into takes its hint from the typed text, at each change of it,
    // before anything is written into the field. Empty: no hint.
    void setCellHint(std::function<CellHint(int row, int column, const QString& text)> hint);

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    // A new font sizes the columns again.
    void changeEvent(QEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

  private:
    friend class TDBGridDelegate;
    friend class GridLineEdit;

    // DataLink: writes the editor's typed text, if any.
    void updateData() override;

    // Runs fn through the guard, then brings the view in step with the table.
    void act(const std::function<void()>& fn);
    // Handles a key of the grid or of its editor; false when the key is not
    // the grid's (the editor then handles it).
    bool handleKey(QKeyEvent* e, bool fromEditor);
    // A key the editor lets through before it changes its text: puts the
    // table into Edit; false when the key must be dropped.
    bool editorKeyAllowed(QKeyEvent* e);
    void editorTextEdited();
    // Gives the editor the hint of its typed text.
    void refreshEditorHint();

    // Column widths from the fields' sizes and the titles; a date column
    // shows the whole date in the font's widest digits.
    void sizeColumns();
    bool canEditColumn(int column) const;
    bool untouchedNewRow() const;
    void startTyping(const QString& text);
    void openEditor(const QString* typed);
    void openLookup();
    // Closes the open editor and opens the delegate's editor on `index`,
    // which becomes the grid's editor when it is an Editor; null otherwise.
    template <class Editor>
    Editor* openEditorOn(const QModelIndex& index);
    // Writes the editor's typed text into its field (throws on refusal).
    void writeEditor();
    void closeEditor();
    void leaveCell();
    void moveDown(bool appendAtEnd, bool toFirstColumn);
    void moveUp(bool toLastColumn);
    void moveToRow(int row);
    // Makes the cell at `index` current as a click does, without opening an
    // editor; false when the row could not be left (the refusal shown).
    bool makeCurrent(const QModelIndex& index);
    void moveColumn(int delta);
    void escape();
    void syncCurrent(bool leftEditing);
    void onFocusChanged(QWidget* old, QWidget* now);
    bool ownsWidget(const QWidget* w) const;
    // A key of the typing search; false when it is not one.
    bool typeAhead(QKeyEvent* e);

    Boxes& boxes_;
    TDBGridModel* model_;
    TDBGridDelegate* delegate_;
    int column_ = 0;
    QPersistentModelIndex editorIndex_;
    QPointer<QWidget> editor_;
    bool editorModified_ = false;
    bool syncing_ = false;
    int failures_ = 0;  // refused writes of typed text
    ListMenu* listMenu_;
    std::function<int(const QString&)> typeAheadFind_;
    QString typed_;
    quint64 typedAt_ = 0;  // the timestamp of the last key typed
    QMetaObject::Connection focusConnection_;
};

}  // namespace corvanel
