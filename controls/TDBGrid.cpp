#include "controls/TDBGrid.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "controls/ListMenu.h"
#include "controls/LookupComboBox.h"
#include "controls/TDBGridDelegate.h"
#include "ui/Guard.h"

namespace corvanel {

namespace {

bool isEditing(const TTable* t) {
    return t && t->isEditing();
}

// A column's width in characters, from its field.
int columnChars(const TField* f) {
    if (!f) return 12;
    switch (f->type()) {
        case FieldType::String:
            return std::clamp(f->size(), 4, 32);
        case FieldType::Date:
            return 10;
        case FieldType::Boolean:
            return 5;
        case FieldType::Memo:
            return 7;
        default:
            return 10;
    }
}

// The width of the widest date the short format can show: a day and a month
// of two digits, every digit as wide as the font's widest.
int widestDate(const QFontMetrics& metrics, const Conversions& conversions) {
    const QString sample = conversions.formatDate(QDate(2000, 12, 28));
    int widestDigit = 0;
    for (char d = '0'; d <= '9'; ++d)
        widestDigit = std::max(widestDigit, metrics.horizontalAdvance(QChar(d)));
    int width = metrics.horizontalAdvance(sample);
    for (QChar ch : sample)
        if (ch.isDigit()) width += widestDigit - metrics.horizontalAdvance(ch);
    return width;
}

}  // namespace

TDBGrid::TDBGrid(Boxes& boxes, QWidget* parent) : QTableView(parent), boxes_(boxes) {
    model_ = new TDBGridModel(boxes_, this);
    setModel(model_);
    delegate_ = new TDBGridDelegate(this);
    setItemDelegate(delegate_);
    // Editors open on the grid's own rules only.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(true);
    setSortingEnabled(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // Clicking a column title does nothing.
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    // The left margin shows the current row's indicator; rows have one
    // height, so that a table of millions of rows costs nothing to lay out.
    verticalHeader()->setSectionsClickable(false);
    verticalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("\u25B6")) + 10);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    connect(model_, &TDBGridModel::synced, this, &TDBGrid::syncCurrent);
    // The editor must not lose the focus to the next control when a reset
    // of the rows takes it away.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (editor_ && editor_->hasFocus()) setFocus(Qt::OtherFocusReason);
    });
    focusConnection_ = connect(qApp, &QApplication::focusChanged, this, &TDBGrid::onFocusChanged);
    listMenu_ = new ListMenu(this, boxes_);
}

void TDBGrid::setPopupMenu(QMenu* menu) {
    listMenu_->setOwnEntries(menu);
}

void TDBGrid::setTypeAhead(std::function<int(const QString&)> find) {
    typeAheadFind_ = std::move(find);
    typed_.clear();
}

bool TDBGrid::typeAhead(QKeyEvent* e) {
    if (!readOnly() || !typeAheadFind_) return false;
    const bool back = e->key() == Qt::Key_Backspace && e->modifiers() == Qt::NoModifier;
    const QString text = e->text();
    if (!back && (text.isEmpty() || !isModifyingKey(e, false) || !text.at(0).isPrint()))
        return false;
    const quint64 now = e->timestamp();
    const quint64 interval = quint64(std::max(0, QApplication::keyboardInputInterval()));
    if (now < typedAt_ || now - typedAt_ > interval) typed_.clear();
    typedAt_ = now;
    if (back) {
        if (typed_.isEmpty()) return true;
        typed_.chop(1);
        if (typed_.isEmpty()) return true;
    } else {
        typed_ += text;
    }
    act([this] {
        const int row = typeAheadFind_(typed_);
        if (row < 0) {
            QApplication::beep();
            return;
        }
        moveToRow(row);
    });
    return true;
}

TDBGrid::~TDBGrid() {
    // The widget's own destruction moves the focus and deletes the model:
    // nothing may reach this grid's handlers any more.
    disconnect(focusConnection_);
    model_->disconnect(this);
    if (TDataSource* source = dataSource()) source->removeLink(this);
}

void TDBGrid::setDataSource(TDataSource* source) {
    if (TDataSource* old = dataSource()) old->removeLink(this);
    closeEditor();
    model_->setDataSource(source);
    if (source) source->addLink(this);
    sizeColumns();
}

void TDBGrid::setColumns(const QStringList& fieldNames) {
    closeEditor();
    model_->setColumns(fieldNames);
    sizeColumns();
    column_ = 0;
    syncWithTable();
}

void TDBGrid::sizeColumns() {
    const QFontMetrics metrics = fontMetrics();
    const int chars = metrics.averageCharWidth();
    // Numbers and dates are mostly digits, wider than the average character
    // in many fonts: a whole date or a ten-digit number shows unclipped.
    const int digits = std::max(chars, metrics.horizontalAdvance(QLatin1Char('0')));
    for (int c = 0; c < model_->columnCount(); ++c) {
        const TField* f = model_->field(c);
        const QString title = model_->headerData(c, Qt::Horizontal).toString();
        const bool digitsMostly = f && f->type() != FieldType::String &&
                                  f->type() != FieldType::Memo && f->type() != FieldType::Boolean;
        int width = std::max(columnChars(f) * (digitsMostly ? digits : chars),
                             metrics.horizontalAdvance(title));
        if (f && f->type() == FieldType::Date)
            width = std::max(width, widestDate(metrics, f->dataSet().conversions()));
        // The cell's margins, and the frame of the edit box that opens in it.
        horizontalHeader()->resizeSection(c, width + 16);
    }
}

void TDBGrid::changeEvent(QEvent* e) {
    QTableView::changeEvent(e);
    if (e->type() == QEvent::FontChange) sizeColumns();
}

void TDBGrid::setCheckBoxColumn(int column, bool on) {
    model_->setCheckBoxColumn(column, on);
}

void TDBGrid::setReadOnly(bool on) {
    if (on) closeEditor();
    model_->setReadOnly(on);
}

void TDBGrid::setSelectedColumn(int column) {
    act([&] { moveColumn(column - column_); });
}

bool TDBGrid::editorOpen() const {
    return editor_ && editorIndex_.isValid() && indexWidget(editorIndex_) == editor_;
}

QString TDBGrid::editorText() const {
    if (!editorOpen()) return {};
    if (auto* line = qobject_cast<QLineEdit*>(editor_)) return line->text();
    if (auto* box = qobject_cast<LookupComboBox*>(editor_)) return box->displayText();
    return {};
}

LookupComboBox* TDBGrid::lookupEditor() const {
    return editorOpen() ? qobject_cast<LookupComboBox*>(editor_) : nullptr;
}

// ---- Keeping the view and the table in step ----------------------------------

void TDBGrid::syncWithTable() {
    model_->sync();
}

void TDBGrid::syncCurrent(bool leftEditing) {
    if (syncing_) return;
    QScopedValueRollback<bool> rollback(syncing_, true);
    TTable* t = table();
    const int row = t && t->active() ? t->currentRow() : -1;
    const int cols = model_->columnCount();
    column_ = std::clamp(column_, 0, std::max(0, cols - 1));
    if (editor_) {
        // A post or a cancel ends the editing of the row; another row, or a
        // reset of the rows, ends the editor.
        if (!editorOpen() || leftEditing || editorIndex_.row() != row ||
            editorIndex_.column() != column_)
            closeEditor();
    }
    if (row < 0 || row >= model_->rowCount() || cols == 0) {
        if (currentIndex().isValid()) selectionModel()->clearCurrentIndex();
        return;
    }
    const QModelIndex index = model_->index(row, column_);
    if (currentIndex() != index) {
        setCurrentIndex(index);
        scrollTo(index);
    }
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (syncing_ || !current.isValid()) return;
    // The view's current cell was moved by other means than the grid's keys
    // and clicks (code, accessibility): the table follows.
    const int row = current.row(), column = current.column();
    QTimer::singleShot(0, this, [this, row, column] {
        act([&] {
            TTable* t = table();
            if (!t || !t->active()) return;
            if (row != t->currentRow()) moveToRow(row);
            if (column != column_) moveColumn(column - column_);
        });
    });
}

void TDBGrid::act(const std::function<void()>& fn) {
    const bool editorHadFocus = editor_ && editor_->hasFocus();
    if (editorHadFocus) setFocus(Qt::OtherFocusReason);
    guard(boxes_, fn);
    syncWithTable();
    if (editorHadFocus && editorOpen() && hasFocus()) editor_->setFocus(Qt::OtherFocusReason);
}

// ---- Editing -----------------------------------------------------------------

bool TDBGrid::canEditColumn(int column) const {
    TTable* t = table();
    return !readOnly() && t && t->active() && model_->columnEditable(column);
}

bool TDBGrid::untouchedNewRow() const {
    TTable* t = table();
    return t && t->state() == DataSetState::Insert && !t->modified() &&
           !(editorOpen() && editorModified_);
}

template <class Editor>
Editor* TDBGrid::openEditorOn(const QModelIndex& index) {
    closeEditor();
    openPersistentEditor(index);
    auto* editor = qobject_cast<Editor*>(indexWidget(index));
    if (!editor) return nullptr;
    editor_ = editor;
    editorIndex_ = index;
    return editor;
}

void TDBGrid::startTyping(const QString& text) {
    if (!canEditColumn(column_)) return;
    if (model_->isLookupColumn(column_)) {
        openLookup();
        return;
    }
    if (!acceptsText(model_->field(column_), text)) return;
    openEditor(&text);
}

void TDBGrid::openEditor(const QString* typed) {
    if (!canEditColumn(column_)) return;
    if (model_->isLookupColumn(column_)) {
        openLookup();
        return;
    }
    TTable* t = table();
    if (typed) {
        // Typing puts the table into Edit first (a new row on an empty table).
        dataSource()->edit();
        if (!isEditing(t)) return;
    }
    syncWithTable();
    const int row = t->currentRow();
    const QModelIndex index = model_->index(row, column_);
    if (!index.isValid()) return;
    if (editorOpen() && editorIndex_ == index) {
        editor_->setFocus(Qt::OtherFocusReason);
        return;
    }
    auto* line = openEditorOn<QLineEdit>(index);
    if (!line) return;
    // The hint follows every change of the editor's text, typed or set.
    connect(line, &QLineEdit::textChanged, this, &TDBGrid::refreshEditorHint);
    line->setText(model_->fieldText(row, column_));
    if (typed) {
        line->setText(*typed);
        editorModified_ = true;
    } else {
        line->selectAll();
        editorModified_ = false;
    }
    line->setFocus(Qt::OtherFocusReason);
}

void TDBGrid::openLookup() {
    TTable* t = table();
    if (!canEditColumn(column_)) return;
    // The list needs a row to stand on: on an empty table, a new one.
    if (t->rowCount() == 0) {
        dataSource()->edit();
        syncWithTable();
    }
    const int row = t->currentRow();
    const QModelIndex index = model_->index(row, column_);
    if (!index.isValid()) return;
    auto* box = openEditorOn<LookupComboBox>(index);
    if (!box) return;
    editorModified_ = false;
    box->setDisplayText(model_->fieldText(row, column_));
    // The list closes after a choice or without one; the editor goes with it
    // once the choice, if any, has been written.
    connect(box, &LookupComboBox::popupHidden, this, [this, box] {
        QTimer::singleShot(0, this, [this, box] {
            if (editor_ == box && !box->view()->isVisible()) act([this] { closeEditor(); });
        });
    });
    box->setFocus(Qt::OtherFocusReason);
    box->showPopup();
}

void TDBGrid::writeEditor() {
    if (!editorOpen() || !editorModified_) return;
    auto* line = qobject_cast<QLineEdit*>(editor_);
    TField* f = model_->field(editorIndex_.column());
    if (!line || !f) return;
    try {
        if (!isEditing(table())) dataSource()->edit();
        f->setAsString(line->text());
    } catch (...) {
        ++failures_;
        throw;
    }
    editorModified_ = false;
}

void TDBGrid::closeEditor() {
    const bool hadFocus = editor_ && editor_->hasFocus();
    if (hadFocus) setFocus(Qt::OtherFocusReason);
    if (editorOpen()) closePersistentEditor(editorIndex_);
    editor_ = nullptr;
    editorIndex_ = QPersistentModelIndex();
    editorModified_ = false;
}

void TDBGrid::leaveCell() {
    writeEditor();
    closeEditor();
}

void TDBGrid::updateData() {
    writeEditor();
}

bool TDBGrid::editorKeyAllowed(QKeyEvent* e) {
    if (!isModifyingKey(e, false)) return true;
    if (!e->text().isEmpty() && !acceptsText(model_->field(editorIndex_.column()), e->text()))
        return false;
    TTable* t = table();
    if (isEditing(t)) return true;
    bool allowed = false;
    guard(boxes_, [&] {
        if (!dataSource() || readOnly()) return;
        dataSource()->edit();
        allowed = isEditing(t);
    });
    return allowed;
}

void TDBGrid::setCellHint(std::function<CellHint(int, int, const QString&)> hint) {
    model_->cellHint = std::move(hint);
    refreshEditorHint();
    viewport()->update();
}

void TDBGrid::refreshEditorHint() {
    auto* line = qobject_cast<QLineEdit*>(editor_);
    if (!line || !editorIndex_.isValid()) return;
    const CellHint hint = model_->hintFor(editorIndex_.row(), editorIndex_.column(), line->text());
    QPalette pal = line->palette();
    pal.setColor(QPalette::Base,
                 hint.background.isValid() ? hint.background : palette().color(QPalette::Base));
    line->setPalette(pal);
    line->setToolTip(hint.toolTip);
}

void TDBGrid::editorTextEdited() {
    editorModified_ = true;
    TTable* t = table();
    if (isEditing(t)) return;
    // Text changed without a key (pasted from the menu, dropped): the table
    // goes into Edit now, keeping the text.
    auto* line = qobject_cast<QLineEdit*>(editor_);
    const QString text = line ? line->text() : QString();
    const bool ok = guard(boxes_, [&] { dataSource()->edit(); });
    if (!line || !editorOpen()) return;
    if (ok && isEditing(t)) {
        line->setText(text);
        editorModified_ = true;
    } else {
        line->setText(model_->fieldText(editorIndex_.row(), editorIndex_.column()));
        editorModified_ = false;
    }
}

// ---- Moving ------------------------------------------------------------------

void TDBGrid::moveDown(bool appendAtEnd, bool toFirstColumn) {
    TTable* t = table();
    if (!t || !t->active()) return;
    leaveCell();
    if (untouchedNewRow()) {
        // Nothing written into the new row: at the end nothing happens,
        // elsewhere the row is discarded.
        if (t->currentRow() != t->rowCount() - 1) t->cancel();
        return;
    }
    t->checkBrowseMode();
    const int n = t->rowCount(), row = t->currentRow();
    if (n == 0 || row >= n - 1) {
        if (appendAtEnd && !readOnly()) {
            t->append();
            if (toFirstColumn) column_ = 0;
        }
        return;
    }
    t->moveTo(row + 1);
    if (toFirstColumn) column_ = 0;
}

void TDBGrid::moveUp(bool toLastColumn) {
    TTable* t = table();
    if (!t || !t->active()) return;
    leaveCell();
    if (untouchedNewRow()) {
        t->cancel();
        return;
    }
    t->checkBrowseMode();
    const int row = t->currentRow();
    if (row <= 0) return;
    t->moveTo(row - 1);
    if (toLastColumn) column_ = std::max(0, model_->columnCount() - 1);
}

void TDBGrid::moveToRow(int row) {
    TTable* t = table();
    if (!t || !t->active()) return;
    leaveCell();
    const int n = t->rowCount();
    if (n == 0) return;
    t->moveTo(std::clamp(row, 0, n - 1));
}

void TDBGrid::moveColumn(int delta) {
    const int cols = model_->columnCount();
    if (cols == 0) return;
    const int target = std::clamp(column_ + delta, 0, cols - 1);
    if (target == column_) return;
    leaveCell();
    column_ = target;
}

void TDBGrid::escape() {
    TTable* t = table();
    if (readOnly() || !t || !t->active()) {
        closeEditor();
        return;
    }
    if (editorOpen() && editorModified_) {
        // First step: the typed text gives way to the field's.
        if (auto* line = qobject_cast<QLineEdit*>(editor_)) {
            line->setText(model_->fieldText(editorIndex_.row(), editorIndex_.column()));
            line->selectAll();
        }
        editorModified_ = false;
        return;
    }
    closeEditor();
    t->cancel();
}

void TDBGrid::deleteRow() {
    TTable* t = table();
    if (readOnly() || !t || !t->active() || t->rowCount() == 0) return;
    if (boxes_.confirmGridDeletion() != BoxAnswer::Yes) return;
    t->deleteRecord();
    closeEditor();
}

// ---- Keys ----------------------------------------------------------------------

bool TDBGrid::handleKey(QKeyEvent* e, bool fromEditor) {
    if (!fromEditor && typeAhead(e)) return true;
    // Shift held for a capital letter is part of the typing, not a move.
    const int k = e->key();
    if (k != Qt::Key_Shift && k != Qt::Key_CapsLock && k != Qt::Key_AltGr) typed_.clear();
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;

    // The keys that move and edit, a line each: the key, the modifiers it
    // wants, where it was pressed (the grid or its cell editor), when the
    // line applies (always when null) and what it does, through act (nothing
    // when null: the key is taken and dropped). The first line that applies
    // runs; a key of the table that no line applies to is not the grid's.
    // Other keys are typing (below).
    struct Press {
        TDBGrid& g;
        TTable* t;
        int cols;
        bool forward;  // Tab without Shift
    };
    enum class Mods { Any, None, NoAlt, Ctrl, CtrlNoAlt, NoCtrlNoAlt };
    enum class From { Both, Grid, Editor };
    struct Key {
        int key;
        Mods mods;
        From from;
        bool (*when)(const Press&);
        void (*run)(const Press&);
    };
    // Tab and Backtab: the next or the previous cell, row after row; not
    // past the last cell when there is nothing to append, nor before the
    // first: the focus moves on.
    static constexpr auto tabStays = [](const Press& p) {
        TTable* t = p.t;
        TDBGrid& g = p.g;
        const bool haveRow = t && t->active() && t->rowCount() > 0;
        if (!haveRow || p.cols == 0) return false;
        const int row = t->currentRow();
        if (p.forward && g.column_ == p.cols - 1 && row == t->rowCount() - 1 &&
            (g.readOnly() || g.untouchedNewRow()))
            return false;  // nothing to append: the focus moves on
        if (!p.forward && g.column_ == 0 && row == 0 && !g.untouchedNewRow()) return false;
        return true;
    };
    static constexpr auto tab = [](const Press& p) {
        TDBGrid& g = p.g;
        if (p.forward)
            g.column_ < p.cols - 1 ? g.moveColumn(1) : g.moveDown(true, true);
        else
            g.column_ > 0 ? g.moveColumn(-1) : g.moveUp(true);
    };
    static constexpr auto page = [](const Press& p, int direction) {
        TDBGrid& g = p.g;
        const int rows =
            std::max(1, g.viewport()->height() / g.verticalHeader()->defaultSectionSize() - 1);
        if (p.t && p.t->active()) g.moveToRow(std::max(0, p.t->currentRow()) + direction * rows);
    };
    static constexpr auto firstOrLast = [](const Press& p, bool first) {
        if (!p.t || !p.t->active()) return;
        p.g.leaveCell();
        first ? p.t->first() : p.t->last();
    };
    static constexpr auto enterActs = [](const Press& p) {
        return p.g.readOnly() && bool(p.g.OnEnterKey);
    };
    static constexpr auto enterLeaves = [](const Press& p) {
        return !qobject_cast<LookupComboBox*>(p.g.editor_);
    };
    using P = const Press&;
    static const Key keys[] = {
        {Qt::Key_Delete, Mods::CtrlNoAlt, From::Both, nullptr, [](P p) { p.g.deleteRow(); }},
        {Qt::Key_Insert, Mods::None, From::Both, nullptr,
         [](P p) {
             if (p.g.readOnly() || !p.t || !p.t->active()) return;
             p.t->insert();
             p.g.closeEditor();
         }},
        {Qt::Key_Down, Mods::NoAlt, From::Both, nullptr, [](P p) { p.g.moveDown(true, false); }},
        {Qt::Key_Up, Mods::NoAlt, From::Both, nullptr, [](P p) { p.g.moveUp(false); }},
        {Qt::Key_PageDown, Mods::Any, From::Both, nullptr, [](P p) { page(p, 1); }},
        {Qt::Key_PageUp, Mods::Any, From::Both, nullptr, [](P p) { page(p, -1); }},
        {Qt::Key_Home, Mods::Ctrl, From::Both, nullptr, [](P p) { firstOrLast(p, true); }},
        {Qt::Key_End, Mods::Ctrl, From::Both, nullptr, [](P p) { firstOrLast(p, false); }},
        {Qt::Key_Home, Mods::Any, From::Grid, nullptr, [](P p) { p.g.moveColumn(-p.cols); }},
        {Qt::Key_End, Mods::Any, From::Grid, nullptr, [](P p) { p.g.moveColumn(p.cols); }},
        {Qt::Key_Left, Mods::Any, From::Grid, nullptr, [](P p) { p.g.moveColumn(-1); }},
        {Qt::Key_Right, Mods::Any, From::Grid, nullptr, [](P p) { p.g.moveColumn(1); }},
        {Qt::Key_Tab, Mods::NoCtrlNoAlt, From::Both, tabStays, tab},
        {Qt::Key_Backtab, Mods::NoCtrlNoAlt, From::Both, tabStays, tab},
        {Qt::Key_Return, Mods::Any, From::Grid, enterActs, [](P p) { p.g.OnEnterKey(); }},
        {Qt::Key_Return, Mods::Any, From::Editor, enterLeaves, [](P p) { p.g.leaveCell(); }},
        {Qt::Key_Return, Mods::Any, From::Grid, nullptr, [](P p) { p.g.openEditor(nullptr); }},
        {Qt::Key_Enter, Mods::Any, From::Grid, enterActs, [](P p) { p.g.OnEnterKey(); }},
        {Qt::Key_Enter, Mods::Any, From::Editor, enterLeaves, [](P p) { p.g.leaveCell(); }},
        {Qt::Key_Enter, Mods::Any, From::Grid, nullptr, [](P p) { p.g.openEditor(nullptr); }},
        {Qt::Key_F2, Mods::Any, From::Grid, nullptr, [](P p) { p.g.openEditor(nullptr); }},
        {Qt::Key_F2, Mods::Any, From::Editor, nullptr, nullptr},
        {Qt::Key_Escape, Mods::Any, From::Both, nullptr, [](P p) { p.g.escape(); }},
    };
    auto modsMatch = [&](Mods m) {
        switch (m) {
            case Mods::Any:
                return true;
            case Mods::None:
                return mods == Qt::NoModifier;
            case Mods::NoAlt:
                return !alt;
            case Mods::Ctrl:
                return ctrl;
            case Mods::CtrlNoAlt:
                return ctrl && !alt;
            case Mods::NoCtrlNoAlt:
                return !ctrl && !alt;
        }
        return false;
    };
    const Press press{*this, table(), model_->columnCount(),
                      k == Qt::Key_Tab && !(mods & Qt::ShiftModifier)};
    bool gridKey = false;
    for (const Key& line : keys) {
        if (line.key != k) continue;
        gridKey = true;
        if (!modsMatch(line.mods)) continue;
        if (line.from != From::Both && (line.from == From::Editor) != fromEditor) continue;
        if (line.when && !line.when(press)) continue;
        if (line.run) act([&] { line.run(press); });
        return true;
    }
    if (gridKey) return false;
    if (fromEditor) return false;
    const QString text = e->text();
    if (editorOpen() && !text.isEmpty()) {
        // Text sent to the grid while its editor is open belongs to the editor.
        QApplication::sendEvent(editor_, e);
        return true;
    }
    if (!text.isEmpty() && isModifyingKey(e, false) && e->key() != Qt::Key_Backspace &&
        e->key() != Qt::Key_Delete) {
        act([this, text] { startTyping(text); });
        return true;
    }
    return false;
}

void TDBGrid::keyPressEvent(QKeyEvent* e) {
    if (handleKey(e, false)) {
        e->accept();
        return;
    }
    switch (e->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // The view's own moves would bypass the table.
            e->ignore();
            return;
        default:
            QTableView::keyPressEvent(e);
    }
}

// ---- Mouse -----------------------------------------------------------------------

void TDBGrid::mousePressEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() != Qt::LeftButton) return;
    typed_.clear();
    syncWithTable();
    const QModelIndex index = indexAt(e->position().toPoint());
    if (!index.isValid()) return;
    if ((e->modifiers() & Qt::ShiftModifier) && currentIndex().isValid()) {
        // The cells from the current one to the one clicked are selected;
        // the current row stays.
        const QModelIndex from = currentIndex();
        selectionModel()->select(
            QItemSelection(model_->index(std::min(from.row(), index.row()),
                                         std::min(from.column(), index.column())),
                           model_->index(std::max(from.row(), index.row()),
                                         std::max(from.column(), index.column()))),
            QItemSelectionModel::ClearAndSelect);
        return;
    }
    bool cellClick = false;
    act([&] {
        TTable* t = table();
        if (!t || !t->active()) return;
        const bool sameRow = index.row() == t->currentRow();
        if (sameRow && index.column() == column_) {
            // A click on the current cell opens its editor.
            if (!editorOpen()) openEditor(nullptr);
            return;
        }
        leaveCell();
        if (!sameRow) t->moveTo(index.row());
        column_ = index.column();
        cellClick = true;
    });
    if (cellClick && OnCellClick) {
        const int column = column_;
        act([&] { OnCellClick(column); });
    }
}

bool TDBGrid::makeCurrent(const QModelIndex& index) {
    typed_.clear();
    syncWithTable();
    TTable* t = table();
    if (!t || !t->active()) return true;
    act([&] {
        if (index.row() == t->currentRow() && index.column() == column_) return;
        leaveCell();
        if (index.row() != t->currentRow()) t->moveTo(index.row());
        column_ = index.column();
    });
    return t->currentRow() == index.row();
}

bool TDBGrid::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ContextMenu) {
        auto* c = static_cast<QContextMenuEvent*>(e);
        const QModelIndex index = indexAt(c->pos());
        if (c->reason() == QContextMenuEvent::Mouse && index.isValid() && !makeCurrent(index)) {
            e->accept();
            return true;
        }
    }
    return QTableView::viewportEvent(e);
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    mousePressEvent(e);
    const QModelIndex index = indexAt(e->position().toPoint());
    if (index.isValid() && e->button() == Qt::LeftButton) emit doubleClicked(index);
}

void TDBGrid::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
}

void TDBGrid::mouseMoveEvent(QMouseEvent* e) {
    // Dragging does not select other cells.
    if (e->buttons() != Qt::NoButton) {
        e->accept();
        return;
    }
    QTableView::mouseMoveEvent(e);
}

// ---- Focus ---------------------------------------------------------------------

bool TDBGrid::ownsWidget(const QWidget* w) const {
    return w == this || isAncestorOf(w);
}

void TDBGrid::onFocusChanged(QWidget* old, QWidget* now) {
    if (!old || !ownsWidget(old) || !now || ownsWidget(now)) return;
    // A box or a drop-down list taking the focus is not leaving the grid.
    if (now->window() != window()) return;
    TTable* t = table();
    if (readOnly() || !t || !t->active()) return;
    try {
        if (untouchedNewRow()) {
            closeEditor();
            t->cancel();
        } else {
            leaveCell();
        }
    } catch (...) {
        const int failures = failures_;
        reportLater(
            this, boxes_, std::current_exception(),
            [this, failures] { return failures_ == failures && editorModified_; },
            [this] {
                if (editorOpen()) editor_->setFocus(Qt::OtherFocusReason);
            });
    }
    syncWithTable();
}

}  // namespace corvanel
