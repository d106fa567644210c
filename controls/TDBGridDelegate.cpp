/*
 * Supplies the grid's cell editors and paints its cells. createEditor gives a lookup column a
 * LookupComboBox and every other column a frameless GridLineEdit, whose keys first pass the grid's
 * editorKeyAllowed and whose user edits call editorTextEdited. setEditorData, setModelData and
 * editorEvent do nothing, so filling editors, writing fields and handling clicks stay with the
 * grid. The event filter sends each key press of an editor to the grid's handleKey. Painting falls
 * back to the standard delegate unless the column is a check box or the grid has OnDrawColumnCell.
 */
#include "controls/TDBGridDelegate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include "controls/DataControl.h"
#include "controls/LookupComboBox.h"
#include "controls/TDBGrid.h"

namespace corvanel {

GridLineEdit::GridLineEdit(TDBGrid* grid, QWidget* parent) : QLineEdit(parent), grid_(grid) {
    setFrame(false);
    // textEdited is emitted only for the user's typing, not for setText, so text the grid puts in
    // does not count as typed.
    connect(this, &QLineEdit::textEdited, grid_, [this] { grid_->editorTextEdited(); });
}

void GridLineEdit::keyPressEvent(QKeyEvent* e) {
    // An accepted refused key goes no further, and the editor's text stays as it was.
    if (!grid_->editorKeyAllowed(e)) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

TDBGridDelegate::TDBGridDelegate(TDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

QWidget* TDBGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex& index) const {
    TDBGridModel* model = grid_->gridModel();
    TField* f = model->field(index.column());
    if (model->isLookupColumn(index.column())) {
        auto* box = new LookupComboBox(grid_->boxes_, parent);
        box->setLookupField(f);
        box->setAccessibleName(f ? f->displayLabel() : QString());
        return box;
    }
    auto* edit = new GridLineEdit(grid_, parent);
    // Only a string field with a positive size limits the length; a size of 0 leaves the line
    // edit's default.
    if (f && f->type() == FieldType::String && f->size() > 0) edit->setMaxLength(f->size());
    // The editor takes the same alignment the model gives the cell's text.
    edit->setAlignment(Qt::Alignment(model->data(index, Qt::TextAlignmentRole).toInt()));
    edit->setAccessibleName(f ? f->displayLabel() : QString());
    return edit;
}

// Left empty because the grid sets the editor's text itself.
void TDBGridDelegate::setEditorData(QWidget*, const QModelIndex&) const {}

// Left empty because typed text reaches the field only through the grid's writeEditor.
void TDBGridDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {}

bool TDBGridDelegate::editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&,
                                  const QModelIndex&) {
    // False leaves every click to the grid's own mouse handlers, so the delegate never toggles a
    // check box.
    return false;
}

void TDBGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    TDBGridModel* model = grid_->gridModel();
    const bool checkBox = model->isCheckBoxColumn(index.column());
    if (!checkBox && !grid_->OnDrawColumnCell) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const bool selected = opt.state & QStyle::State_Selected;
    // The colour the grid prepared for the cell: its own, or the selection's.
    const QVariant hinted = model->data(index, Qt::BackgroundRole);
    // The selection colour wins over the hint, and the hint over the palette's base.
    painter->fillRect(opt.rect, selected           ? opt.palette.brush(QPalette::Highlight)
                                : hinted.isValid() ? QBrush(hinted.value<QColor>())
                                                   : opt.palette.brush(QPalette::Base));
    if (grid_->OnDrawColumnCell) {
        bool drawn = false;
        try {
            drawn = grid_->OnDrawColumnCell(
                TDBGrid::DrawCell{painter, opt.rect, index.row(), index.column(),
                                  model->field(index.column()), selected});
        } catch (...) {
            // Painting cannot show a box: the error box waits for the event
            // loop, once for every cell that failed meanwhile.
            if (!drawErrorQueued_) {
                drawErrorQueued_ = true;
                // The callback clears the flag once the box has been shown, so a later failure
                // queues a new one.
                reportLater(grid_, grid_->boxes_, std::current_exception(), {},
                            [this] { drawErrorQueued_ = false; });
            }
            // A failed cell counts as drawn and keeps only its background.
            drawn = true;
        }
        if (drawn) return;
    }
    if (checkBox) {
        QStyleOptionViewItem box = opt;
        box.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect indicator =
            style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &box, widget);
        // Centres the indicator: a 100×20 cell with a 16×16 indicator puts it 42 pixels in and 2
        // down.
        box.rect = QRect(opt.rect.x() + (opt.rect.width() - indicator.width()) / 2,
                         opt.rect.y() + (opt.rect.height() - indicator.height()) / 2,
                         indicator.width(), indicator.height());
        box.state &= ~QStyle::State_HasFocus;
        box.state |= opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
        return;
    }
    // The background is already filled, so the style must not paint the hint's brush again over
    // the selection colour.
    opt.backgroundBrush = Qt::NoBrush;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

bool TDBGridDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QWidget*>(object);
    if (!editor) return false;
    switch (event->type()) {
        case QEvent::KeyPress:
            // fromEditor is true; when handleKey returns false, the editor handles the key itself.
            return grid_->handleKey(static_cast<QKeyEvent*>(event), true);
        case QEvent::ShortcutOverride: {
            // Keys the grid acts on must reach it rather than a shortcut.
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Escape || k->key() == Qt::Key_Insert ||
                (k->key() == Qt::Key_Delete && (k->modifiers() & Qt::ControlModifier))) {
                // Accepting the override makes the key arrive as a key press, which the filter
                // then hands to handleKey.
                event->accept();
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

}  // namespace corvanel
