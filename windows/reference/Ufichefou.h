// The supplier card Ffichefou: the fields of the current record of
// Tfournisseur, every one editable, the identifier included; the postal code
// is chosen by its code or by its locality, both writing FOUR_CP_ID, so that
// choosing one shows the other. Shown by the supplier list's "&Nouveau" (on
// a new supplier) and "&Modifier".
#pragma once

#include <QLabel>
#include <QPushButton>

#include "controls/TDBEdit.h"
#include "controls/TDBLookupComboBox.h"
#include "windows/Forms.h"

namespace corvanel {

class TFfichefou : public TForm {
    Q_OBJECT
  public:
    explicit TFfichefou(Forms& forms);
    static FormDesign design();

    QLabel* Label1;                        // "Identifiant Fournisseur"
    QLabel* Label2;                        // "Societe"
    QLabel* Label3;                        // "Rue"
    QLabel* Label4;                        // "Numéro"
    QLabel* Label5;                        // "Representant"
    QLabel* Label6;                        // "Code Postal"
    QLabel* Label7;                        // "Ville"
    TDBEdit* DBEdit1;                      // FOUR_ID
    TDBEdit* DBEdit2;                      // FOUR_SOC
    TDBEdit* DBEdit3;                      // FOUR_RUE
    TDBEdit* DBEdit4;                      // FOUR_NUM
    TDBEdit* DBEdit5;                      // FOUR_PRE
    TDBLookupComboBox* DBLookupComboBox1;  // FOU_C_CP: writes FOUR_CP_ID
    TDBLookupComboBox* DBLookupComboBox2;  // FOU_CP_VILLE: writes FOUR_CP_ID
    QPushButton* btok;                     // "&Ok"
    QPushButton* btannuler;                // "&Annuler"

    // Posts Tfournisseur's pending change, modified or not (a new supplier
    // is stored even with nothing typed), and closes.
    void btokClick();
    // Cancels Tfournisseur's pending change. On an edited supplier the card
    // stays open, showing the supplier as stored; on a new supplier it also
    // closes, so that no further typing edits whichever supplier would then
    // be current.
    void btannulerClick();

    // Whether the card's last showing dropped the new supplier it showed.
    bool newSupplierDropped() const { return newSupplierDropped_; }

  protected:
    void dataReady() override;
    void FormActivate() override;

  private:
    Forms& forms_;
    bool newSupplierDropped_ = false;
};

}  // namespace corvanel
