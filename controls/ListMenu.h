// The list entries every grid's context menu ends with: "Copier" (the
// selected cells as tab-separated text, for pasting into a spreadsheet),
// "Exporter en CSV…" (the whole list as shown, in a file French spreadsheet
// programs open as it is) and "Imprimer la liste". A window's own popup
// entries, when the grid has any, come first, then a separator, then these.
// Ctrl+C copies too, and Ctrl+A selects every cell, while the grid has the
// focus.
//
// The entries read what the view shows, through its model: the column titles
// of the horizontal header (shown or not), and for each cell its text in
// Qt::EditRole (the whole text of a memo, "Vrai"/"Faux" for a check box;
// what the cell shows otherwise). In the CSV file:
//   - cells are separated by ';', lines end with CR LF, the text is UTF-8
//     with a byte-order mark, cells are quoted as database/cursor/CsvText.h says;
//   - a cell whose model answers kNumberRole with a number is written in the
//     general number format with a decimal comma, whatever the locale;
//   - dates and every other cell as shown.
// The titles come first. Hidden columns are left out, and so are rows whose
// every cell is empty (the blank row after the overview's last bus, a new
// row nothing was typed into yet).
#pragma once

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "controls/PrintedDocument.h"
#include "database/Boxes.h"

class QAction;
class QMenu;
class QTableView;

namespace corvanel {

// The role in which a list model gives a cell's number (a double), for the
// CSV file's decimal comma; no value for a cell that is not a number.
inline constexpr int kNumberRole = Qt::UserRole + 0x4E;

// Lists longer than this are not printed (the message box says why and
// points to the CSV export); selections longer than kMaxCopiedRows are not
// copied.
inline constexpr int kMaxPrintedRows = 5000;
inline constexpr int kMaxCopiedRows = 100000;

class ListMenu : public QObject {
    Q_OBJECT
  public:
    // Before: boxes outlives the menu. After: the view's context menu policy
    // is custom and its requests show the menu; the menu is a child of the
    // view.
    ListMenu(QTableView* view, Boxes& boxes);

    // The window's own entries, shown first (null: none). The menu stays the
    // window's: each time it is shown, a separator and the list entries are
    // put at its end again, after whatever the window added.
    void setOwnEntries(QMenu* menu);
    QMenu* ownEntries() const;
    // The menu the context menu requests show: the window's, or the list's own.
    QMenu* menu() const;

    QAction* copyAction() const { return copy_; }
    QAction* exportAction() const { return export_; }
    QAction* printAction() const { return print_; }

    // The row the context menu was last asked for on: the row under the
    // pointer, else the view's current row; -1 when there is none.
    int contextRow() const { return contextRow_; }
    // Shows the menu as a request at `pos` (viewport coordinates) does.
    void popup(const QPoint& pos);

    // The list's title, for the print and the file name: the view's
    // accessible name, else its window's title.
    QString title() const;
    // The titles of the columns shown.
    QStringList titles() const;
    // The rows as the CSV file holds them (`forCsv`: numbers with a decimal
    // comma) or as the print shows them.
    std::vector<QStringList> rows(bool forCsv) const;

    // The selected cells (the rectangle the selection spans; the current
    // cell when nothing is selected), one line per row, cells separated by
    // tabs; "" when the view has no cell.
    QString selectedText() const;
    // "Copier": the selected text to the clipboard. A selection of more than
    // kMaxCopiedRows rows is refused in the message box.
    void copySelection();
    // Selects every cell.
    void selectAll();

    // Writes the list to `path` as a whole or not at all (a file already
    // there is replaced only once the new one is complete). False, with the
    // reason in `error`, when it cannot be written.
    bool writeCsv(const QString& path, QString* error = nullptr) const;
    // "Exporter en CSV…": asks where (a save dialog proposing the title as
    // the file name), writes, and says in the message box when it failed.
    void exportCsv();

    // The printed list: the title, the day, the number of rows, the table.
    PrintedDocument document(const QDate& today) const;
    // "Imprimer la liste": the print preview, from which the user prints or
    // saves a PDF. A list of more than kMaxPrintedRows rows is refused in the
    // message box.
    void print();

  private:
    void run(void (ListMenu::*action)());
    int shownRowCount() const;
    // Calls fn with the cells of each row that goes out (see above), until
    // it answers false.
    void forEachRow(bool forCsv, const std::function<bool(const QStringList&)>& fn) const;
    QString cellText(int row, int column, bool forCsv) const;
    std::vector<int> shownColumns() const;

    QTableView* view_;
    Boxes& boxes_;
    QPointer<QMenu> own_;
    QMenu* list_;  // the menu of a view without entries of its own
    QAction* separator_;
    QAction* copy_;
    QAction* export_;
    QAction* print_;
    QAction* selectAll_;
    int contextRow_ = -1;
};

}  // namespace corvanel
