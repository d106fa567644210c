#include "controls/LookupComboBox.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <algorithm>

#include "controls/TDBGridModel.h"
#include "database/cursor/TTable.h"
#include "ui/Guard.h"

namespace corvanel {

namespace {

// The open list of a lookup whose result is several fields: a table of one
// row per entry, whose keys go from entry to entry as in a one-column list
// rather than from cell to cell: Home and End to the first and the last
// entry, type-ahead on the entry's first column (what the box shows first).
class EntryTableView : public QTableView {
  protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        const int rows = model() ? model()->rowCount(rootIndex()) : 0;
        if (rows == 0) return QTableView::moveCursor(action, modifiers);
        int row = currentIndex().row();
        switch (action) {
            case MoveHome:
                row = 0;
                break;
            case MoveEnd:
                row = rows - 1;
                break;
            case MoveLeft:
            case MoveRight:
            case MoveNext:
            case MovePrevious:
                break;  // an entry has no cells of its own
            default:
                row = QTableView::moveCursor(action, modifiers).row();
        }
        return model()->index(std::max(row, 0), 0, rootIndex());
    }
};

}  // namespace

LookupComboBox::LookupComboBox(Boxes& boxes, QWidget* parent) : QComboBox(parent), boxes_(boxes) {
    // An editable box whose text cannot be typed: the text shown is the
    // lookup field's value, which need not be one of the list's rows, and
    // screen readers read it as the box's value.
    setEditable(true);
    lineEdit()->setReadOnly(true);
    lineEdit()->installEventFilter(this);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    // The list may be long: never measure every row.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(6);
    listModel_ = new TDBGridModel(boxes_, this);
    listModel_->setReadOnly(true);
    setModel(listModel_);
    if (auto* list = qobject_cast<QListView*>(view())) list->setUniformItemSizes(true);
    connect(this, &QComboBox::activated, this, &LookupComboBox::onActivated);
    // The box changes its own text when its list changes or a row is
    // selected in it; the text shown is always the owner's.
    auto restore = [this] {
        if (lineEdit()->text() != text_) {
            lineEdit()->setText(text_);
            lineEdit()->setCursorPosition(0);
        }
    };
    connect(this, &QComboBox::currentIndexChanged, this, restore);
    connect(listModel_, &QAbstractItemModel::modelReset, this, restore);
    connect(listModel_, &TDBGridModel::synced, this, restore);
    // The box also writes the selected row's text into its line without
    // telling (selecting the row that is already current does).
    connect(lineEdit(), &QLineEdit::textChanged, this, restore);
}

LookupComboBox::~LookupComboBox() {
    listModel_->setDataSource(nullptr);
    // The box's own destruction must not reach this object's handlers.
    listModel_->disconnect(this);
    disconnect(this, nullptr, this, nullptr);
}

void LookupComboBox::setLookupField(TField* field) {
    if (field == field_) return;
    field_ = field;
    TTable* lookupTable =
        field && field->role() != FieldRole::Data ? field->lookup().lookupTable : nullptr;
    listModel_->setDataSource(nullptr);
    listSource_.reset();
    if (lookupTable) {
        listSource_ = std::make_unique<TDataSource>(QString(), lookupTable);
        // Opened, closed, rows written or read again: the value shown may
        // have changed although the current record has not.
        connect(listSource_.get(), &TDataSource::stateChanged, this,
                &LookupComboBox::lookupTableChanged);
        connect(listSource_.get(), &TDataSource::dataSetChanged, this,
                &LookupComboBox::lookupTableChanged);
        listModel_->setColumns(field->lookup().resultFields);
        listModel_->setDataSource(listSource_.get());
    } else {
        listModel_->setColumns({});
    }
    setModelColumn(0);
    if (listModel_->columnCount() > 1) showListAsTable();
}

void LookupComboBox::showListAsTable() {
    if (qobject_cast<QTableView*>(view())) return;
    auto* table = new EntryTableView;
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every row the same height: the list is never measured row by row.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    setView(table);
}

void LookupComboBox::sizeListColumns() {
    auto* table = qobject_cast<QTableView*>(view());
    if (!table || !field_) return;
    // Each column as wide as its field holds, up to 30 characters, counted
    // as digits (the widest characters of codes and numbers), plus the
    // cell's margins.
    const QFontMetrics metrics(table->font());
    const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 4);
    int total = 0;
    for (int c = 0; c < listModel_->columnCount(); ++c) {
        TField* f = listModel_->field(c);
        const int chars = f && f->size() > 0 ? std::min(f->size(), 30) : 10;
        const int width = std::max(metrics.horizontalAdvance(QString(chars, QLatin1Char('0'))),
                                   widestItem(c, metrics)) +
                          margins;
        table->setColumnWidth(c, width);
        total += width;
    }
    table->setMinimumWidth(total + table->verticalScrollBar()->sizeHint().width() +
                           2 * table->frameWidth());
}

void LookupComboBox::setDisplayText(const QString& text) {
    text_ = text;
    lineEdit()->setText(text);
    lineEdit()->setCursorPosition(0);
}

QString LookupComboBox::displayText() const {
    return text_;
}

void LookupComboBox::choose(int row) {
    if (!field_) return;
    field_->chooseLookupRow(row);
    emit chosen();
}

void LookupComboBox::showPopup() {
    if (!allowChoice_ || !field_) return;
    if (!guard(boxes_, [this] { field_->prepareLookupList(); })) return;
    listModel_->sync();
    TTable* lookupTable = field_->lookup().lookupTable;
    const int row = lookupTable ? lookupTable->currentRow() : -1;
    settingIndex_ = true;
    setCurrentIndex(row);
    settingIndex_ = false;
    choosing_ = true;
    if (qobject_cast<QTableView*>(view()))
        sizeListColumns();
    else
        view()->setMinimumWidth(listWidth());
    QComboBox::showPopup();
}

int LookupComboBox::widestItem(int column, const QFontMetrics& metrics) const {
    // Every item is measured on a list of the length of a reference table;
    // a longer one is given the width of its result field.
    constexpr int kMeasuredRows = 5000;
    const int rows = listModel_->rowCount();
    int widest = 0;
    if (rows <= kMeasuredRows) {
        for (int r = 0; r < rows; ++r)
            widest =
                std::max(widest, metrics.horizontalAdvance(
                                     listModel_->data(listModel_->index(r, column)).toString()));
    } else if (const TField* result = listModel_->field(column)) {
        widest = metrics.averageCharWidth() * std::max(result->size(), 10);
    }
    return widest;
}

int LookupComboBox::listWidth() const {
    const int widest = widestItem(0, view()->fontMetrics());
    // The item's margins, the list's frame and its scroll bar.
    const int margins = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view()) +
                        2 * view()->frameWidth() + 8 +
                        style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view());
    int width = std::max(widest + margins, this->width());
    if (const QScreen* screen = this->screen())
        width = std::min(width, screen->availableGeometry().width());
    return width;
}

void LookupComboBox::hidePopup() {
    QComboBox::hidePopup();
    // The list reports the row chosen right after it closes.
    QTimer::singleShot(0, this, [this] {
        if (!view()->isVisible()) choosing_ = false;
    });
    emit popupHidden();
}

void LookupComboBox::onActivated(int row) {
    // Only a row picked in the list counts: the box also reports the row
    // whose text matches its own when its text is "finished".
    if (settingIndex_ || !choosing_ || row < 0) return;
    guard(boxes_, [this, row] { choose(row); });
}

void LookupComboBox::step(int delta) {
    if (!allowChoice_ || !field_) return;
    TTable* lookupTable = field_->lookup().lookupTable;
    if (!lookupTable || !lookupTable->active()) return;
    field_->prepareLookupList();
    const int n = lookupTable->rowCount();
    if (n == 0) return;
    const int target = field_->isNull() ? 0 : lookupTable->currentRow() + delta;
    if (target < 0 || target >= n) return;
    choose(target);
}

void LookupComboBox::keyPressEvent(QKeyEvent* e) {
    const bool alt = e->modifiers() & Qt::AltModifier;
    switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (alt) break;  // Alt+arrow opens the list
            guard(boxes_, [this, e] { step(e->key() == Qt::Key_Down ? 1 : -1); });
            e->accept();
            return;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            e->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // Not the box's: the window's or the grid's.
            e->ignore();
            return;
        default:
            break;
    }
    QComboBox::keyPressEvent(e);
}

void LookupComboBox::wheelEvent(QWheelEvent* e) {
    // Scrolling over the box must not choose another row.
    e->ignore();
}

bool LookupComboBox::eventFilter(QObject* watched, QEvent* e) {
    // A click on the text opens the list when the button is released: the
    // release of a click that opened the list on its press would fall on
    // the list and pick the row under the pointer.
    if (watched == lineEdit()) {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                if (!hasFocus()) setFocus(Qt::MouseFocusReason);
                return true;
            case QEvent::MouseButtonRelease: {
                const auto* m = static_cast<QMouseEvent*>(e);
                if (m->button() == Qt::LeftButton &&
                    lineEdit()->rect().contains(m->position().toPoint()) && !view()->isVisible())
                    showPopup();
                return true;
            }
            case QEvent::MouseMove:
                return true;
            default:
                break;
        }
    }
    return QComboBox::eventFilter(watched, e);
}

}  // namespace corvanel
