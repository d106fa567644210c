// The main window: the menu that opens every other window, and the fleet
// overview grid.
#pragma once

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTableWidget>
#include <optional>
#include <vector>

#include "app/HelpWindow.h"
#include "controls/TDBGrid.h"
#include "database/fleet/FleetOverview.h"
#include "windows/Forms.h"

namespace corvanel {

class ListMenu;

class TFprinc : public TForm {
    Q_OBJECT
  public:
    explicit TFprinc(Forms& forms);
    static FormDesign design();
    void dataReady() override;

    // Rebuilds the fleet overview grid from the tables.
    void CalculEntretienControle();
    // True from the activation until the tables are open and the overview
    // shown (or the activation stopped on an error).
    bool overviewPending() const { return overviewPending_; }
    // The tooltip of a cell of the overview: the whole text when the column
    // cuts it, the reason of an overdue colour, for an empty reading the
    // bus's latest reading with kilometres; "" when none.
    QString cellToolTip(int row, int column) const;
    // The identifier of the bus a row of the grid shows; nullopt for the
    // row after the last bus and a bus without identifier.
    std::optional<qint64> busAtRow(int row) const;
    // The buses of the overview's rows, in row order.
    const std::vector<OverviewRow>& overview() const { return overview_; }

    QTableWidget* StringGrid1;
    // The legend of the operations' colours, under the overview.
    QLabel* LegendPast;
    QLabel* LegendSoon;
    // The overview's context menu: "Historique du bus", then the list entries.
    QMenu* PopupMenu1;
    QAction* Historique1;
    QAction* Manuel1;
    QDateEdit* DateTimePicker1;
    QLineEdit* Edit1;
    TDBGrid* DBGrid1;  // bound to no data source: always empty
    QMenuBar* MainMenu1;
    QMenu* Fichier1;
    // The status line under the overview: what is wrong with the fleet's
    // copies (FleetBackup); hidden when all is well.
    QLabel* BackupStatus;
    void setBackupStatus(const QString& text);

    // Background colours of an overdue inspection, and of an operation as
    // "Échéances" colours it (past, within the horizon it remembers).
    static QColor overdueInspectionColour();
    static QColor operationColour(DueState state);

    void Quitter1Click();
    void ypedebus2Click();
    void ypeoperation1Click();
    void Article1Click();
    void Cpville1Click();
    void Propritaire1Click();
    void Fournisseur1Click();
    void RechercheBus1Click();
    // "&Échéances": what is due.
    void Echeances1Click();
    void Gestiondeskm1Click();
    void Listedescommandes1Click();
    // "commande non livree": the undelivered orders.
    void commandenonlivree1Click();
    // "&Aide" → "&Manuel d'utilisation" (F1): the manual at this window's
    // section.
    void Manuel1Click();
    // "À &propos de Corvanel": the message box with aboutText().
    void Apropos1Click();
    // The manual at the section of `window` (an object name), in front of
    // the window the user is in; a message when it is found nowhere.
    void showManual(const QString& window);
    HelpWindow* helpWindow() const { return help_; }
    // The version, the fleet (setFleetDescription, else the data folder),
    // the Qt version and the licence.
    QString aboutText() const;
    // How "À propos" names the fleet: "dossier /srv/flotte", "base « ... »".
    void setFleetDescription(const QString& description);
    void DateTimePicker1Change();
    // Opens the card of the bus of the current row, found by its
    // identifier; a bus deleted since the overview was computed is said to
    // be gone and the overview computed again.
    void StringGrid1DblClick();
    // "Historique du bus": the history of the bus of the row the menu was
    // opened on; on the row after the last bus it only says there is none.
    void Historique1Click();

  signals:
    // "&Quitter" was chosen and every pending change could be completed.
    void quitRequested();

  protected:
    void FormActivate() override;

  private:
    // Opens the tables and computes the overview once the window (with its
    // empty grid) has been painted.
    void activateWhenPainted(int tries);
    // Whether the overview is computed again when a window closes: after
    // every window where buses, readings, visits, inspections, models,
    // operation types or their links can change (the mileage window and the
    // bus card compute it themselves when they close).
    enum class Overview { AsItIs, Recompute };
    void showWindow(TForm* window, Overview overview = Overview::AsItIs);
    // "Kilomètres pas encore saisis ; dernier relevé 409 066 km le
    // 17/12/2026" for a row whose reading cell is empty (its newest reading,
    // today's as a rule, has no kilometres yet): the bus's latest reading
    // with kilometres; "" otherwise.
    QString readingToolTip(int row) const;
    QAction* command(QMenu* menu, const QString& text, const QString& name,
                     void (TFprinc::*handler)());

    Forms& forms_;
    ListMenu* overviewMenu_;
    std::vector<OverviewRow> overview_;
    bool overviewPending_ = false;
    bool columnsSized_ = false;
    QPointer<HelpWindow> help_;
    QString fleetDescription_;
};

}  // namespace corvanel
