// What is due, Fecheances, main menu "&Gestion des bus", command
// "&Échéances": every maintenance operation and technical inspection past or
// due within the horizon the user sets (days and kilometres), one row each,
// most urgent first, coloured by state with a legend below; a click on a
// column title sorts by it. Computed each time the window is shown and after
// the bus card it opens closes; changing the horizon only picks other rows.
// "&Imprimer" prints a workshop sheet per bus listed; the grid's popup menu
// prints those of the buses of the selected rows.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <functional>
#include <optional>
#include <vector>

#include "controls/SortableListModel.h"
#include "database/fleet/DueList.h"
#include "windows/Forms.h"

namespace corvanel {

class TFecheances : public TForm {
    Q_OBJECT
  public:
    explicit TFecheances(Forms& forms);
    static FormDesign design();

    QLabel* Label1;  // "Horizon :"
    QSpinBox* SpinEditJours;
    QSpinBox* SpinEditKm;
    // Which rows: the whole fleet, one model ("Modèle : Citaro") or one bus
    // (its plate); and whether the types never done on a bus are shown.
    QComboBox* ComboFiltre;
    QCheckBox* CheckJamais;
    QLabel* LabelNombre;  // how many rows, and how many buses
    QTableView* StringGrid1;
    QMenu* PopupMenu1;
    QAction* FichesSelection1;  // "Imprimer les fiches des bus sélectionnés"
    QLabel* LabelDepassee;      // the legend: past
    QLabel* LabelHorizon;       // the legend: due within the horizon
    QLabel* LabelDate;          // what the dates are
    QPushButton* btimprimer;
    QPushButton* btok;

    // Background colours of the rows: past, due within the horizon; the
    // colour of a state (invalid for none), and its legend, as the main
    // window's overview shows them too.
    static QColor pastColour();
    static QColor soonColour();
    static QColor colourOf(DueState state);
    static QLabel* legendLabel(QWidget* parent, const QString& name, DueState state);

    // The day days are counted from (the system's date; tests pin it).
    std::function<QDate()> today = [] { return QDate::currentDate(); };

    const DueList& list() const { return list_; }
    // The horizon the boxes show.
    DueHorizon horizon() const;
    // The items shown, in the grid's order as it is sorted now.
    std::vector<const DueItem*> shownItems() const;

    // Computes the list from the tables and shows it.
    void Calcul();
    // Shows the items of the list within the horizon, keeping the sort.
    void Affiche();
    // A double click on a row: the bus card on that row's bus; the list is
    // computed again when the card closes.
    void StringGrid1DblClick();
    // Shows the print preview of the workshop sheets of the buses listed.
    void btimprimerClick();
    // The same for the buses of the selected rows only.
    void FichesSelection1Click();
    // Closes.
    void btokClick();

  protected:
    // Takes back the horizon and the sort the user left, then computes.
    void FormActivate() override;
    // Remembers the horizon and the sort for the next showing and session.
    void FormClose() override;

  private:
    // The columns sized from the texts of the rows shown.
    void fitColumns(const std::vector<SortableListModel::Row>& rows);

    // The filter's entries from the list's buses and models, the one chosen
    // kept when it is still there.
    void fillFilter();
    // Whether the item passes the filter and the never-done box.
    bool chosen(const DueItem& item) const;

    Forms& forms_;
    SortableListModel* model_;
    DueList list_;
    std::vector<const DueItem*> shown_;  // in the order given to the model
};

}  // namespace corvanel
