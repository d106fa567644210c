/*
 * The main window of the program. Its menus open each list window modally. Its grid gives one
 * overview row per bus, with coloured and tooltipped cells, and beneath it sit a date picker
 * echoed into a line edit, a second grid and a backup status line. On activation the window paints
 * first, then opens every table and computes the overview. Some windows trigger a recompute when
 * they close. Each overview cell carries its bus's identifier, which double-click and the context
 * menu's history entry read back.
 */
#include "app/Uprinc.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QShortcut>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>
#include <functional>

#include "controls/FormControls.h"
#include "controls/ListMenu.h"
#include "database/Udata.h"
#include "database/fleet/DueState.h"
#include "database/fleet/ReadingCheck.h"
#include "windows/bus/Uecheances.h"
#include "windows/bus/Ufichebusdetail.h"
#include "windows/bus/Uhistoriquebus.h"
#include "windows/bus/Ulistebus.h"
#include "windows/mileage/Ulistekm.h"
#include "windows/orders/Ucommandenonlivree.h"
#include "windows/orders/Uheader.h"
#include "windows/reference/Uarticle.h"
#include "windows/reference/Ucp.h"
#include "windows/reference/Ulistefou.h"
#include "windows/reference/Ulistepro.h"
#include "windows/reference/Ulistetypebus.h"
#include "windows/reference/Ulistetypeoperation.h"

namespace corvanel {

namespace {

// The role of an overview cell holding its bus's identifier.
constexpr int kBusIdRole = Qt::UserRole + 1;

// The overview grid's tooltips come from the main window (cut texts, overdue
// colours).
class OverviewDelegate : public QStyledItemDelegate {
  public:
    // The delegate is a child of the grid, and the grid is a child of the window, so the window it
    // refers to outlives it.
    OverviewDelegate(const TFprinc& window, QObject* parent)
        : QStyledItemDelegate(parent), window_(window) {}
    // Only tooltip events on valid cells are handled here. True is returned even with no tip, and
    // the tooltip left over from another cell is hidden.
    bool helpEvent(QHelpEvent* e, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (e->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(e, view, option, index);
        const QString tip = window_.cellToolTip(index.row(), index.column());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(e->globalPos(), tip, view);
        return true;
    }

  private:
    const TFprinc& window_;
};

}  // namespace

FormDesign TFprinc::design() {
    return FormDesign{QStringLiteral("Fprinc"),
                      QStringLiteral("Menu Principal"),
                      QPoint(226, 111),
                      QSize(851, 474),
                      false,
                      inactiveCaptionColour()};
}

QColor TFprinc::overdueInspectionColour() {
    return QColor(kPastColour.red, kPastColour.green, kPastColour.blue);
}
QColor TFprinc::operationColour(DueState state) {
    return TFecheances::colourOf(state);
}

TFprinc::TFprinc(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    Fichier1 = MainMenu1->addMenu(QStringLiteral("&Fichier"));
    Fichier1->setObjectName(QStringLiteral("Fichier1"));
    command(Fichier1, QStringLiteral("&Quitter"), QStringLiteral("Quitter1"),
            &TFprinc::Quitter1Click);
    QMenu* base = MainMenu1->addMenu(QStringLiteral("&Table de base"));
    command(base, QStringLiteral("&Type de bus"), QStringLiteral("ypedebus2"),
            &TFprinc::ypedebus2Click);
    command(base, QStringLiteral("Type operation"), QStringLiteral("ypeoperation1"),
            &TFprinc::ypeoperation1Click);
    command(base, QStringLiteral("&Article"), QStringLiteral("Article1"), &TFprinc::Article1Click);
    command(base, QStringLiteral("&Cp ville"), QStringLiteral("Cpville1"), &TFprinc::Cpville1Click);
    command(base, QStringLiteral("&Propriétaire"), QStringLiteral("Propritaire1"),
            &TFprinc::Propritaire1Click);
    command(base, QStringLiteral("&Fournisseur"), QStringLiteral("Fournisseur1"),
            &TFprinc::Fournisseur1Click);
    QMenu* bus = MainMenu1->addMenu(QStringLiteral("&Gestion des bus"));
    command(bus, QStringLiteral("&Recherche Bus"), QStringLiteral("RechercheBus1"),
            &TFprinc::RechercheBus1Click);
    command(bus, QStringLiteral("É&chéances"), QStringLiteral("Echeances1"),
            &TFprinc::Echeances1Click);
    // A null menu puts the action straight on the menu bar, so "Encodage des km" is a top-level
    // entry.
    command(nullptr, QStringLiteral("Encodage des km"), QStringLiteral("Gestiondeskm1"),
            &TFprinc::Gestiondeskm1Click);
    QMenu* orders = MainMenu1->addMenu(QStringLiteral("&Gestion des commandes"));
    command(orders, QStringLiteral("Liste des commandes"), QStringLiteral("Listedescommandes1"),
            &TFprinc::Listedescommandes1Click);
    command(orders, QStringLiteral("commande non livree"), QStringLiteral("commandenonlivree1"),
            &TFprinc::commandenonlivree1Click);
    QMenu* aide = MainMenu1->addMenu(QStringLiteral("&Aide"));
    Manuel1 = command(aide, QStringLiteral("&Manuel d'utilisation"), QStringLiteral("Manuel1"),
                      &TFprinc::Manuel1Click);
    // F1 opens the manual in every window; in this one through the menu.
    Manuel1->setShortcut(QKeySequence::HelpContents);
    // The window's own F1 shortcut is turned off so that only the menu action answers the key
    // here.
    helpShortcut()->setEnabled(false);
    command(aide, QStringLiteral("À &propos de Corvanel"), QStringLiteral("Apropos1"),
            &TFprinc::Apropos1Click);

    StringGrid1 = new QTableWidget(this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setAccessibleName(QStringLiteral("Vue de la flotte"));
    StringGrid1->setColumnCount(6);
    // The row count is set again on every computation to the bus count plus one.
    StringGrid1->setRowCount(1);
    // The header names the columns; it is no row: row 0 is the first bus.
    StringGrid1->verticalHeader()->hide();
    StringGrid1->horizontalHeader()->setDefaultSectionSize(100);
    StringGrid1->horizontalHeader()->setStretchLastSection(true);
    StringGrid1->horizontalHeader()->setSectionsClickable(false);
    StringGrid1->verticalHeader()->setDefaultSectionSize(25);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The delegate is parented to the grid and is deleted with it.
    StringGrid1->setItemDelegate(new OverviewDelegate(*this, StringGrid1));
    connectHandler(this, StringGrid1, &QTableWidget::cellDoubleClicked,
                   &TFprinc::StringGrid1DblClick);
    StringGrid1->setHorizontalHeaderLabels(overviewColumnTitles());
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Historique1 = PopupMenu1->addAction(QStringLiteral("Historique du bus"));
    Historique1->setObjectName(QStringLiteral("Historique1"));
    connectHandler(this, Historique1, &QAction::triggered, &TFprinc::Historique1Click);
    // The context menu over the grid shows PopupMenu1's history entry as its own entry.
    overviewMenu_ = new ListMenu(StringGrid1, forms.boxes);
    overviewMenu_->setOwnEntries(PopupMenu1);

    // Starts on today's date; the echo into Edit1 comes only from a later change.
    DateTimePicker1 = new QDateEdit(QDate::currentDate(), this);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setAccessibleName(QStringLiteral("Date"));
    DateTimePicker1->setCalendarPopup(true);
    connectHandler(this, DateTimePicker1, &QDateEdit::dateChanged, &TFprinc::DateTimePicker1Change);

    Edit1 = new QLineEdit(QStringLiteral("Edit1"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setAccessibleName(QStringLiteral("Edit1"));

    DBGrid1 = makeGrid(forms.boxes, this, QStringLiteral("DBGrid1"));

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(MainMenu1);
    // The overview takes three parts of the height for DBGrid1's one.
    layout->addWidget(StringGrid1, 3);
    // The operations' colours, as "Échéances" says them.
    LegendPast = TFecheances::legendLabel(this, QStringLiteral("LegendPast"), DueState::Past);
    LegendSoon = TFecheances::legendLabel(this, QStringLiteral("LegendSoon"), DueState::Soon);
    auto* legends = new QHBoxLayout;
    legends->addWidget(LegendPast);
    legends->addSpacing(24);
    legends->addWidget(LegendSoon);
    legends->addStretch();
    layout->addLayout(legends);
    auto* line = new QHBoxLayout;
    line->addWidget(DateTimePicker1);
    line->addWidget(Edit1);
    line->addStretch();
    layout->addLayout(line);
    layout->addWidget(DBGrid1, 1);
    BackupStatus = new QLabel(this);
    BackupStatus->setObjectName(QStringLiteral("BackupStatus"));
    BackupStatus->setWordWrap(true);
    // Stays hidden until setBackupStatus is given text.
    BackupStatus->hide();
    layout->addWidget(BackupStatus);
}

void TFprinc::setBackupStatus(const QString& text) {
    BackupStatus->setText(text);
    // Empty text hides the line again, so no blank space is left.
    BackupStatus->setVisible(!text.isEmpty());
}

QAction* TFprinc::command(QMenu* menu, const QString& text, const QString& name,
                          void (TFprinc::*handler)()) {
    // With no menu, the action goes on the menu bar itself.
    QAction* a = menu ? menu->addAction(text) : MainMenu1->addAction(text);
    a->setObjectName(name);
    connectHandler(this, a, &QAction::triggered, handler);
    return a;
}

// Needs forms_.data set, since the format comes from its conversions.
void TFprinc::dataReady() {
    // The picker shows dates as every other date of the program does.
    DateTimePicker1->setDisplayFormat(forms_.data->conversions().dateFormat());
}

void TFprinc::FormActivate() {
    // Where the user left it, else at 200, 200.
    if (!placeRemembered()) move(200, 200);
    // The window and its empty grid are painted first, with a busy cursor;
    // the tables are opened and the overview computed right after.
    overviewPending_ = true;
    // This cursor is restored once, in activateWhenPainted.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QTimer::singleShot(0, this, [this] { activateWhenPainted(0); });
}

void TFprinc::activateWhenPainted(int tries) {
    // Retries every 10 ms while the window is not yet exposed, up to 50 tries (about half a
    // second). After that, or when there is no native window, it goes on regardless.
    if (windowHandle() && !windowHandle()->isExposed() && tries < 50) {
        QTimer::singleShot(10, this, [this, tries] { activateWhenPainted(tries + 1); });
        return;
    }
    // Paints at once, before the long table opening blocks the event loop.
    repaint();
    // The busy cursor goes before an error box shows.
    bool busy = true;
    // `busy` makes `idle` restore the cursor only once, however often it is called.
    auto idle = [&busy] {
        if (busy) QApplication::restoreOverrideCursor();
        busy = false;
    };
    run([this, &idle] {
        // The guard's destructor calls `idle` whenever the lambda leaves, thrown out of or not, so
        // the cursor is already back before run reports the error.
        struct Idle {
            const std::function<void()> done;
            ~Idle() { done(); }
        } whenDone{idle};
        Tdata& d = *forms_.data;
        // All sixteen tables are opened before CalculEntretienControle, which reads them.
        for (TTable* t :
             {&d.Tanalyse, &d.Tarticle, &d.Tbus, &d.Tbusoperation, &d.Tcontrole, &d.Tcpville,
              &d.Tdetailcommande, &d.Tentretien, &d.Tfournisseur, &d.Theader, &d.Tkm, &d.Toperation,
              &d.Tproprietaire, &d.Ttypebus, &d.Ttypeop, &d.Ttempo})
            t->setActive(true);
        CalculEntretienControle();
    });
    // Restores the cursor if the guard never ran; after the guard, this does nothing.
    idle();
    overviewPending_ = false;
    // A program that cannot store anything says so over its overview.
    const QString why = forms_.data->readOnlyReason();
    const QString advice = forms_.data->readOnlyAdvice();
    // The reason gets ".\n", then the data's own advice, or a default asking to free space and
    // restart.
    if (!why.isEmpty())
        forms_.boxes.message(why + QStringLiteral(".\n") +
                             (advice.isEmpty() ? QStringLiteral("Les données sont ouvertes en "
                                                                "lecture seule : relancez le "
                                                                "programme une fois de la place "
                                                                "libérée pour enregistrer.")
                                               : advice));
}

void TFprinc::CalculEntretienControle() {
    // Coloured within the horizon "Échéances" shows.
    const DueHorizon horizon = forms_.Fecheances ? forms_.Fecheances->horizon() : DueHorizon{};
    overview_ = computeFleetOverview(*forms_.data, QDate::currentDate(), horizon);
    StringGrid1->clearContents();
    // One row past the last bus stays empty: with 25 buses there are 26 rows and rows 0–24 are
    // filled.
    StringGrid1->setRowCount(static_cast<int>(overview_.size()) + 1);
    for (int r = 0; r < static_cast<int>(overview_.size()); ++r) {
        const OverviewRow& row = overview_[static_cast<size_t>(r)];
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem(row.cells[static_cast<size_t>(c)]);
            // Every cell of the row holds the bus identifier; busAtRow reads it from column 0.
            item->setData(kBusIdRole, row.busId);
            // Column 3 is coloured when the inspection is overdue. Column 5 takes its colour from
            // the operation state, unless that state is None.
            if (c == 3 && row.inspectionOverdue) item->setBackground(overdueInspectionColour());
            if (c == 5 && row.operationState != DueState::None)
                item->setBackground(operationColour(row.operationState));
            StringGrid1->setItem(r, c, item);
        }
    }
    if (!columnsSized_) {
        // Each column as wide as its widest text or title, the last one
        // taking what is left; once sized, the widths are the user's.
        StringGrid1->resizeColumnsToContents();
        // Sizing the last column to its texts ends its stretching: set again.
        StringGrid1->horizontalHeader()->setStretchLastSection(false);
        StringGrid1->horizontalHeader()->setStretchLastSection(true);
        // An empty overview leaves the columns unsized, so they are sized at the next computation.
        // Once sized, the remembered widths are applied over the content widths.
        columnsSized_ = !overview_.empty();
        if (columnsSized_) restoreColumns();
    }
}

std::optional<qint64> TFprinc::busAtRow(int row) const {
    // A negative row, or a row with no item (such as the extra last row), gives no bus.
    const QTableWidgetItem* item = row >= 0 ? StringGrid1->item(row, 0) : nullptr;
    if (!item) return std::nullopt;
    const QVariant id = item->data(kBusIdRole);
    // An invalid identifier or a zero gives no bus. The stored number is rounded, so 12.0 gives
    // 12.
    if (!id.isValid() || id.toDouble() == 0) return std::nullopt;
    return static_cast<qint64>(std::llround(id.toDouble()));
}

QString TFprinc::readingToolTip(int r) const {
    const std::optional<qint64> bus = busAtRow(r);
    // A tip is given only for a bus row whose kilometre cell (column 4) is empty, and only when
    // Tkm is open.
    if (!bus || !StringGrid1->item(r, 4) || !StringGrid1->item(r, 4)->text().isEmpty()) return {};
    const Tdata& d = *forms_.data;
    if (!d.Tkm.active()) return {};
    const QDate today = QDate::currentDate();
    const std::optional<PreviousReading> latest =
        findPreviousReading(d.Tkm, double(*bus), today.addDays(1));
    const QString notYet = QStringLiteral("Kilomètres pas encore saisis");
    if (!latest) return notYet + QStringLiteral(" ; aucun relevé plus ancien");
    return notYet + QStringLiteral(" ; dernier relevé %1 km le %2")
                        .arg(d.conversions().formatGrouped(latest->kilometres),
                             d.conversions().formatDate(latest->day));
}

QString TFprinc::cellToolTip(int r, int c) const {
    // Cells outside the overview, including the extra last row, get no tip.
    if (r < 0 || r >= static_cast<int>(overview_.size()) || c < 0 || c >= 6) return {};
    const OverviewRow& row = overview_[static_cast<size_t>(r)];
    const Conversions& conv = forms_.data->conversions();
    QString why;
    if (c == 3 && row.inspectionOverdue)
        why = QStringLiteral("Contrôle dépassé depuis le ") + conv.formatDate(row.inspectionLimit);
    // The reason depends on the column: inspection date for 3, operation reason for 5, latest
    // reading for 4.
    if (c == 5) why = row.operationWhy;
    if (c == 4) why = readingToolTip(r);
    const QString& text = row.cells[static_cast<size_t>(c)];
    // The text is cut when it is wider than the column less the cell's margins.
    const int margin =
        2 *
        (StringGrid1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, StringGrid1) + 1);
    const bool cut =
        StringGrid1->fontMetrics().horizontalAdvance(text) + margin > StringGrid1->columnWidth(c);
    if (!cut) return why;
    // A cut cell shows its full text, followed on a new line by the reason when there is one.
    return why.isEmpty() ? text : text + QStringLiteral("\n") + why;
}

void TFprinc::showWindow(TForm* window, Overview overview) {
    // A missing or unbuilt window is ignored; ShowModal blocks until the window closes.
    if (!window || !window->built()) return;
    window->ShowModal();
    // What the window and those it opened changed shows at once.
    if (overview == Overview::Recompute) CalculEntretienControle();
}

void TFprinc::Quitter1Click() {
    // Typed data is stored, not lost: every open table completes its pending
    // change before the program ends; a refusal keeps the program open.
    for (TTable* t : forms_.data->tables())
        if (t->active()) t->checkBrowseMode();
    // Window places are remembered before the quit signal, so they are saved even though the
    // program then ends.
    remember();
    emit quitRequested();
}

void TFprinc::ypedebus2Click() {
    // The bus type, operation type and bus search windows recompute the overview on closing. The
    // others leave it as it is.
    showWindow(forms_.Flistetypebus, Overview::Recompute);
}
void TFprinc::ypeoperation1Click() {
    showWindow(forms_.Flistetypeoperation, Overview::Recompute);
}
void TFprinc::Article1Click() {
    showWindow(forms_.Farticle);
}
void TFprinc::Cpville1Click() {
    showWindow(forms_.Fcp);
}
void TFprinc::Propritaire1Click() {
    showWindow(forms_.Flistepro);
}
void TFprinc::Fournisseur1Click() {
    showWindow(forms_.Flistefou);
}
void TFprinc::RechercheBus1Click() {
    showWindow(forms_.Flistebus, Overview::Recompute);
}
void TFprinc::Echeances1Click() {
    showWindow(forms_.Fecheances);
}
void TFprinc::Gestiondeskm1Click() {
    showWindow(forms_.Flistekm);
}
void TFprinc::Listedescommandes1Click() {
    showWindow(forms_.Fheader);
}
void TFprinc::commandenonlivree1Click() {
    showWindow(forms_.Fcommandenonlivree);
}

void TFprinc::Manuel1Click() {
    showManual(objectName());
}

void TFprinc::showManual(const QString& window) {
    const QString path = manualPath();
    if (path.isEmpty()) {
        boxes().message(
            QStringLiteral("Le manuel d'utilisation est introuvable : le paquet "
                           "installe doc/corvanel/manuel/manuel.html sous share"));
        return;
    }
    // The help window is made once, on first use, and reused. It has no parent until showSection
    // gives it one.
    if (!help_) help_ = new HelpWindow(path);
    // In front of the window the user is in (a modal one blocks the others).
    QWidget* front = QApplication::activeModalWidget();
    // The anchor is the window's object name, "Fprinc" here.
    help_->showSection(window, front ? front : this);
}

void TFprinc::setFleetDescription(const QString& description) {
    fleetDescription_ = description;
}

QString TFprinc::aboutText() const {
    QString fleet = fleetDescription_;
    // Without a description, the fleet is named by the folder that holds the bus table's file.
    if (fleet.isEmpty() && forms_.data)
        fleet = QStringLiteral("dossier ") +
                QFileInfo(QString::fromStdString(forms_.data->Tbus.filePath())).absolutePath();
    return QStringLiteral(
               "Corvanel %1\nSuivi technique d'une flotte de bus\n\n"
               "Flotte : %2\nQt %3\n\n"
               "Licence : logiciel propriétaire, tous droits réservés.")
        .arg(QStringLiteral(CORVANEL_APP_VERSION), fleet, QString::fromLatin1(qVersion()));
}

void TFprinc::Apropos1Click() {
    boxes().message(aboutText());
}

void TFprinc::DateTimePicker1Change() {
    Edit1->setText(forms_.data->conversions().formatDate(DateTimePicker1->date()));
}

void TFprinc::StringGrid1DblClick() {
    // The card opens on the bus of the row clicked, found by its identifier;
    // the row after the last bus keeps the current bus.
    const int r = StringGrid1->currentRow();
    if (const std::optional<qint64> id = busAtRow(r)) {
        // Locating by BUS_ID makes that bus current for the card. When it fails, the bus was
        // deleted after the overview was computed: the user is told, the overview is recomputed,
        // and no card opens.
        if (!forms_.data->Tbus.locate(cat::bus::BUS_ID, QVariant(double(*id)))) {
            boxes().message(QStringLiteral("Ce bus n'existe plus"));
            CalculEntretienControle();
            return;
        }
    }
    showWindow(forms_.Ffichebusdetail, Overview::AsItIs);
}

void TFprinc::Historique1Click() {
    const int r = overviewMenu_->contextRow();
    // The context row is the right-clicked row. Checking it against the overview size rejects the
    // extra empty row and clicks outside any row.
    if (r < 0 || r >= static_cast<int>(overview_.size())) {
        boxes().message(QStringLiteral("Aucun bus n'est sélectionné"));
        return;
    }
    const std::optional<qint64> id = busAtRow(r);
    if (!id) {
        boxes().message(QStringLiteral("Le bus sélectionné n'a pas d'identifiant"));
        return;
    }
    forms_.Fhistoriquebus->showBus(*id);
}

}  // namespace corvanel
