// Corvanel: the technical follow-up of a bus fleet.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLocale>
#include <QProcess>
#include <QSettings>
#include <cstdio>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/FirstStartDialog.h"
#include "app/FleetBackup.h"
#include "app/FleetChoice.h"
#include "app/ServerFleet.h"
#include "database/ChangeWatch.h"
#include "database/catalogue/Schema.h"
#include "database/cursor/Conversions.h"
#include "ui/QtTranslations.h"
#include "ui/WidgetBoxes.h"
#include "windows/bus/Uecheances.h"

namespace {

void print(FILE* to, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), to);
}

// --help, --version and a wrong command line; nothing when the program runs.
std::optional<int> answerCommandLine(const corvanel::CommandLine& line) {
    using Action = corvanel::CommandLine::Action;
    switch (line.action) {
        case Action::Help:
            print(stdout, corvanel::helpText());
            return 0;
        case Action::Version:
            print(stdout, QStringLiteral("corvanel " CORVANEL_VERSION "\n"));
            return 0;
        case Action::Error:
            print(stderr, QStringLiteral("corvanel : ") + line.error + QStringLiteral("\n") +
                              corvanel::usageLine() + QStringLiteral("\n"));
            return corvanel::kWrongCommandLine;
        case Action::Run:
            break;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList raw;
    for (int i = 1; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
    // Answered before the application object exists: no display needed.
    if (auto code = answerCommandLine(corvanel::parseCommandLine(corvanel::withoutQtOptions(raw))))
        return *code;

    QApplication qapp(argc, argv);
    corvanel::nameApplication();
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANEL_VERSION));
    // The desktop entry and the icon installed with the program.
    QGuiApplication::setDesktopFileName(QStringLiteral(CORVANEL_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(CORVANEL_APP_ID)));
    QLocale::setDefault(corvanel::Conversions::defaultLocale());
    if (!corvanel::installQtTranslations(QLocale()) && QLocale().language() != QLocale::English)
        print(stderr, QStringLiteral("corvanel : traductions de Qt introuvables (paquet "
                                     "qt6-translations-l10n) ; les textes de Qt restent en "
                                     "anglais\n"));
    const corvanel::CommandLine line =
        corvanel::parseCommandLine(QCoreApplication::arguments().mid(1));
    if (auto code = answerCommandLine(line)) return *code;

    corvanel::WidgetBoxes boxes;
    corvanel::Conversions conversions = corvanel::Conversions::forSystem();
    // On a server: no folder, no lock, no journal; several programs share
    // the database, the server's transactions keep each change whole.
    // Declared before the application, so that both outlive it.
    std::unique_ptr<dbase::FolderLock> lock;
    std::optional<corvanel::ServerFleet> server;
    std::unique_ptr<corvanel::Application> opened;
    QSettings settings(QStringLiteral("Corvanel"), QStringLiteral("Corvanel"));
    QString fleetFolder;
    if (line.database) {
        server = corvanel::openServerFleet(*line.database, boxes);
        if (!server) return 1;
        opened = std::make_unique<corvanel::Application>(*server->tables, boxes, conversions);
        corvanel::applyServerRights(*server, opened->data());
    } else {
        // Which fleet: the command line's, the working directory's, last
        // time's, or the one the user chooses; its folder is locked from
        // here on.
        corvanel::FirstStartDialog firstStart;
        corvanel::OpenedFleet fleet = corvanel::openFleet({line.dataFolder, QDir::currentPath()},
                                                          settings, boxes, firstStart);
        if (fleet.outcome != corvanel::OpenedFleet::Outcome::Opened)
            return fleet.outcome == corvanel::OpenedFleet::Outcome::Quit ? 0 : 1;
        // On a full disk without a lock file the fleet opens to be read only.
        opened = corvanel::openApplication(
            dbase::Env::posix(),
            QFile::encodeName(QDir(fleet.folder).filePath(corvanel::kDataDir)).toStdString(),
            *fleet.lock, boxes, conversions);
        lock = std::move(fleet.lock);
        fleetFolder = fleet.folder;
    }
    corvanel::Application& app = *opened;
    QObject::connect(&app.Fprinc(), &corvanel::TFprinc::quitRequested, &qapp, &QApplication::quit);
    QObject::connect(&qapp, &QApplication::aboutToQuit, [&app] { app.completePendingChanges(); });
    app.Fprinc().setFleetDescription(
        server ? QStringLiteral("base « %1 » sur le serveur PostgreSQL").arg(server->name)
               : QStringLiteral("dossier ") + fleetFolder);
    if (server)
        app.Fprinc().setWindowTitle(
            corvanel::serverTitle(app.Fprinc().windowTitle(), server->name));
    app.Fprinc().ShowMain();
    // A fleet in a folder: its backups, and the day's copy in the background.
    std::unique_ptr<corvanel::FleetBackup> backups;
    if (!fleetFolder.isEmpty()) {
        backups = std::make_unique<corvanel::FleetBackup>(
            app.Fprinc(), boxes, settings, fleetFolder,
            QFile::encodeName(QDir(fleetFolder).filePath(corvanel::kDataDir)).toStdString());
        QObject::connect(backups.get(), &corvanel::FleetBackup::openRequested,
                         [&app](const QString& folder) {
                             QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                                     {QStringLiteral("--data"), folder});
                             app.Fprinc().Quitter1Click();
                         });
        backups->startDailyCopy(std::time(nullptr));
    }
    // On a server, what the other users store appears in the open lists
    // and in the overview as they store it.
    std::unique_ptr<pg::ChangeWatch> watch;
    if (server) watch = corvanel::watchServerFleet(*server, app, boxes);
    return qapp.exec();
}
