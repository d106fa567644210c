// Corvanel: the technical follow-up of a bus fleet.
#include <QApplication>
#include <QLocale>

#include "app/Application.h"
#include "database/Conversions.h"
#include "database/Schema.h"
#include "ui/WidgetBoxes.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    corvanel::nameApplication();
    QLocale::setDefault(corvanel::Conversions::defaultLocale());

    corvanel::WidgetBoxes boxes;
    corvanel::Conversions conversions = corvanel::Conversions::forSystem();
    // One program at a time uses the data folder; a second copy says so and
    // ends without touching it.
    corvanel::Program program =
        corvanel::startProgram(dbase::Env::posix(), corvanel::kDataDir, boxes, conversions);
    if (!program.app) return 1;
    corvanel::Application& app = *program.app;
    QObject::connect(&app.Fprinc(), &corvanel::TFprinc::quitRequested, &qapp, &QApplication::quit);
    QObject::connect(&qapp, &QApplication::aboutToQuit, [&app] { app.completePendingChanges(); });
    app.Fprinc().ShowMain();
    return qapp.exec();
}
