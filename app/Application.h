// The application object: it owns the data module and every window, created
// once, in a fixed order, and living until the program ends. Tests build a
// fresh one over a temporary data directory with scripted boxes.
#pragma once

#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "app/Uprinc.h"
#include "database/Conversions.h"
#include "database/dbase/File.h"
#include "windows/Forms.h"

namespace corvanel {

class Tdata;

class Application {
  public:
    // Creates Fprinc, Flistebus, Flisteanalyse, Farticle, Fheader,
    // Flistetypeoperation, Flistekm, Flistetypebus, Fdetailcommande,
    // Flisteentretien, the data module, Ffichebusdetail, flistecontrole,
    // Flisteoperationmodele, Flisteoperationpourentretien,
    // Fdetailoperationpourentretien, FficheArticle, Flistepro, Fcp, Flistefou
    // and Ffichefou, in this order. No table is open yet.
    // Before: env, boxes and conversions outlive the application.
    Application(dbase::Env& env, const std::string& dataDir, Boxes& boxes,
                const Conversions& conversions);
    ~Application();

    Forms& forms() { return forms_; }
    TFprinc& Fprinc() { return *fprinc_; }
    Tdata& data() { return *data_; }
    // The names of the objects in the order they were created.
    const QStringList& creationOrder() const { return created_; }

    // Completes the pending change of every open table, so that nothing typed
    // is lost when the program ends; a failure is shown in the error box and
    // the other tables are still completed.
    void completePendingChanges();

  private:
    template <class W>
    W* create(W*& slot);

    Forms forms_;
    std::unique_ptr<TFprinc> fprinc_;
    std::unique_ptr<Tdata> data_;
    std::vector<std::unique_ptr<TForm>> windows_;
    QStringList created_;
};

}  // namespace corvanel
