// The header list Fheader: the purchase-order headers in a grid, where the
// user adds, edits and deletes orders and opens the order window on the
// current one. Every action works on the current record of Theader.
#pragma once

#include <QDate>
#include <QPushButton>
#include <functional>

#include "controls/TDBGrid.h"
#include "windows/Forms.h"

namespace corvanel {

class TFheader : public TForm {
    Q_OBJECT
  public:
    explicit TFheader(Forms& forms);
    static FormDesign design();

    // Editable grid on Dheader: identifier, number, date, delivered.
    TDBGrid* DBGrid1;
    QPushButton* btdetail;
    QPushButton* btnouveau;
    QPushButton* btsupprimer;
    QPushButton* btok;

    // The day a new order is dated (the system's date; tests pin it).
    std::function<QDate()> today = [] { return QDate::currentDate(); };

    // Handlers. Each runs inside the window's guard when a control starts it.

    // Shows the order window modally on the current header.
    void btdetailClick();
    // Starts a header (startOrder: its HEA_ID allocated, dated today,
    // numbered one more than the largest stored HEA_NUM, not delivered) and
    // shows the order window on it. The new header stays pending until
    // Theader completes its pending change; when the order window closes, a
    // header the user typed nothing into is dropped (ProgramRow), whether
    // still pending or stored meanwhile.
    void btnouveauClick();
    // Deletes the current header; any refusal or failure (a line refers to
    // the order, the user says No, no header) shows "Suppression impossible"
    // and the header stays.
    void btsupprimerClick();
    // Stores a header still pending (completing Theader's pending change: a
    // new header nothing was written into is dropped), then closes: the
    // only way out.
    void btokClick();

  protected:
    void dataReady() override;

  private:
    Forms& forms_;
};

}  // namespace corvanel
