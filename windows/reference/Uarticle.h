// The article list Farticle: the spare-part articles by label, where the user
// adds, edits and deletes articles. Every action works on the current record
// of Tarticle, the row selected in the grid; the article card edits it.
#pragma once

#include <QPushButton>

#include "controls/TDBGrid.h"
#include "windows/Forms.h"

namespace corvanel {

class TFarticle : public TForm {
    Q_OBJECT
  public:
    explicit TFarticle(Forms& forms);
    static FormDesign design();

    // Read-only grid on Darticle: the label.
    TDBGrid* DBGrid1;
    QPushButton* Btnouveau;  // "Nouveau"
    QPushButton* Btmodifier;
    QPushButton* btsupprimer;
    QPushButton* btok;

    // Appends an article (its ART_ID allocated) and shows the article card on
    // it. After: the stored new article is current; when the card stored
    // nothing, the article selected before is current again; a new article
    // the card left pending ("Annuler") stays pending and current.
    void BtnouveauClick();
    // Shows the article card on the current article.
    void BtmodifierClick();
    // Deletes the current article; any refusal or failure (an order line
    // names the article, the user says No, no article) shows "Suppression
    // impossible" and the article stays.
    void btsupprimerClick();
    // Posts a change still pending (a new article is stored even with
    // nothing typed) and closes the list.
    void btokClick();

  protected:
    void dataReady() override;

  private:
    Forms& forms_;
};

}  // namespace corvanel
