/*
 * The "Échéances" window lists what falls due within a horizon of days or kilometres. Calcul
 * rebuilds list_ from the database for today, refills the filter and calls Affiche. Affiche keeps
 * in shown_ the items within the horizon that the filter and the check box allow, then builds
 * model rows with texts, sort keys and state colours. shown_ is indexed by the model's source
 * rows, so a sorted view row maps back through sourceRow. FormActivate restores the horizon and
 * sort before Calcul, and FormClose saves them.
 */
#include "windows/bus/Uecheances.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "controls/FormControls.h"
#include "controls/ListMenu.h"
#include "controls/Remembered.h"
#include "database/Udata.h"
#include "database/fleet/DueState.h"
#include "windows/bus/DueSheets.h"
#include "windows/bus/Ufichebusdetail.h"

namespace corvanel {

namespace {

// A legend entry: a square of the colour, then the text.
QLabel* legend(QWidget* parent, const QString& name, const QColor& colour, const QString& text) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // The label holds HTML for the coloured square, so its accessible name is set to the plain
    // text.
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<span style=\"background-color:%1\">&nbsp;&nbsp;&nbsp;&nbsp;"
                                  "</span>&nbsp;%2")
                       .arg(colour.name(), text.toHtmlEscaped()));
    label->setAccessibleName(text);
    return label;
}

// What each cell sorts by.
QVariant sortKey(const DueList& list, const DueItem& item, int column) {
    // Figures and dates get typed keys so they order by value, not as text. A missing value and
    // any other column give an invalid QVariant.
    switch (column) {
        case kDueCurrentKm:
            return list.buses[item.bus].currentKm;
        case kDueKm:
            return item.dueKm ? QVariant(*item.dueKm) : QVariant();
        case kDueDate:
            return item.date.isValid() ? QVariant(item.date) : QVariant();
        case kDueKmLeft:
            return item.kmLeft ? QVariant(*item.kmLeft) : QVariant();
        case kDueLast:
            // A type never done comes before every day.
            if (item.neverDone) return QVariant(QDate(1, 1, 1));
            return item.fromDay.isValid() ? QVariant(item.fromDay) : QVariant();
        case kDueDaysLeft:
            // Days are turned into a double like the other figures.
            return item.daysLeft ? QVariant(double(*item.daysLeft)) : QVariant();
        default:
            return {};
    }
}

}  // namespace

FormDesign TFecheances::design() {
    return FormDesign{QStringLiteral("Fecheances"),
                      QStringLiteral("Échéances"),
                      QPoint(120, 120),
                      QSize(1300, 600),
                      true,
                      inactiveCaptionColour(),
                      true};
}

QColor TFecheances::pastColour() {
    return colourOf(DueState::Past);
}
QColor TFecheances::soonColour() {
    return colourOf(DueState::Soon);
}
QColor TFecheances::colourOf(DueState state) {
    const auto c = dueColour(state);
    // A state with no colour gives an invalid QColor.
    return c ? QColor(c->red, c->green, c->blue) : QColor();
}

QLabel* TFecheances::legendLabel(QWidget* parent, const QString& name, DueState state) {
    return legend(parent, name, colourOf(state), dueLegend(state));
}

TFecheances::TFecheances(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {
    SpinEditJours = new QSpinBox(this);
    SpinEditJours->setObjectName(QStringLiteral("SpinEditJours"));
    // The days range from 0 to 3650. The kilometres range from 0 to 1 000 000 in steps of 500.
    // Both start at DueHorizon's defaults until FormActivate restores the remembered values.
    SpinEditJours->setRange(0, 3650);
    SpinEditJours->setValue(DueHorizon{}.days);
    SpinEditJours->setSuffix(QStringLiteral(" jours"));
    SpinEditJours->setAccessibleName(QStringLiteral("Horizon en jours"));
    SpinEditKm = new QSpinBox(this);
    SpinEditKm->setObjectName(QStringLiteral("SpinEditKm"));
    SpinEditKm->setRange(0, 1000000);
    SpinEditKm->setSingleStep(500);
    SpinEditKm->setValue(int(DueHorizon{}.km));
    SpinEditKm->setSuffix(QStringLiteral(" km"));
    SpinEditKm->setGroupSeparatorShown(true);
    SpinEditKm->setAccessibleName(QStringLiteral("Horizon en kilomètres"));
    // Typed figures count once typed (Enter, or leaving the box); the arrows
    // at once.
    for (QSpinBox* box : {SpinEditJours, SpinEditKm}) {
        box->setKeyboardTracking(false);
        connect(box, &QSpinBox::valueChanged, this, [this](int) { run([this] { Affiche(); }); });
    }
    ComboFiltre = new QComboBox(this);
    ComboFiltre->setObjectName(QStringLiteral("ComboFiltre"));
    ComboFiltre->setAccessibleName(QStringLiteral("Filtrer par bus ou modèle"));
    ComboFiltre->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(ComboFiltre, &QComboBox::currentIndexChanged, this,
            [this](int) { run([this] { Affiche(); }); });
    // The check box names the never-done items by the same kNeverDone text as the list shows.
    CheckJamais = new QCheckBox(QStringLiteral("Montrer les « %1 »").arg(kNeverDone), this);
    CheckJamais->setObjectName(QStringLiteral("CheckJamais"));
    CheckJamais->setChecked(true);
    connect(CheckJamais, &QCheckBox::toggled, this, [this](bool) { run([this] { Affiche(); }); });
    Label1 = makeLabel(this, QStringLiteral("Label1"), QStringLiteral("Horizon :"), SpinEditJours);
    auto* ou = new QLabel(QStringLiteral("ou"), this);
    LabelNombre = new QLabel(this);
    LabelNombre->setObjectName(QStringLiteral("LabelNombre"));

    const auto columns = dueListColumns();
    QStringList titles;
    std::vector<Qt::Alignment> alignments;
    for (const auto& c : columns) {
        titles << c.title;
        alignments.push_back(PrintedDocument::qtAlignment(c.align));
    }
    model_ = new SortableListModel(
        titles, alignments, forms.data ? forms.data->conversions().locale() : QLocale(), this);
    StringGrid1 = new QTableView(this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setAccessibleName(QStringLiteral("Échéances"));
    StringGrid1->setModel(model_);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setDefaultSectionSize(StringGrid1->fontMetrics().height() + 8);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    StringGrid1->setWordWrap(false);
    QHeaderView* header = StringGrid1->horizontalHeader();
    header->setSectionsClickable(true);
    // Most urgent first until a title is clicked.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    StringGrid1->setSortingEnabled(true);
    // Each column as wide as its share of the sheet's, and never narrower
    // than its whole title; what is due takes the width left.
    const int unit = StringGrid1->fontMetrics().averageCharWidth();
    // Starting width = max(60, share × average char width × 1.3, title hint): a 9% share at 7 px
    // gives 9·7·13/10 = 81. Affiche later resizes every column except what is due.
    for (int c = 0; c < int(columns.size()); ++c)
        StringGrid1->setColumnWidth(c,
                                    std::max({60, columns[size_t(c)].widthPercent * unit * 13 / 10,
                                              header->sectionSizeHint(c)}));
    header->setStretchLastSection(false);
    // Only the "what is due" column stretches, taking the width the others leave.
    header->setSectionResizeMode(kDueWhat, QHeaderView::Stretch);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    FichesSelection1 =
        PopupMenu1->addAction(QStringLiteral("Imprimer les fiches des bus sélectionnés"));
    FichesSelection1->setObjectName(QStringLiteral("FichesSelection1"));
    // The window's entry first, then the list's own: copy, CSV, print.
    (new ListMenu(StringGrid1, forms.boxes))->setOwnEntries(PopupMenu1);
    connectHandler(this, FichesSelection1, &QAction::triggered,
                   &TFecheances::FichesSelection1Click);
    connect(StringGrid1, &QTableView::doubleClicked, this,
            [this](const QModelIndex&) { run([this] { StringGrid1DblClick(); }); });

    LabelDepassee = legendLabel(this, QStringLiteral("LabelDepassee"), DueState::Past);
    LabelHorizon = legendLabel(this, QStringLiteral("LabelHorizon"), DueState::Soon);
    LabelDate = new QLabel(
        QStringLiteral("Une opération est due à ses kilomètres ou à sa date, selon ce qui vient "
                       "en premier (colonne « Selon ») : la dernière visite qui l'a faite plus "
                       "l'intervalle, ou, « %2 », la mise en service du bus (son premier "
                       "relevé). Date prévue : la date limite du contrôle technique, la date "
                       "due d'une opération, ou la date estimée d'après les kilomètres par jour "
                       "des %1 derniers jours de relevés du bus.")
            .arg(kPaceDays)
            .arg(kNeverDone),
        this);
    LabelDate->setObjectName(QStringLiteral("LabelDate"));
    LabelDate->setWordWrap(true);

    btimprimer = makeButton(this, QStringLiteral("btimprimer"), QStringLiteral("&Imprimer"));
    btok = makeButton(this, QStringLiteral("btok"), QStringLiteral("&Ok"));

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(Label1);
    top->addWidget(SpinEditJours);
    top->addWidget(ou);
    top->addWidget(SpinEditKm);
    top->addSpacing(16);
    top->addWidget(ComboFiltre);
    top->addWidget(CheckJamais);
    top->addStretch();
    top->addWidget(LabelNombre);
    layout->addLayout(top);
    layout->addWidget(StringGrid1, 1);
    auto* legends = new QHBoxLayout;
    legends->addWidget(LabelDepassee);
    legends->addSpacing(24);
    legends->addWidget(LabelHorizon);
    legends->addStretch();
    layout->addLayout(legends);
    layout->addWidget(LabelDate);
    layout->addLayout(buttonRow({btimprimer}, {btok}));
    setTabChain(
        {StringGrid1, SpinEditJours, SpinEditKm, ComboFiltre, CheckJamais, btimprimer, btok});
    connectHandler(this, btimprimer, &QPushButton::clicked, &TFecheances::btimprimerClick);
    connectHandler(this, btok, &QPushButton::clicked, &TFecheances::btokClick);
}

DueHorizon TFecheances::horizon() const {
    return DueHorizon{SpinEditJours->value(), double(SpinEditKm->value())};
}

void TFecheances::fillFilter() {
    // The choice is kept by its text, so it survives the refill if the same model or plate is
    // still present.
    const QString was = ComboFiltre->currentText();
    QStringList models, plates;
    for (const DueBus& b : list_.buses) {
        // Models are listed once each, while each bus with a plate adds its plate. Each entry
        // keeps its bare value as item data for chosen().
        if (b.bus.modelName && !models.contains(*b.bus.modelName)) models << *b.bus.modelName;
        if (!b.bus.plate.isEmpty()) plates << b.bus.plate;
    }
    models.sort(Qt::CaseInsensitive);
    plates.sort(Qt::CaseInsensitive);
    // Signals are blocked while the combo is cleared and refilled, so it does not redraw the list
    // through Affiche on every change.
    const QSignalBlocker quiet(ComboFiltre);
    ComboFiltre->clear();
    ComboFiltre->addItem(QStringLiteral("Toute la flotte"));
    for (const QString& m : models) ComboFiltre->addItem(QStringLiteral("Modèle : ") + m, m);
    for (const QString& p : plates) ComboFiltre->addItem(p, p);
    // A vanished choice gives -1, which falls back to "Toute la flotte".
    ComboFiltre->setCurrentIndex(std::max(0, ComboFiltre->findText(was)));
}

bool TFecheances::chosen(const DueItem& item) const {
    // Never-done items are hidden when the box is unchecked, whatever the filter.
    if (item.neverDone && !CheckJamais->isChecked()) return false;
    const int k = ComboFiltre->currentIndex();
    // Index 0 is the whole fleet, and -1 means the combo is empty; both let every item through.
    if (k <= 0) return true;
    const DueBus& b = list_.buses[item.bus];
    const QString value = ComboFiltre->itemData(k).toString();
    // The entry's text prefix tells a model choice from a plate choice; the item data holds the
    // value compared.
    return ComboFiltre->itemText(k).startsWith(QStringLiteral("Modèle : "))
               ? b.bus.modelName.value_or(QString()) == value
               : b.bus.plate == value;
}

std::vector<const DueItem*> TFecheances::shownItems() const {
    std::vector<const DueItem*> out;
    out.reserve(shown_.size());
    // Follows the view's current order, so printed sheets list items as sorted on screen.
    for (int r = 0; r < model_->rowCount(); ++r)
        out.push_back(shown_[size_t(model_->sourceRow(r))]);
    return out;
}

void TFecheances::FormActivate() {
    // The horizon and the sort the user left.
    {
        // Blocked so that setting the remembered values does not run Affiche before Calcul has
        // rebuilt list_.
        const QSignalBlocker days(SpinEditJours), km(SpinEditKm);
        SpinEditJours->setValue(
            remembered::choice(objectName(), QStringLiteral("horizonJours"), DueHorizon{}.days)
                .toInt());
        SpinEditKm->setValue(
            remembered::choice(objectName(), QStringLiteral("horizonKm"), int(DueHorizon{}.km))
                .toInt());
    }
    const int column = remembered::choice(objectName(), QStringLiteral("triColonne"), -1).toInt();
    const auto order = Qt::SortOrder(
        remembered::choice(objectName(), QStringLiteral("triOrdre"), int(Qt::AscendingOrder))
            .toInt());
    // A remembered -1 or an out-of-range column keeps the default most-urgent-first order.
    if (column >= 0 && column < kDueColumnCount) StringGrid1->sortByColumn(column, order);
    StringGrid1->setFocus();
    // Runs after the horizon is restored, so the first list uses it.
    Calcul();
}

void TFecheances::FormClose() {
    remembered::setChoice(objectName(), QStringLiteral("horizonJours"), SpinEditJours->value());
    remembered::setChoice(objectName(), QStringLiteral("horizonKm"), SpinEditKm->value());
    const QHeaderView* header = StringGrid1->horizontalHeader();
    // With no column sorted the section is -1, which FormActivate then ignores.
    remembered::setChoice(objectName(), QStringLiteral("triColonne"),
                          header->sortIndicatorSection());
    remembered::setChoice(objectName(), QStringLiteral("triOrdre"),
                          int(header->sortIndicatorOrder()));
}

void TFecheances::Calcul() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The cursor is restored when Idle goes out of scope, however Calcul ends, including when an
    // exception is thrown.
    struct Idle {
        ~Idle() { QApplication::restoreOverrideCursor(); }
    } idle;
    // fillFilter reads list_'s buses and Affiche its items, so list_ must be rebuilt first.
    list_ = dueItems(*forms_.data, today());
    fillFilter();
    Affiche();
}

void TFecheances::fitColumns(const std::vector<SortableListModel::Row>& rows) {
    // Each column as wide as its title and its widest text; what is due
    // takes the width left. Names (plates, models) are measured once each;
    // figures and dates, whose digits are as wide as one another, only the
    // longest.
    const QFontMetrics metrics = StringGrid1->fontMetrics();
    // Adds twice the focus margin plus one character width, on each side, to the measured text.
    const int margin =
        2 * (StringGrid1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, StringGrid1) +
             metrics.averageCharWidth());
    QHeaderView* header = StringGrid1->horizontalHeader();
    for (int c = 0; c < kDueColumnCount; ++c) {
        // Skipped because this column stretches to the width left.
        if (c == kDueWhat) continue;
        const bool names = c == kDuePlate || c == kDueNumber || c == kDueModel;
        int widest = header->sectionSizeHint(c);
        std::unordered_set<QString> seen;
        qsizetype longest = 0;
        for (const SortableListModel::Row& row : rows) {
            const QString& text = row.cells[size_t(c)].text;
            // For figures a text shorter than the longest so far cannot be wider. After "1 200",
            // "950" is skipped, while "3 400" is still measured.
            if (!names && text.size() < longest) continue;
            longest = std::max(longest, text.size());
            // A text already measured in this column is not measured again.
            if (seen.insert(text).second)
                widest = std::max(widest, metrics.horizontalAdvance(text) + margin);
        }
        StringGrid1->setColumnWidth(c, widest);
    }
}

void TFecheances::Affiche() {
    const Conversions& conv = forms_.data->conversions();
    // shown_ holds pointers into list_, so it is rebuilt here after each Calcul replaces list_.
    shown_.clear();
    for (const DueItem* item : withinHorizon(list_, horizon()))
        if (chosen(*item)) shown_.push_back(item);
    std::vector<SortableListModel::Row> rows;
    rows.reserve(shown_.size());
    std::unordered_set<size_t> buses;
    for (const DueItem* item : shown_) {
        const QStringList cells = dueCells(list_, *item, conv, true);
        SortableListModel::Row row;
        row.cells.reserve(size_t(cells.size()));
        for (int c = 0; c < cells.size(); ++c)
            row.cells.push_back({cells[c], sortKey(list_, *item, c)});
        // The row colour uses the current horizon, so changing it can recolour rows without a
        // Calcul.
        row.background = colourOf(dueState(*item, horizon()));
        rows.push_back(std::move(row));
        buses.insert(item->bus);
    }
    // Widths are taken from the new rows before the model gets them, since setRows takes the rows
    // by move.
    fitColumns(rows);
    model_->setRows(std::move(rows));
    // Distinct buses are counted: three items on two buses read "3 échéances, 2 bus".
    LabelNombre->setText(QStringLiteral("%1 échéance%2, %3 bus")
                             .arg(shown_.size())
                             .arg(shown_.size() > 1 ? QStringLiteral("s") : QString())
                             .arg(buses.size()));
    // The first row is made current only when nothing is, so an existing current row is kept.
    if (model_->rowCount() > 0 && !StringGrid1->currentIndex().isValid())
        StringGrid1->setCurrentIndex(model_->index(0, 0));
}

void TFecheances::StringGrid1DblClick() {
    const int r = StringGrid1->currentIndex().row();
    const int source = model_->sourceRow(r);
    // A negative source row means no item to open.
    if (source < 0) return;
    const DueBus& bus = list_.buses[shown_[size_t(source)]->bus];
    // A bus without an identifier, or one the bus table cannot find, gets a message and no window.
    if (!bus.bus.id || !forms_.data->Tbus.locate(cat::bus::BUS_ID, QVariant(double(*bus.bus.id)))) {
        boxes().message(QStringLiteral("Bus introuvable"));
        return;
    }
    forms_.Ffichebusdetail->ShowModal();
    // The list is rebuilt because the details window may have changed what is due.
    Calcul();
}

void TFecheances::btimprimerClick() {
    // Prints what the list shows: the filtered items, in the order they are sorted.
    dueSheets(list_, shownItems(), horizon(), forms_.data->conversions()).preview(this);
}

void TFecheances::FichesSelection1Click() {
    std::unordered_set<size_t> buses;
    // Selected rows give their buses, so selecting one item of a bus prints all of that bus's
    // shown items.
    for (const QModelIndex& i : StringGrid1->selectionModel()->selectedRows())
        if (const int source = model_->sourceRow(i.row()); source >= 0)
            buses.insert(shown_[size_t(source)]->bus);
    if (buses.empty()) {
        boxes().message(QStringLiteral("Aucune ligne n'est sélectionnée"));
        return;
    }
    std::vector<const DueItem*> items;
    // Items come from shownItems, so each sheet keeps the on-screen order.
    for (const DueItem* item : shownItems())
        if (buses.count(item->bus)) items.push_back(item);
    dueSheets(list_, items, horizon(), forms_.data->conversions()).preview(this);
}

void TFecheances::btokClick() {
    Close();
}

}  // namespace corvanel
