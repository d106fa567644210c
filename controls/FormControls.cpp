#include "controls/FormControls.h"

namespace corvanel {

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& text,
                        ClickFocus focus) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    QString plain = text;
    plain.remove(QLatin1Char('&'));
    b->setAccessibleName(plain);
    b->setAutoDefault(false);
    b->setDefault(false);
    if (focus == ClickFocus::Keep) b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setBuddy(buddy);
    if (buddy) buddy->setAccessibleName(text.trimmed());
    return l;
}

QAction* attachDeletePopup(QWidget* owner, TDBGrid* grid) {
    auto* menu = new QMenu(owner);
    menu->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* entry = menu->addAction(QStringLiteral("Supprimer"));
    entry->setObjectName(QStringLiteral("Supprimer1"));
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(
        grid, &QWidget::customContextMenuRequested, menu,
        [grid, menu](const QPoint& pos) { menu->popup(grid->viewport()->mapToGlobal(pos)); });
    return entry;
}

QHBoxLayout* buttonRow(std::initializer_list<QWidget*> left,
                       std::initializer_list<QWidget*> right) {
    auto* row = new QHBoxLayout;
    for (QWidget* w : left) row->addWidget(w);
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

}  // namespace corvanel
