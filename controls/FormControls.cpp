/*
 * Builds the widgets and layouts that the windows assemble. Each widget is created with its
 * parent, so Qt's parent ownership frees it together with the window. The list and card layouts
 * are installed on the window, and the row that buttonRow returns passes to the layout it is added
 * to.
 */
#include "controls/FormControls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvanel {

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& text,
                        ClickFocus focus) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    QString plain = text;
    // Screen readers get "Ok" rather than "&Ok".
    plain.remove(QLatin1Char('&'));
    b->setAccessibleName(plain);
    // Neither autoDefault nor default, so Enter pressed in a dialog never clicks a button.
    b->setAutoDefault(false);
    b->setDefault(false);
    // With Tab focus only, a click leaves the focus where it was, while Tab still reaches the
    // button.
    if (focus == ClickFocus::Keep) b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setBuddy(buddy);
    // The buddy may be null; trimming keeps the label's padding out of the spoken name.
    if (buddy) buddy->setAccessibleName(text.trimmed());
    return l;
}

QAction* attachDeletePopup(QWidget* owner, TDBGrid* grid) {
    auto* menu = new QMenu(owner);
    menu->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* entry = menu->addAction(QStringLiteral("Supprimer"));
    entry->setObjectName(QStringLiteral("Supprimer1"));
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is the connection's context, so the connection ends with the menu. The position
    // arrives in viewport coordinates, hence the mapping through viewport().
    QObject::connect(
        grid, &QWidget::customContextMenuRequested, menu,
        [grid, menu](const QPoint& pos) { menu->popup(grid->viewport()->mapToGlobal(pos)); });
    return entry;
}

QHBoxLayout* buttonRow(std::initializer_list<QWidget*> left,
                       std::initializer_list<QWidget*> right) {
    auto* row = new QHBoxLayout;
    for (QWidget* w : left) row->addWidget(w);
    // The stretch pushes the `right` group against the right edge.
    row->addStretch();
    for (QWidget* w : right) row->addWidget(w);
    return row;
}

QString linkedRecordMessage() {
    return QStringLiteral(
        " Impossible de supprimer l'enregistrement car il est lié a d'autres tables");
}

void deleteOrSay(Boxes& boxes, TTable& table, const QString& refusal) {
    try {
        table.deleteRecord();
    } catch (...) {
        boxes.message(refusal);
    }
}

TDBGrid* makeGrid(Boxes& boxes, QWidget* parent, const QString& accessibleName) {
    auto* grid = new TDBGrid(boxes, parent);
    grid->setObjectName(QStringLiteral("DBGrid1"));
    grid->setAccessibleName(accessibleName);
    return grid;
}

void layOutList(QWidget* window, QWidget* grid, std::initializer_list<QWidget*> left,
                std::initializer_list<QWidget*> right) {
    auto* layout = new QVBoxLayout(window);
    // A stretch of 1 gives the grid all the spare height.
    layout->addWidget(grid, 1);
    layout->addLayout(buttonRow(left, right));
}

void layOutCard(QWidget* window, std::initializer_list<std::pair<QLabel*, QWidget*>> rows,
                std::initializer_list<QWidget*> buttons) {
    auto* layout = new QGridLayout(window);
    int r = 0;
    for (const auto& [label, control] : rows) {
        layout->addWidget(label, r, 0);
        layout->addWidget(control, r, 1);
        ++r;
    }
    // The empty row after the last pair takes the spare height. With three pairs, row 3 stretches
    // and the buttons span both columns of row 4.
    layout->setRowStretch(r, 1);
    layout->addLayout(buttonRow({}, buttons), r + 1, 0, 1, 2);
    layout->setColumnStretch(1, 1);
}

TDBEdit* makeDBEdit(Boxes& boxes, QWidget* parent, const QString& name) {
    auto* e = new TDBEdit(boxes, parent);
    e->setObjectName(name);
    return e;
}

TDBLookupComboBox* makeDBLookupComboBox(Boxes& boxes, QWidget* parent, const QString& name) {
    auto* box = new TDBLookupComboBox(boxes, parent);
    box->setObjectName(name);
    return box;
}

void bindDBEdits(TDataSource* source,
                 std::initializer_list<std::pair<TDBEdit*, cat::Field>> edits) {
    for (const auto& [edit, field] : edits) {
        edit->setDataSource(source);
        edit->setDataField(field);
    }
}

void setTabChain(std::initializer_list<QWidget*> widgets) {
    // A chain of n widgets makes n−1 tab links; the first widget only becomes `previous`.
    QWidget* previous = nullptr;
    for (QWidget* w : widgets) {
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

}  // namespace corvanel
