// The drop-down list of a lookup field, shared by the lookup combo box and
// the lookup columns of the data grid.
//
// The box shows a text given by its owner (the lookup field's value for the
// current record). Its list shows the result field of every row its lookup
// table lets through, in that table's order, read from the cursor row by row
// as the list scrolls (never copied). Opening the list first moves the lookup
// table to the row of the present key, or to its first row when no row has
// it (TField::prepareLookupList), and selects that row. A lookup whose result
// is several fields (a postal code and its locality) lists them side by side,
// one column each; the box's items are the first field's values, and the
// keys go from row to row as in a one-column list (Home, End, type-ahead on
// the first field). The open list is as wide as its widest item (each column
// as wide as its widest value). Choosing a row writes its key into the key
// field, putting the table into Edit first (TField::chooseLookupRow). Every
// step runs through the guard.
//
// The mouse: a click on the text (press and release) opens the list and it
// stays open; a click on the arrow opens it as any combo box does. The text
// shown never follows the list's selection: it is the owner's alone.
#pragma once

#include <QComboBox>
#include <memory>

#include "database/Boxes.h"
#include "database/cursor/TDataSource.h"
#include "database/cursor/TField.h"

namespace corvanel {

class TDBGridModel;

class LookupComboBox : public QComboBox {
    Q_OBJECT
  public:
    // Before: boxes outlives the box.
    explicit LookupComboBox(Boxes& boxes, QWidget* parent = nullptr);
    ~LookupComboBox() override;

    // The lookup field whose list to offer (null: an empty list). Before:
    // field, when given, is a lookup field whose lookup table outlives the
    // box or the field is replaced first.
    void setLookupField(TField* field);
    TField* lookupField() const { return field_; }

    // The text shown in the box.
    void setDisplayText(const QString& text);
    QString displayText() const;

    // Whether the list may be opened and a row chosen.
    void setAllowChoice(bool on) { allowChoice_ = on; }
    bool allowChoice() const { return allowChoice_; }

    // Writes the key of row `row` of the lookup table's current order, as
    // the list does when the user picks that row. Throws what
    // TField::chooseLookupRow throws. After: chosen() was emitted.
    void choose(int row);

    // Opens the list (see above); nothing when choices are not allowed.
    void showPopup() override;
    void hidePopup() override;

  signals:
    // A row was chosen and its key written.
    void chosen();
    // The list was closed, with or without a choice.
    void popupHidden();
    // The lookup table was opened or closed, or its rows changed: the
    // lookup field's value may have changed with them.
    void lookupTableChanged();

  protected:
    Boxes& boxes() const { return boxes_; }
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void onActivated(int row);
    // The list as a table of one column per result field.
    void showListAsTable();
    void sizeListColumns();
    // Moves the choice one row (+1 down, -1 up) from the present key's row.
    void step(int delta);
    // The width of the widest item of a column of the list.
    int widestItem(int column, const QFontMetrics& metrics) const;
    // The width of the open one-column list: its widest item, the box's
    // width at least, the screen's at most.
    int listWidth() const;

    Boxes& boxes_;
    TField* field_ = nullptr;
    std::unique_ptr<TDataSource> listSource_;
    TDBGridModel* listModel_ = nullptr;
    QString text_;
    bool allowChoice_ = true;
    bool settingIndex_ = false;
    bool choosing_ = false;  // the list is open, or has just closed
};

}  // namespace corvanel
