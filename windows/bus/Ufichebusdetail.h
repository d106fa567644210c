// The bus card Ffichebusdetail: the fields of the current record of Tbus,
// every one editable, the model and the owner chosen in lookup combo boxes.
// Shown by the bus list's "&Nouveau" (on a new bus) and "&Modifier", and by a
// double click on the fleet overview. Closing it, however it closes,
// recomputes the fleet overview.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVariant>

#include "controls/TDBEdit.h"
#include "controls/TDBLookupComboBox.h"
#include "windows/Forms.h"

namespace corvanel {

class TFfichebusdetail : public TForm {
    Q_OBJECT
  public:
    explicit TFfichebusdetail(Forms& forms);
    static FormDesign design();

    QLabel* Label1;                        // "Identifiant Bus"
    QLabel* Label2;                        // "Numéro de Plaque"
    QLabel* Label3;                        // "Date de Mise en Service"
    QLabel* Label4;                        // "Numéro de Chassis"
    QLabel* Label5;                        // "Numéro d'identification"
    QLabel* Label6;                        // "Modèle"
    QLabel* Label7;                        // "Propriétaire"
    TDBEdit* DBEdit1;                      // BUS_ID
    TDBEdit* DBEdit2;                      // BUS_NUMPL
    TDBEdit* DBEdit3;                      // BUS_DTMES
    TDBEdit* DBEdit4;                      // BUS_NUMCHA
    TDBEdit* DBEdit5;                      // BUS_NUMID
    TDBLookupComboBox* DBLookupComboBox1;  // Bus_tybu_mod: writes BUS_TYBUID
    TDBLookupComboBox* DBLookupComboBox2;  // bus_pro_nom: writes BUS_PRO_ID
    QFrame* Panel1;                        // sky blue, caption "Panel1"
    QPushButton* btnok;
    QPushButton* btannuler;

    // "&Ok". First has the typed text written and checks the identifier
    // (Tdata::busIdentifierProblem): a problem is said in the message box
    // and the card stays open with the change pending. Otherwise: turns
    // Tbus's filter off
    // (completing the pending change: a bus with fields written is stored, an
    // untouched new bus discarded), selects tag "ibus_pk", posts a change
    // still pending, makes the bus the card showed current again and closes.
    void btnokClick();
    // "&Annuler": cancels Tbus's pending change and closes.
    void btannulerClick();

    // Whether the card's last closing left the bus it showed current: false
    // after a new bus that was not stored (cancelled, or left untouched).
    bool shownBusKept() const { return shownBusKept_; }

  protected:
    void dataReady() override;
    // Notes the identifier of the bus shown, for the checks of "&Ok".
    void FormActivate() override;
    // Recomputes the fleet overview (Tbus keeps its current row).
    void FormClose() override;

  private:
    Forms& forms_;
    QVariant shownId_;
    bool shownBusKept_ = true;
};

}  // namespace corvanel
