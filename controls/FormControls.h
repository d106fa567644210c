// Small builders shared by every window: buttons, labels beside the
// control they name, grids and data edits, the usual list and card layouts,
// the tab order, the popup menu with its one "Supprimer" entry, and the
// list windows' delete command.
#pragma once

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "controls/PrintedDocument.h"
#include "controls/TDBCheckBox.h"
#include "controls/TDBDateTimePicker.h"
#include "controls/TDBEdit.h"
#include "controls/TDBGrid.h"
#include "controls/TDBLookupComboBox.h"
#include "controls/TDBMemo.h"
#include "database/Boxes.h"
#include "ui/Guard.h"

namespace corvanel {

// Whether a mouse click on a button moves the focus to it.
enum class ClickFocus {
    Take,  // the usual way: the control left writes what was typed into it
    // The focus stays where it was: a grid keeps a new row the user has not
    // typed into yet (leaving the grid would drop it), so that "&Supprimer"
    // drops that row rather than the stored row under it, and "&Ok" posts
    // it. The handlers have the typed text written through the data source.
    Keep
};

// A push button named `name` with `text` (mnemonic included); its accessible
// name is the text without the mnemonic mark. It is never a default button.
// Tab reaches it in either case.
QPushButton* makeButton(QWidget* parent, const QString& name, const QString& text,
                        ClickFocus focus = ClickFocus::Take);

// A label showing `text` exactly, naming `buddy` for screen readers: the
// buddy's accessible name becomes the text, trimmed.
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, QWidget* buddy);

// A popup menu named "PopupMenu1" holding one entry "Supprimer" named
// "Supprimer1", the grid's own entries of its context menu (a right click or
// the menu key; the list entries follow them). Returns the entry; the caller
// connects its triggered() signal. After: the menu is a child of owner.
QAction* attachDeletePopup(QWidget* owner, TDBGrid* grid);

// A row of buttons below a window's grid: `left` from the left edge, then
// `right` against the right edge.
QHBoxLayout* buttonRow(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right);

// Runs `handler` of `window` through the guard (the error box on an
// exception) each time `sender` emits `signal`: a button's clicked(), a menu
// entry's triggered(). Window is a form: it has boxes().
template <class Window, class Sender, class Signal>
void connectHandler(Window* window, Sender* sender, Signal signal, void (Window::*handler)()) {
    QObject::connect(sender, signal, window, [window, handler] {
        guard(window->boxes(), [window, handler] { (window->*handler)(); });
    });
}

// The message of the list windows whose deletion was refused or failed,
// with its leading blank.
QString linkedRecordMessage();

// A list window's delete command: deletes the current row of `table`; when
// that throws (a guard's refusal, the user's No, a table without rows), the
// message box shows `refusal` instead and the row stays.
void deleteOrSay(Boxes& boxes, TTable& table, const QString& refusal);

// A data grid named "DBGrid1" with the accessible name `accessibleName`,
// bound to nothing yet.
TDBGrid* makeGrid(Boxes& boxes, QWidget* parent, const QString& accessibleName);

// The usual list layout of `window`: the grid above, taking the height left,
// and one row of buttons below, `left` from the left edge and `right` at the
// right edge.
void layOutList(QWidget* window, QWidget* grid, std::initializer_list<QWidget*> left,
                std::initializer_list<QWidget*> right);

// The usual card layout of `window`: one label and its control per row, the
// controls taking the width left, then the buttons at the bottom right.
void layOutCard(QWidget* window, std::initializer_list<std::pair<QLabel*, QWidget*>> rows,
                std::initializer_list<QWidget*> buttons);

// A data edit named `name`, bound to nothing yet.
TDBEdit* makeDBEdit(Boxes& boxes, QWidget* parent, const QString& name);

// A lookup combo box named `name`, bound to nothing yet.
TDBLookupComboBox* makeDBLookupComboBox(Boxes& boxes, QWidget* parent, const QString& name);

// A data memo named `name`, bound to nothing yet.
TDBMemo* makeDBMemo(Boxes& boxes, QWidget* parent, const QString& name);

// A data date picker named `name`, bound to nothing yet.
TDBDateTimePicker* makeDBDateTimePicker(Boxes& boxes, QWidget* parent, const QString& name);

// A data check box named `name` showing `caption`, bound to nothing yet.
TDBCheckBox* makeDBCheckBox(Boxes& boxes, QWidget* parent, const QString& name,
                            const QString& caption);

// Binds each data edit to its field (by name) of `source`.
void bindDBEdits(TDataSource* source, std::initializer_list<std::pair<TDBEdit*, cat::Field>> edits);

// A read-only table of texts (a computed list: the undelivered orders, a
// bus's history) with `columns` titled, rows selected whole, no row numbers.
void setUpTextTable(QTableWidget* table, const std::vector<PrintedDocument::Column>& columns);
// Shows `rows` in it, one text per column, aligned as the columns say, then
// sizes the columns to their contents. A right-aligned cell whose text is a
// number as people read it (grouped by blanks, a decimal comma, "€" after
// it: shownNumber) gives that number in kNumberRole (ListMenu.h), so that
// the list's CSV file holds a figure a spreadsheet adds up.
void showRows(QTableWidget* table, const std::vector<PrintedDocument::Column>& columns,
              const std::vector<QStringList>& rows);

// The number a text shows: "1 139,46 €" is 1139.46, "-3 000" is -3000;
// blanks of any kind are left out and a "€" at the end. None for any other
// text.
std::optional<double> shownNumber(const QString& text);

// Tab goes from each widget to the next, in the order given.
void setTabChain(std::initializer_list<QWidget*> widgets);

}  // namespace corvanel
