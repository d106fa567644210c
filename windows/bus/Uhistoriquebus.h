// The history of one bus, Fhistoriquebus, shown by "Historique du bus" in
// the context menu of the bus list and of the main window's overview, on the
// bus of the row the menu was opened on: who the bus is, its kilometres per
// month over the last 24 months as a bar chart with the average per day,
// and three tabs: the time line of its visits (comments and operations
// written out), inspections and analyses; its order lines with their
// amounts and the total per year; the months' figures. "&Imprimer" shows the
// print preview of the whole history, from which the user prints or saves a
// PDF. The window only shows what database/fleet/BusHistoryReport.h computes.
#pragma once

#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <functional>

#include "database/fleet/BusHistoryReport.h"
#include "windows/Forms.h"

class QChartView;
class QChart;

namespace corvanel {

class TFhistoriquebus : public TForm {
    Q_OBJECT
  public:
    explicit TFhistoriquebus(Forms& forms);
    static FormDesign design();

    QLabel* Label1;             // plate, fleet number, model, owner
    QLabel* Label2;             // commissioning, latest kilometres
    QChartView* Chart1;         // kilometres per month, average per day
    QTabWidget* PageControl1;   // "Chronologie", "Commandes", "Kilomètres par mois"
    QTableWidget* StringGrid1;  // the time line
    QTableWidget* StringGrid2;  // the order lines
    QTableWidget* StringGrid3;  // the totals per year
    QTableWidget* StringGrid4;  // the months
    QPushButton* btimprimer;
    QPushButton* btfermer;

    // The day the history is computed for (the system's date; tests pin it).
    std::function<QDate()> today = [] { return QDate::currentDate(); };

    // Computes the history of bus `busId` and fills the window with it.
    // Throws what the computation throws (no such bus, a table closed); the
    // window then shows what it showed before.
    void load(qint64 busId);
    // load(), then shows the window modally.
    void showBus(qint64 busId);
    const BusStory& history() const { return history_; }

    // The chart as a picture, for the print.
    QImage chartImage() const;
    // "&Imprimer": the print preview of the history.
    void btimprimerClick();
    // "&Fermer".
    void btfermerClick();

  private:
    void fill();
    void fillChart();

    Forms& forms_;
    BusStory history_;
};

}  // namespace corvanel
