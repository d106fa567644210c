// The application driven as a user drives the article, supplier, postal-code
// and owner windows (see WindowsFixture), over a small data set: two postal
// codes, two suppliers and two articles.
#pragma once

#include "support/WindowsFixture.h"
#include "windows/reference/Uarticle.h"
#include "windows/reference/Ucp.h"
#include "windows/reference/Ufichearticle.h"
#include "windows/reference/Ufichefou.h"
#include "windows/reference/Ulistefou.h"
#include "windows/reference/Ulistepro.h"

namespace corvanel::test {

class ArticlesSuppliersFixture : public WindowsFixture {
  protected:
    // Postal codes 1 "1000 Bruxelles" and 2 "4000 Liège"; suppliers 1
    // "Pièces SA" (in Liège) and 2 "Garage Nord"; articles 1 "Filtre" of
    // supplier 1 and 2 "Courroie" of supplier 2. Every table on its first row.
    void references() {
        addRow(data().Tcpville, {{"CP_NUM", "1000"}, {"CP_LOC", "Bruxelles"}});
        addRow(data().Tcpville, {{"CP_NUM", "4000"}, {"CP_LOC", "Liège"}});
        addRow(data().Tfournisseur, {{"FOUR_SOC", "Pièces SA"}, {"FOUR_CP_ID", 2}});
        addRow(data().Tfournisseur, {{"FOUR_SOC", "Garage Nord"}});
        addRow(data().Tarticle, {{"ART_LIB", "Filtre"}, {"ART_FOURID", 1}});
        addRow(data().Tarticle, {{"ART_LIB", "Courroie"}, {"ART_FOURID", 2}});
        for (TTable* t : {&data().Tcpville, &data().Tfournisseur, &data().Tarticle}) t->first();
    }

    TFarticle* articles() { return forms().Farticle; }
    TFficheArticle* articleCard() { return forms().FficheArticle; }
    TFlistefou* suppliers() { return forms().Flistefou; }
    TFfichefou* supplierCard() { return forms().Ffichefou; }
    TFcp* postalCodes() { return forms().Fcp; }
    TFlistepro* owners() { return forms().Flistepro; }

    qint64 current(TTable& t, const char* idField) {
        return t.fieldByName(QString::fromLatin1(idField)).asInteger();
    }
};

}  // namespace corvanel::test
