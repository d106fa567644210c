/*
 * Builds a table view's context menu and shortcuts, and carries out the three list entries by
 * reading the view's model: copying the selected cells, writing the shown rows to a CSV file, and
 * building a printable document. The constructor creates the actions and connects each one to run,
 * which calls the chosen member inside guard with boxes_. popup puts the list entries at the end
 * of the window's own menu when one is set, then enables them according to what the view shows.
 * All three entries read cells through cellText. Export and print share forEachRow, which skips
 * rows whose every cell is empty.
 */
#include "controls/ListMenu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTableView>
#include <algorithm>

#include "database/cursor/Conversions.h"
#include "database/cursor/CsvText.h"
#include "ui/Guard.h"

namespace corvanel {

namespace {

// Numbers in the CSV file: the general number format with a decimal comma.
QString csvNumber(double v) {
    // The Conversions object is built once, on the first call, and then reused; its fixed locale
    // gives the decimal comma whatever the system locale is.
    static const Conversions french(QLocale(QLocale::French, QLocale::Belgium));
    return french.formatNumber(v);
}

QString grouped(int n) {
    // Groups thousands the French way, for the row counts in the refusal messages and in the
    // printed "Lignes" field.
    return QLocale(QLocale::French, QLocale::Belgium).toString(n);
}

// Why a file could not be written, in French.
QString writeFailure(const QFileDevice& file) {
    // Open and permission errors share one message, and resource and write errors share another;
    // any other value, including no error, gets the generic one.
    switch (file.error()) {
        case QFileDevice::OpenError:
        case QFileDevice::PermissionsError:
            return QStringLiteral("le dossier n'existe pas ou n'accepte pas l'écriture");
        case QFileDevice::ResourceError:
        case QFileDevice::WriteError:
            return QStringLiteral("l'écriture a échoué (disque plein ?)");
        default:
            return QStringLiteral("l'écriture a échoué");
    }
}

// Shows a busy cursor while it lives.
struct BusyCursor {
    // The destructor restores the cursor when the scope ends, even when the work inside it throws.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

// The menu and the actions have the view or this object as parent, and this object is a child of
// the view, so all of them are deleted with the view.
ListMenu::ListMenu(QTableView* view, Boxes& boxes) : QObject(view), view_(view), boxes_(boxes) {
    list_ = new QMenu(view);
    list_->setObjectName(QStringLiteral("ListMenu"));
    separator_ = new QAction(this);
    separator_->setSeparator(true);
    copy_ = new QAction(QStringLiteral("Copier"), this);
    copy_->setObjectName(QStringLiteral("Copier1"));
    copy_->setShortcut(QKeySequence::Copy);
    copy_->setShortcutContext(Qt::WidgetShortcut);
    export_ = new QAction(QStringLiteral("Exporter en CSV…"), this);
    export_->setObjectName(QStringLiteral("ExporterCSV1"));
    print_ = new QAction(QStringLiteral("Imprimer la liste"), this);
    print_->setObjectName(QStringLiteral("Imprimerliste1"));
    selectAll_ = new QAction(QStringLiteral("Tout sélectionner"), this);
    selectAll_->setShortcut(QKeySequence::SelectAll);
    selectAll_->setShortcutContext(Qt::WidgetShortcut);
    // The separator and select-all are never added to list_.
    list_->addActions({copy_, export_, print_});
    // The shortcuts work while the view itself has the focus (not a cell
    // editor inside it, which copies its own text).
    view_->addActions({copy_, selectAll_});

    // Each entry calls its member through run, so each runs inside guard with boxes_.
    connect(copy_, &QAction::triggered, this, [this] { run(&ListMenu::copySelection); });
    connect(export_, &QAction::triggered, this, [this] { run(&ListMenu::exportCsv); });
    connect(print_, &QAction::triggered, this, [this] { run(&ListMenu::print); });
    connect(selectAll_, &QAction::triggered, this, [this] { run(&ListMenu::selectAll); });
    // With the custom policy the view emits customContextMenuRequested, with a position in
    // viewport coordinates, instead of showing a default menu.
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, &ListMenu::popup);
}

// Takes a pointer to a member with no arguments, so all four entries share one wrapper.
void ListMenu::run(void (ListMenu::*action)()) {
    guard(boxes_, [this, action] { (this->*action)(); });
}

void ListMenu::setOwnEntries(QMenu* menu) {
    own_ = menu;
}

QMenu* ListMenu::ownEntries() const {
    return own_.data();
}

QMenu* ListMenu::menu() const {
    // own_ is a QPointer: once the window's menu is deleted it reads as null, and the list's own
    // menu is used again.
    return own_ ? own_.data() : list_;
}

void ListMenu::popup(const QPoint& pos) {
    const QModelIndex at = view_->indexAt(pos);
    // A click below the last row gives an invalid index, so the current row is used instead, which
    // can itself be -1.
    contextRow_ = at.isValid() ? at.row() : view_->currentIndex().row();
    QMenu* m = menu();
    if (own_) {
        // Removing the entries first keeps them from being added twice when the same menu is shown
        // again. The separator is added only when the window left entries before it.
        for (QAction* a : {separator_, copy_, export_, print_}) m->removeAction(a);
        if (!m->actions().isEmpty()) m->addAction(separator_);
        m->addActions({copy_, export_, print_});
    }
    // Copy also needs a row. Export and print work on an empty list, giving only the titles or the
    // empty-table text.
    const bool haveColumns = !shownColumns().empty();
    copy_->setEnabled(haveColumns && shownRowCount() > 0);
    export_->setEnabled(haveColumns);
    print_->setEnabled(haveColumns);
    m->popup(view_->viewport()->mapToGlobal(pos));
}

// ---- What the list shows ---------------------------------------------------------

int ListMenu::shownRowCount() const {
    return view_->model() ? view_->model()->rowCount() : 0;
}

std::vector<int> ListMenu::shownColumns() const {
    std::vector<int> columns;
    const QAbstractItemModel* m = view_->model();
    if (!m) return columns;
    // Logical indexes in model order; a hidden column is left out.
    for (int c = 0; c < m->columnCount(); ++c)
        if (!view_->isColumnHidden(c)) columns.push_back(c);
    return columns;
}

QString ListMenu::title() const {
    const QString name = view_->accessibleName().trimmed();
    // A blank or whitespace-only accessible name falls back to the window title.
    return name.isEmpty() ? view_->window()->windowTitle() : name;
}

QStringList ListMenu::titles() const {
    QStringList out;
    for (int c : shownColumns())
        out << view_->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return out;
}

QString ListMenu::cellText(int row, int column, bool forCsv) const {
    const QAbstractItemModel* m = view_->model();
    const QModelIndex index = m->index(row, column);
    if (forCsv) {
        // Only the CSV uses the number role; a cell that gives no number, and every cell in copy
        // or print, uses its EditRole text.
        const QVariant number = m->data(index, kNumberRole);
        if (number.isValid()) return csvNumber(number.toDouble());
    }
    return m->data(index, Qt::EditRole).toString();
}

void ListMenu::forEachRow(bool forCsv, const std::function<bool(const QStringList&)>& fn) const {
    const std::vector<int> columns = shownColumns();
    const int n = shownRowCount();
    for (int r = 0; r < n; ++r) {
        QStringList cells;
        bool empty = true;
        for (int c : columns) {
            cells << cellText(r, c, forCsv);
            // empty stays true only when every cell is empty. With no shown columns every row
            // counts as empty, so no rows go out.
            empty = empty && cells.back().isEmpty();
        }
        // When fn answers false the loop stops, so writeCsv stops at its first failed line.
        if (!empty && !fn(cells)) return;
    }
}

std::vector<QStringList> ListMenu::rows(bool forCsv) const {
    std::vector<QStringList> out;
    forEachRow(forCsv, [&](const QStringList& cells) {
        out.push_back(cells);
        return true;
    });
    return out;
}

// ---- Copier ----------------------------------------------------------------------

QString ListMenu::selectedText() const {
    const QAbstractItemModel* m = view_->model();
    if (!m || m->rowCount() == 0 || m->columnCount() == 0) return {};
    int top = -1, bottom = -1, left = -1, right = -1;
    const QItemSelection selection =
        view_->selectionModel() ? view_->selectionModel()->selection() : QItemSelection();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid()) continue;
        // The rectangle spans every range. Ranges over rows 1–2, columns 1–2 and row 4, column 4
        // give rows 1..4 and columns 1..4, cells between them included.
        top = top < 0 ? range.top() : std::min(top, range.top());
        bottom = std::max(bottom, range.bottom());
        left = left < 0 ? range.left() : std::min(left, range.left());
        right = std::max(right, range.right());
    }
    // No valid range leaves top at -1, so the current cell is used alone.
    if (top < 0) {
        const QModelIndex current = view_->currentIndex();
        if (!current.isValid()) return {};
        top = bottom = current.row();
        left = right = current.column();
    }
    QString text;
    for (int r = top; r <= bottom; ++r) {
        QStringList cells;
        for (int c = left; c <= right; ++c)
            if (!view_->isColumnHidden(c)) cells << cellText(r, c, false);
        text += tsvLine(cells);
    }
    return text;
}

void ListMenu::copySelection() {
    const QItemSelection selection =
        view_->selectionModel() ? view_->selectionModel()->selection() : QItemSelection();
    int rows = 0;
    // The count is the height of the tallest single range.
    for (const QItemSelectionRange& range : selection) rows = std::max(rows, range.height());
    if (rows > kMaxCopiedRows) {
        boxes_.message(QStringLiteral("La sélection compte %1 lignes : c'est trop pour le "
                                      "presse-papiers (%2 au plus). Exportez plutôt la liste en "
                                      "CSV.")
                           .arg(grouped(rows), grouped(kMaxCopiedRows)));
        return;
    }
    // The busy cursor covers both building the text and handing it to the clipboard.
    BusyCursor busy;
    QApplication::clipboard()->setText(selectedText());
}

void ListMenu::selectAll() {
    const QAbstractItemModel* m = view_->model();
    if (!m || m->rowCount() == 0 || m->columnCount() == 0 || !view_->selectionModel()) return;
    // One range covers every cell, hidden columns included. Select adds it to the present
    // selection.
    view_->selectionModel()->select(
        QItemSelection(m->index(0, 0), m->index(m->rowCount() - 1, m->columnCount() - 1)),
        QItemSelectionModel::Select);
}

// ---- Exporter en CSV -------------------------------------------------------------

bool ListMenu::writeCsv(const QString& path, QString* error) const {
    // QSaveFile writes aside and replaces path only on commit, so a failure leaves any existing
    // file untouched.
    QSaveFile file(path);
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("Impossible d'écrire le fichier « %1 » : %2.")
                         .arg(QDir::toNativeSeparators(path), why);
        return false;
    };
    if (!file.open(QIODevice::WriteOnly)) return fail(writeFailure(file));
    CsvWriter csv(file, QLatin1Char(';'));
    csv.writeLine(titles());
    forEachRow(true, [&](const QStringList& cells) { return csv.writeLine(cells); });
    if (!csv.ok()) {
        // The reason is read before cancelWriting, so it describes the write that failed.
        const QString why = writeFailure(file);
        file.cancelWriting();
        return fail(why);
    }
    // commit can fail even after every line was written.
    if (!file.commit()) return fail(writeFailure(file));
    return true;
}

void ListMenu::exportCsv() {
    QString name = title();
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    // Characters that are not allowed in file names become underscores, e.g. "Lignes 3/4" is
    // proposed as "Lignes 3_4.csv".
    for (QChar& c : name)
        if (forbidden.contains(c)) c = u'_';
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when there is no documents folder, or it does not exist.
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    QFileDialog dialog(view_->window(), QStringLiteral("Exporter en CSV"),
                       QDir(folder).filePath(name + QStringLiteral(".csv")),
                       QStringLiteral("Fichiers CSV (*.csv);;Tous les fichiers (*)"));
    dialog.setObjectName(QStringLiteral("ExportDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The suffix is appended when the typed name has none.
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // A cancelled dialog or an empty choice writes nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().constFirst();
    QString error;
    bool written = false;
    {
        BusyCursor busy;
        written = writeCsv(path, &error);
    }
    if (!written) boxes_.message(error);
}

// ---- Imprimer la liste -----------------------------------------------------------

PrintedDocument ListMenu::document(const QDate& today) const {
    PrintedDocument doc(title());
    // Same locale as the CSV numbers, built once.
    static const Conversions french(QLocale(QLocale::French, QLocale::Belgium));
    doc.addField(QStringLiteral("Imprimé le"), french.formatDate(today));
    // Empty rows are already dropped, so "Lignes" counts the rows printed, which can be fewer than
    // the model's rows.
    std::vector<QStringList> body = rows(false);
    doc.addField(QStringLiteral("Lignes"), grouped(int(body.size())));
    std::vector<PrintedDocument::Column> columns;
    const QAbstractItemModel* m = view_->model();
    const QStringList heads = titles();
    const std::vector<int> shown = shownColumns();
    for (size_t k = 0; k < shown.size(); ++k) {
        PrintedDocument::Column col{heads[qsizetype(k)]};
        if (m->rowCount() > 0) {
            // The first row's alignment decides the whole column; only AlignRight changes the
            // default.
            const QVariant align = m->data(m->index(0, shown[k]), Qt::TextAlignmentRole);
            if (align.isValid() && (Qt::Alignment(align.toInt()) & Qt::AlignRight))
                col.align = PrintedDocument::Align::Right;
        }
        columns.push_back(col);
    }
    doc.setTable(std::move(columns), std::move(body));
    doc.setEmptyTableText(QStringLiteral("La liste est vide."));
    return doc;
}

void ListMenu::print() {
    const int n = shownRowCount();
    // The limit counts the model's rows, including empty rows the document would drop.
    if (n > kMaxPrintedRows) {
        boxes_.message(QStringLiteral("La liste compte %1 lignes : c'est trop pour l'imprimer "
                                      "(%2 au plus). Exportez-la plutôt en CSV pour la travailler "
                                      "dans un tableur.")
                           .arg(grouped(n), grouped(kMaxPrintedRows)));
        return;
    }
    document(QDate::currentDate()).preview(view_->window());
}

}  // namespace corvanel
