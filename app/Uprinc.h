// The main window: the menu that opens every other window, and the fleet
// overview grid.
#pragma once

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <vector>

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
    // cuts it, the reason of an overdue colour; "" when none.
    QString cellToolTip(int row, int column) const;
    // The buses of the overview's rows, in row order.
    const std::vector<OverviewRow>& overview() const { return overview_; }

    QTableWidget* StringGrid1;
    // The legend of the operations' colours, under the overview.
    QLabel* LegendPast;
    QLabel* LegendSoon;
    // The overview's context menu: "Historique du bus", then the list entries.
    QMenu* PopupMenu1;
    QAction* Historique1;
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
    void DateTimePicker1Change();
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
    void showWindow(TForm* window);
    QAction* command(QMenu* menu, const QString& text, const QString& name,
                     void (TFprinc::*handler)());

    Forms& forms_;
    ListMenu* overviewMenu_;
    std::vector<OverviewRow> overview_;
    bool overviewPending_ = false;
};

}  // namespace corvanel
