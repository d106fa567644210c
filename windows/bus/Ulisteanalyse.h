// The analysis window Flisteanalyse: the laboratory analyses of the current
// bus (the current record of Tbus), in an editable grid. While the window is
// shown, Tanalyse is filtered to that bus; the filter is applied once per
// showing and lifted when the window closes.
#pragma once

#include <QPushButton>

#include "controls/TDBGrid.h"
#include "windows/Forms.h"

namespace corvanel {

class TFlisteanalyse : public TForm {
    Q_OBJECT
  public:
    explicit TFlisteanalyse(Forms& forms);
    static FormDesign design();

    // Editable grid on Danalyse: ANA_ID, ANA_DATEEN, ANA_DATERE, ANA_RESULT,
    // ANA_BUS_ID and "ana_bus_numid", a field the table does not have (an
    // empty column titled with that name).
    TDBGrid* DBGrid1;
    QPushButton* btok;           // "&Ok"
    QPushButton* btnsupprimmer;  // "&Supprimer"

    // Posts Tanalyse if it is in Edit or Insert, then closes.
    void btokClick();
    // Deletes the current analysis at once, without a question; any failure
    // (no analysis) shows "Suppression impossible".
    void btnsupprimmerClick();

  protected:
    void dataReady() override;
    // Sets Tanalyse's filter to "ana_bus_id =" and the current bus's BUS_ID,
    // then turns it on (which completes the pending change, storing the
    // analysis the bus list appended, and moves to the bus's first analysis).
    void FormActivate() override;
    // Turns Tanalyse's filter off.
    void FormClose() override;

  private:
    Forms& forms_;
};

}  // namespace corvanel
