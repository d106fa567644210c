#include "app/FleetChoice.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include "database/Boxes.h"
#include "database/catalogue/DataSet.h"
#include "database/catalogue/FleetFolder.h"
#include "database/catalogue/Schema.h"
#include "database/demo/DemoFleet.h"
#include "ui/Guard.h"

namespace corvanel {

namespace {

using Lock = dbase::FolderLock;

std::string onDisk(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString fromDisk(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// A French reason without its final full stop, as a sentence for a box.
QString sentence(const std::string& why) {
    QString s = QString::fromStdString(why);
    if (!s.isEmpty()) s[0] = s[0].toUpper();
    return errorBoxText(s);
}

// One step of start-up: a folder looked at, then locked.
struct Attempt {
    QString folder;  // the fleet's folder, empty when refused
    std::unique_ptr<Lock> lock;
};

// Looks at dir and takes its fleet's lock. On a refusal shows
// `introduction` (may be empty) and the reason, and returns no folder.
Attempt tryFleet(const QString& dir, Boxes& boxes, const QString& introduction = {}) {
    const FleetFolder found = inspectFleetFolder(onDisk(dir));
    if (found.state != FleetFolderState::Fleet) {
        boxes.error(introduction + sentence(found.why));
        return {};
    }
    Attempt a;
    const QString folder = fromDisk(found.folder);
    const std::string dataDir = dbase::joinPath(found.folder, kDataDir);
    bool locked = false;
    try {
        a.lock = Lock::acquireOrReadOnly(dbase::Env::posix(), dataDir);
        locked = true;
    } catch (const std::exception& e) {
        boxes.error(introduction + errorBoxText(QString::fromStdString(e.what())));
    }
    if (locked) a.folder = folder;
    return a;
}

// Makes the fleet the request asks for in its folder; true when made, the
// reason shown otherwise.
bool makeFleet(const FleetRequest& request, Boxes& boxes) {
    const MakeResult made = makeDataSet(onDisk(request.folder), [&](const std::string& scratch) {
        if (request.kind == FleetRequest::Kind::CreateDemo) {
            DemoOptions options;
            options.buses = kDemoBuses;
            options.years = kDemoYears;
            createDemo(dbase::Env::posix(), scratch, options);
        } else {
            createTables(dbase::Env::posix(), scratch);
        }
    });
    switch (made.outcome) {
        case MadeDataSet::Made:
            return true;
        case MadeDataSet::Exists:
            boxes.error(sentence(made.why) +
                        QStringLiteral(" Pour ouvrir la flotte qu'il contient, choisissez "
                                       "« Ouvrir une flotte existante »."));
            return false;
        case MadeDataSet::Failed:
            break;
    }
    boxes.error(QStringLiteral("La flotte n'a pas pu être créée : ") +
                errorBoxText(QString::fromStdString(made.why)));
    return false;
}

OpenedFleet opened(Attempt a, QSettings& settings) {
    settings.setValue(QLatin1String(kRememberedFleetKey), a.folder);
    settings.sync();
    return {OpenedFleet::Outcome::Opened, a.folder, std::move(a.lock)};
}

}  // namespace

OpenedFleet openFleet(const StartPlaces& places, QSettings& settings, Boxes& boxes,
                      FleetChooser& chooser) {
    // 1. The command line names the folder: it is that one or none.
    if (places.commandLine) {
        Attempt a = tryFleet(*places.commandLine, boxes);
        if (a.folder.isEmpty()) return {OpenedFleet::Outcome::Refused, {}, nullptr};
        return opened(std::move(a), settings);
    }
    // 2. The working directory's fleet. A "data" there that holds none of
    //    the tables belongs to something else and is left alone.
    const QString here = QDir(places.workingDir).absolutePath();
    if (inspectFleetFolder(onDisk(here)).state == FleetFolderState::Fleet &&
        QFileInfo(QDir(here).filePath(QLatin1String(kDataDir))).isDir()) {
        Attempt a = tryFleet(here, boxes);
        if (a.folder.isEmpty()) return {OpenedFleet::Outcome::Refused, {}, nullptr};
        return opened(std::move(a), settings);
    }
    // 3. The folder opened last time.
    const QString remembered = settings.value(QLatin1String(kRememberedFleetKey)).toString();
    if (!remembered.isEmpty()) {
        Attempt a = tryFleet(remembered, boxes,
                             QStringLiteral("La flotte ouverte la dernière fois ne peut pas "
                                            "être ouverte. "));
        if (!a.folder.isEmpty()) return opened(std::move(a), settings);
    }
    // 4. Ask, until a fleet opens or the user quits.
    for (;;) {
        const std::optional<FleetRequest> request = chooser.choose();
        if (!request) return {OpenedFleet::Outcome::Quit, {}, nullptr};
        if (request->folder.isEmpty()) continue;
        if (request->kind != FleetRequest::Kind::Open && !makeFleet(*request, boxes)) continue;
        Attempt a = tryFleet(request->folder, boxes);
        if (!a.folder.isEmpty()) return opened(std::move(a), settings);
    }
}

}  // namespace corvanel
