// The order window Fdetailcommande: the fields of the current order header
// (Theader) and the grid of every order line of every order, each line
// showing the number of the order it belongs to. Shown by the header list's
// "&Détail" and "&Nouveau" and by a double click in the undelivered orders.
// It opens with the focus in the line grid, so that a stray key does not
// replace the order's number.
#pragma once

#include <QLabel>
#include <QPushButton>

#include "controls/TDBCheckBox.h"
#include "controls/TDBDateTimePicker.h"
#include "controls/TDBEdit.h"
#include "controls/TDBGrid.h"
#include "controls/TDBLookupComboBox.h"
#include "controls/TDBMemo.h"
#include "windows/Forms.h"

namespace corvanel {

class TFdetailcommande : public TForm {
    Q_OBJECT
  public:
    explicit TFdetailcommande(Forms& forms);
    static FormDesign design();

    QLabel* Label1;                        // "Numéro"
    QLabel* Label2;                        // "Date"
    QLabel* Label3;                        // "Remarques"
    QLabel* Label4;                        // "Commentaires"
    QLabel* Label5;                        // "Livraison"
    QLabel* Label6;                        // "Facturation"
    TDBEdit* DBEdit1;                      // HEA_NUM
    TDBDateTimePicker* DateTimePicker1;    // HEA_DATE
    TDBMemo* DBMemo1;                      // HEA_REM
    TDBEdit* DBEdit3;                      // HEA_COM
    TDBCheckBox* DBCheckBox1;              // HEA_LIV, caption "Livre"
    TDBLookupComboBox* DBLookupComboBox1;  // hea_pronoml: writes HEA_PROIDL
    TDBLookupComboBox* DBLookupComboBox2;  // hea_pronomf: writes HEA_PROIDF
    // Editable grid on Ddetailcommande: quantity, delivered, bus
    // identification, article label, order number.
    TDBGrid* DBGrid1;
    QPushButton* btok;
    QPushButton* btannuler;
    QPushButton* btsupprimer;
    QPushButton* btimprimer;

    // Handlers. Each runs inside the window's guard when a control starts it.

    // Stores Tdetailcommande's pending change, except a new line the user
    // typed nothing into, which is dropped (storeUnlessUntouched); closes. A
    // header change stays pending until Theader next completes its pending
    // change.
    void btokClick();
    // Cancels the pending changes of Tdetailcommande and of Theader (a new
    // order nothing was stored for is discarded), closes.
    void btannulerClick();
    // Deletes the current line without a question: a pending new line is
    // discarded, a stored line removed; without lines the table's failure
    // reaches the error box.
    void btsupprimerClick();
    // Completes the pending changes of the header and of the lines (what the
    // window shows is stored, as moving to another row would), then shows the
    // print preview of the current order (see OrderDocuments.h).
    void btimprimerClick();

  protected:
    void dataReady() override;

  private:
    Forms& forms_;
};

}  // namespace corvanel
