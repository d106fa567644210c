// The undelivered orders Fcommandenonlivree, main menu "&Gestion des
// commandes", command "commande non livree": every line not yet delivered of
// every order not marked delivered, oldest order first, with the order's
// number, date and age in days, the bus, the article, its supplier and the
// quantity. Read-only; recomputed each time the window is shown and after
// the order window it opens closes.
#pragma once

#include <QDate>
#include <QPushButton>
#include <QTableWidget>
#include <functional>
#include <vector>

#include "database/fleet/Orders.h"
#include "windows/Forms.h"

namespace corvanel {

class TFcommandenonlivree : public TForm {
    Q_OBJECT
  public:
    explicit TFcommandenonlivree(Forms& forms);
    static FormDesign design();

    QTableWidget* StringGrid1;
    QPushButton* btimprimer;
    QPushButton* btok;

    // The day the ages are counted to (the system's date; tests pin it).
    std::function<QDate()> today = [] { return QDate::currentDate(); };

    // The lines shown, in row order.
    const std::vector<UndeliveredLine>& lines() const { return lines_; }

    // Recomputes the lines and fills the grid.
    void Calcul();
    // A double click on a line: makes its order the current header and
    // shows the order window on it; the list is recomputed when it closes.
    void StringGrid1DblClick();
    // Shows the print preview of the list.
    void btimprimerClick();
    // Closes.
    void btokClick();

  protected:
    void FormActivate() override;

  private:
    Forms& forms_;
    std::vector<UndeliveredLine> lines_;
};

}  // namespace corvanel
