// The application object: it owns the data module and every window, created
// once, in a fixed order, and living until the program ends. Tests build a
// fresh one over a temporary data directory with scripted boxes.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Uprinc.h"
#include "database/cursor/Conversions.h"
#include "database/dbase/File.h"
#include "database/dbase/FolderLock.h"
#include "windows/Forms.h"

namespace corvanel {

class Tdata;
class TableStore;

// Names the program for the platform: "Corvanel" is the application's name
// (the one the task bar and the session know it by). No display name is set:
// some platforms (X11, Wayland) append a display name to every title bar,
// and each title bar shows its window's caption alone ("Menu Principal",
// "Flistebus"); the message and error boxes carry "Corvanel" as their own
// caption. Before: the QApplication exists.
void nameApplication();

class Application {
  public:
    // Creates Fprinc, Flistebus, Flisteanalyse, Farticle, Fheader,
    // Flistetypeoperation, Flistekm, Flistetypebus, Fdetailcommande,
    // Flisteentretien, the data module, Ffichebusdetail, flistecontrole,
    // Flisteoperationmodele, Flisteoperationpourentretien,
    // Fdetailoperationpourentretien, FficheArticle, Flistepro, Fcp, Flistefou
    // and Ffichefou, in this order, then Fcommandenonlivree, the undelivered
    // orders, Fhistoriquebus, a bus's history, and Fecheances, what is due.
    // No table is open yet.
    // Before: env, boxes and conversions outlive the application.
    Application(dbase::Env& env, const std::string& dataDir, Boxes& boxes,
                const Conversions& conversions);
    // The same over the tables of `store` (a PostgreSQL database): no folder,
    // no lock, no journal; the store's own changes make writes whole.
    // Before: store, boxes and conversions outlive the application.
    Application(TableStore& store, Boxes& boxes, const Conversions& conversions);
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
    // Creates the windows and, in its place among them, the data module
    // that makeData gives.
    Application(Boxes& boxes, const std::function<std::unique_ptr<Tdata>()>& makeData);
    template <class W>
    W* create(W*& slot);

    Forms forms_;
    std::unique_ptr<TFprinc> fprinc_;
    std::unique_ptr<Tdata> data_;
    std::vector<std::unique_ptr<TForm>> windows_;
    QStringList created_;
};

// The application over dataDir, whose lock the caller holds (`lock`, from
// dbase::FolderLock::acquireOrReadOnly: one program at a time); the caller
// shows the main window. When the lock holds nothing because its file could
// not be made for lack of space, the program still opens the data, to read:
// every table refuses every change with the lock's reason
// (Tdata::setReadOnly), and the main window says so once its overview is
// shown.
// Before: env, boxes and conversions outlive the application; the lock
// outlives it too.
std::unique_ptr<Application> openApplication(dbase::Env& env, const std::string& dataDir,
                                             const dbase::FolderLock& lock, Boxes& boxes,
                                             const Conversions& conversions);

}  // namespace corvanel
