// The article card FficheArticle: the fields of the current record of
// Tarticle, every one editable, the identifier included; the supplier is
// chosen by its company name or typed as its identifier, both writing
// ART_FOURID. Shown by the article list's "Nouveau" (on a new article) and
// "Modifier".
#pragma once

#include <QLabel>
#include <QPushButton>

#include "controls/TDBEdit.h"
#include "controls/TDBLookupComboBox.h"
#include "windows/Forms.h"

namespace corvanel {

class TFficheArticle : public TForm {
    Q_OBJECT
  public:
    explicit TFficheArticle(Forms& forms);
    static FormDesign design();

    QLabel* Label1;                        // "Identifiant"
    QLabel* Label2;                        // "Numéro de fournisseurs"
    QLabel* Label3;                        // "Reference"
    QLabel* Label4;                        // "Description"
    QLabel* Label5;                        // "Prix unitaire"
    QLabel* Label6;                        // "Identifiant Fournisseur"
    QLabel* Label7;                        // "Libelle"
    QLabel* Label8;                        // "Fournisseur"
    TDBEdit* DBEdit1;                      // ART_ID
    TDBEdit* DBEdit2;                      // ART_NUMFOU
    TDBEdit* DBEdit3;                      // ART_REF
    TDBEdit* DBEdit4;                      // ART_DES
    TDBEdit* DBEdit5;                      // ART_PXUNI
    TDBEdit* DBEdit6;                      // ART_FOURID
    TDBEdit* DBEdit7;                      // ART_LIB
    TDBLookupComboBox* DBLookupComboBox1;  // ART_FOUR_SOC: writes ART_FOURID
    QPushButton* btok;                     // "Ok"
    QPushButton* btannuler;                // "Annuler"

    // Turns Tarticle's filter off (completing the pending change: an article
    // with fields written is stored, an untouched new article discarded),
    // selects tag "iart_pk", posts a change still pending, makes the article
    // the card showed current again and closes.
    void btokClick();
    // Cancels Tarticle's pending change (a new article is dropped, typed
    // changes of an article are undone) and closes the card.
    void btannulerClick();

    // Whether the card's last closing left the article it showed current:
    // false after "Ok" on a new article into which nothing was typed, and
    // after "Annuler" on a new article.
    bool shownArticleKept() const { return shownArticleKept_; }

  protected:
    void dataReady() override;
    void FormActivate() override;

  private:
    Forms& forms_;
    bool shownArticleKept_ = true;
};

}  // namespace corvanel
