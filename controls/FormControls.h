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
#include <initializer_list>
#include <utility>

#include "controls/TDBEdit.h"
#include "controls/TDBGrid.h"
#include "controls/TDBLookupComboBox.h"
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
// "Supprimer1", shown by a right click (or the menu key) on `grid`. Returns
// the entry; the caller connects its triggered() signal.
// After: grid's context menu policy is custom; the menu is a child of owner.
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

// Binds each data edit to its field (by name) of `source`.
void bindDBEdits(TDataSource* source, std::initializer_list<std::pair<TDBEdit*, cat::Field>> edits);

// Tab goes from each widget to the next, in the order given.
void setTabChain(std::initializer_list<QWidget*> widgets);

}  // namespace corvanel
