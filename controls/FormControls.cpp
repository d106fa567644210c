#include "controls/FormControls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <cmath>

#include "controls/ListMenu.h"

namespace corvanel {

namespace {

template <class Control>
Control* named(Control* control, const QString& name) {
    control->setObjectName(name);
    return control;
}

}  // namespace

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
    grid->setPopupMenu(menu);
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

TDBGrid* makeGrid(Boxes& boxes, QWidget* parent, const QString& accessibleName) {
    auto* grid = named(new TDBGrid(boxes, parent), QStringLiteral("DBGrid1"));
    grid->setAccessibleName(accessibleName);
    return grid;
}

void layOutList(QWidget* window, QWidget* grid, std::initializer_list<QWidget*> left,
                std::initializer_list<QWidget*> right) {
    auto* layout = new QVBoxLayout(window);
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
    layout->setRowStretch(r, 1);
    layout->addLayout(buttonRow({}, buttons), r + 1, 0, 1, 2);
    layout->setColumnStretch(1, 1);
}

TDBEdit* makeDBEdit(Boxes& boxes, QWidget* parent, const QString& name) {
    return named(new TDBEdit(boxes, parent), name);
}

TDBLookupComboBox* makeDBLookupComboBox(Boxes& boxes, QWidget* parent, const QString& name) {
    return named(new TDBLookupComboBox(boxes, parent), name);
}

TDBMemo* makeDBMemo(Boxes& boxes, QWidget* parent, const QString& name) {
    return named(new TDBMemo(boxes, parent), name);
}

TDBDateTimePicker* makeDBDateTimePicker(Boxes& boxes, QWidget* parent, const QString& name) {
    return named(new TDBDateTimePicker(boxes, parent), name);
}

TDBCheckBox* makeDBCheckBox(Boxes& boxes, QWidget* parent, const QString& name,
                            const QString& caption) {
    return named(new TDBCheckBox(boxes, caption, parent), name);
}

void bindDBEdits(TDataSource* source,
                 std::initializer_list<std::pair<TDBEdit*, cat::Field>> edits) {
    for (const auto& [edit, field] : edits) edit->bindTo(source, field);
}

void setUpTextTable(QTableWidget* table, const std::vector<PrintedDocument::Column>& columns) {
    table->setColumnCount(static_cast<int>(columns.size()));
    QStringList titles;
    for (const auto& c : columns) titles << c.title;
    table->setHorizontalHeaderLabels(titles);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->horizontalHeader()->setStretchLastSection(true);
}

void showRows(QTableWidget* table, const std::vector<PrintedDocument::Column>& columns,
              const std::vector<QStringList>& rows) {
    table->clearContents();
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < rows[size_t(r)].size() && c < static_cast<int>(columns.size()); ++c) {
            auto* item = new QTableWidgetItem(rows[size_t(r)][c]);
            switch (columns[size_t(c)].align) {
                case PrintedDocument::Align::Right:
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                    if (const auto n = shownNumber(item->text())) item->setData(kNumberRole, *n);
                    break;
                case PrintedDocument::Align::Center:
                    item->setTextAlignment(Qt::AlignCenter);
                    break;
                case PrintedDocument::Align::Left:
                    break;
            }
            table->setItem(r, c, item);
        }
    table->resizeColumnsToContents();
}

std::optional<double> shownNumber(const QString& text) {
    QString t;
    t.reserve(text.size());
    for (QChar c : text)
        if (!c.isSpace()) t += c;
    if (t.endsWith(u'€')) t.chop(1);
    if (t.isEmpty() || t.contains(u'.')) return std::nullopt;
    t.replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

void setTabChain(std::initializer_list<QWidget*> widgets) {
    QWidget* previous = nullptr;
    for (QWidget* w : widgets) {
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

}  // namespace corvanel
