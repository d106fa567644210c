// The windows of the program and the data module, as every window reaches
// them: each window receives this record when it is created and finds the
// data module and the other windows through it. The application owns every
// object; the pointers are filled in the order the objects are created.
#pragma once

#include <functional>

#include "controls/TForm.h"
#include "database/Boxes.h"

namespace corvanel {

class Tdata;
class TFlistebus;
class TFfichebusdetail;
class TFlisteanalyse;
class Tflistecontrole;
class TFlisteentretien;
class TFlisteoperationpourentretien;
class TFdetailoperationpourentretien;
class TFlistekm;
class TFlistetypebus;
class TFlistetypeoperation;
class TFlisteoperationmodele;
class TFarticle;
class TFficheArticle;
class TFlistefou;
class TFfichefou;
class TFcp;
class TFlistepro;
class TFheader;
class TFdetailcommande;
class TFcommandenonlivree;

struct Forms {
    explicit Forms(Boxes& b) : boxes(b) {}
    Boxes& boxes;
    Tdata* data = nullptr;
    TFlistebus* Flistebus = nullptr;
    TFfichebusdetail* Ffichebusdetail = nullptr;
    TFlisteanalyse* Flisteanalyse = nullptr;
    Tflistecontrole* flistecontrole = nullptr;
    TFlisteentretien* Flisteentretien = nullptr;
    TFlisteoperationpourentretien* Flisteoperationpourentretien = nullptr;
    TFdetailoperationpourentretien* Fdetailoperationpourentretien = nullptr;
    TFlistekm* Flistekm = nullptr;
    TFlistetypebus* Flistetypebus = nullptr;
    TFlistetypeoperation* Flistetypeoperation = nullptr;
    TFlisteoperationmodele* Flisteoperationmodele = nullptr;
    TFarticle* Farticle = nullptr;
    TFficheArticle* FficheArticle = nullptr;
    TFlistefou* Flistefou = nullptr;
    TFfichefou* Ffichefou = nullptr;
    TFcp* Fcp = nullptr;
    TFlistepro* Flistepro = nullptr;
    TFheader* Fheader = nullptr;
    TFdetailcommande* Fdetailcommande = nullptr;
    TFcommandenonlivree* Fcommandenonlivree = nullptr;
    // Recomputes the fleet overview of the main window.
    std::function<void()> CalculEntretienControle;
};

}  // namespace corvanel
