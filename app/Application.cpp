/*
 * Builds the application object. The two public constructors differ only in how the data module is
 * made (over a folder through `env`, or over a table store), and both hand that factory to the
 * private constructor. That constructor creates the main window, then each window in a fixed
 * order, with the data module made between two of them, and records every name in `created_`. Once
 * all exist, each one gets `dataReady`, and its help requests are routed to the main window's
 * manual. The destructor tears everything down in an explicit order.
 */
#include "app/Application.h"

#include <QCoreApplication>

#include "database/Boxes.h"
#include "database/Udata.h"
#include "ui/Guard.h"
#include "windows/bus/Udetailoperationpourentretien.h"
#include "windows/bus/Uecheances.h"
#include "windows/bus/Ufichebusdetail.h"
#include "windows/bus/Uhistoriquebus.h"
#include "windows/bus/Ulisteanalyse.h"
#include "windows/bus/Ulistebus.h"
#include "windows/bus/Ulistecontrole.h"
#include "windows/bus/Ulisteentretien.h"
#include "windows/bus/Ulisteoperationpourentretien.h"
#include "windows/mileage/Ulistekm.h"
#include "windows/orders/Ucommandenonlivree.h"
#include "windows/orders/Udetailcommande.h"
#include "windows/orders/Uheader.h"
#include "windows/reference/Uarticle.h"
#include "windows/reference/Ucp.h"
#include "windows/reference/Ufichearticle.h"
#include "windows/reference/Ufichefou.h"
#include "windows/reference/Ulistefou.h"
#include "windows/reference/Ulisteoperationparmodele.h"
#include "windows/reference/Ulistepro.h"
#include "windows/reference/Ulistetypebus.h"
#include "windows/reference/Ulistetypeoperation.h"

namespace corvanel {

void nameApplication() {
    QCoreApplication::setApplicationName(applicationTitle());
}

// Builds one window over the shared `forms_` and stores its raw pointer in the given `Forms` slot,
// so other windows reach it through `forms_`. The name goes into `created_`, ownership stays in
// `windows_`, and the slot's new pointer is returned.
template <class W>
W* Application::create(W*& slot) {
    auto w = std::make_unique<W>(forms_);
    slot = w.get();
    created_ << w->objectName();
    windows_.push_back(std::move(w));
    return slot;
}

Application::Application(dbase::Env& env, const std::string& dataDir, Boxes& boxes,
                         const Conversions& conversions)
    : Application(boxes,
                  [&] { return std::make_unique<Tdata>(env, dataDir, boxes, conversions); }) {}

Application::Application(TableStore& store, Boxes& boxes, const Conversions& conversions)
    : Application(boxes, [&] { return std::make_unique<Tdata>(store, boxes, conversions); }) {}

Application::Application(Boxes& boxes, const std::function<std::unique_ptr<Tdata>()>& makeData)
    : forms_(boxes) {
    // The lambda reads `fprinc_` only when it is called, so it can be installed before the main
    // window exists; it must not be called before the next line has run.
    forms_.CalculEntretienControle = [this] { fprinc_->CalculEntretienControle(); };
    fprinc_ = std::make_unique<TFprinc>(forms_);
    created_ << fprinc_->objectName();
    create(forms_.Flistebus);
    create(forms_.Flisteanalyse);
    create(forms_.Farticle);
    create(forms_.Fheader);
    create(forms_.Flistetypeoperation);
    create(forms_.Flistekm);
    create(forms_.Flistetypebus);
    create(forms_.Fdetailcommande);
    create(forms_.Flisteentretien);
    // `forms_.data` stays null for the nine windows built above until here; the windows built
    // below already see it in their constructors.
    data_ = makeData();
    forms_.data = data_.get();
    created_ << QStringLiteral("data");
    create(forms_.Ffichebusdetail);
    create(forms_.flistecontrole);
    create(forms_.Flisteoperationmodele);
    create(forms_.Flisteoperationpourentretien);
    create(forms_.Fdetailoperationpourentretien);
    create(forms_.FficheArticle);
    create(forms_.Flistepro);
    create(forms_.Fcp);
    create(forms_.Flistefou);
    create(forms_.Ffichefou);
    create(forms_.Fcommandenonlivree);
    create(forms_.Fhistoriquebus);
    create(forms_.Fecheances);
    // Windows created before the data module bind their controls now.
    fprinc_->dataReady();
    for (auto& w : windows_) {
        w->dataReady();
        // F1 in any window: the manual at that window's section.
        QObject::connect(w.get(), &TForm::helpRequested, fprinc_.get(),
                         [this](const QString& window) { fprinc_->showManual(window); });
    }
}

Application::~Application() {
    // Windows first: their controls are bound to the data module's sources.
    windows_.clear();
    // Without these explicit resets, members would be destroyed in reverse declaration order
    // (`windows_`, `data_`, then `fprinc_`); the resets put the main window before the data
    // module.
    fprinc_.reset();
    data_.reset();
}

// An empty reason from the lock means the data stays writable; any other text makes every table
// read-only, with that text as the reason.
std::unique_ptr<Application> openApplication(dbase::Env& env, const std::string& dataDir,
                                             const dbase::FolderLock& lock, Boxes& boxes,
                                             const Conversions& conversions) {
    auto app = std::make_unique<Application>(env, dataDir, boxes, conversions);
    const std::string& why = lock.readOnlyReason();
    if (!why.empty()) app->data().setReadOnly(true, QString::fromStdString(why));
    return app;
}

// Tables that are not active are skipped; `guard` reports one table's failure and lets the loop go
// on to the next.
void Application::completePendingChanges() {
    for (TTable* t : data_->tables())
        if (t->active()) guard(forms_.boxes, [t] { t->checkBrowseMode(); });
}

}  // namespace corvanel
