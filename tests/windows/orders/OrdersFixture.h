// The application over a small data set, as WindowsFixture gives it, with
// what the order window tests add: the order windows, a small catalogue
// (owners, suppliers, articles, buses) and orders with their lines.
#pragma once

#include "support/WindowsFixture.h"
#include "windows/orders/Ucommandenonlivree.h"
#include "windows/orders/Udetailcommande.h"
#include "windows/orders/Uheader.h"

namespace corvanel::test {

class OrdersFixture : public WindowsFixture {
  protected:
    TFheader* headers() { return forms().Fheader; }
    TFdetailcommande* detail() { return forms().Fdetailcommande; }
    TFcommandenonlivree* undelivered() { return forms().Fcommandenonlivree; }

    // Owners 1 "TEC Charleroi" (rue de l'Été 4, 6000 Charleroi) and 2
    // "Garage Émile"; suppliers 1 "Pièces Auto" and 2 "Diesel Service";
    // articles 1 "Filtre à huile" (FH-1, 12,5), 2 "Courroie" (CR-2, 40) and
    // 3 "Essuie-glace" (EG-3, no price); buses 1 "VIN-A" and 2 "VIN-B".
    void catalogue() {
        addRow(data().Tcpville, {{"CP_NUM", "6000"}, {"CP_LOC", "Charleroi"}});
        addRow(data().Tproprietaire, {{"PRO_NOM", "TEC Charleroi"},
                                      {"PRO_RUE", "rue de l'Été"},
                                      {"PRO_NUM", "4"},
                                      {"PRO_CP_ID", 1}});
        addRow(data().Tproprietaire, {{"PRO_NOM", "Garage Émile"}});
        addRow(data().Tfournisseur, {{"FOUR_SOC", "Pièces Auto"}});
        addRow(data().Tfournisseur, {{"FOUR_SOC", "Diesel Service"}});
        addRow(data().Tarticle, {{"ART_LIB", "Filtre à huile"},
                                 {"ART_REF", "FH-1"},
                                 {"ART_PXUNI", 12.5},
                                 {"ART_FOURID", 1}});
        addRow(
            data().Tarticle,
            {{"ART_LIB", "Courroie"}, {"ART_REF", "CR-2"}, {"ART_PXUNI", 40}, {"ART_FOURID", 2}});
        addRow(data().Tarticle, {{"ART_LIB", "Essuie-glace"}, {"ART_REF", "EG-3"}});
        addRow(data().Tbus, {{"BUS_NUMPL", "1-AAA-001"}, {"BUS_NUMID", "VIN-A"}});
        addRow(data().Tbus, {{"BUS_NUMPL", "1-BBB-002"}, {"BUS_NUMID", "VIN-B"}});
    }

    // A header; returns its identifier.
    qint64 order(int number, const QDate& date, bool delivered = false) {
        addRow(data().Theader,
               {{"HEA_NUM", number}, {"HEA_DATE", date}, {"HEA_LIV", QVariant(delivered)}});
        return data().Theader.fieldByName("HEA_ID").asInteger();
    }
    void line(qint64 header, double qty, int article, int bus, bool delivered = false) {
        addRow(data().Tdetailcommande, {{"DET_HEA_ID", header},
                                        {"DET_QTT", qty},
                                        {"DET_ART_ID", article},
                                        {"DET_BUS_ID", bus},
                                        {"DET_LIV", QVariant(delivered)}});
    }

    // Opens the header list from the main menu and runs `body` in it; the
    // body closes it.
    void inHeaderList(std::function<void()> body) {
        inModal(headers(), [body = std::move(body)](TForm&) { body(); });
        menu("Listedescommandes1");
    }
};

}  // namespace corvanel::test
