/*
 * Adds the backup actions to the main window's file menu and runs the daily copy of the data
 * folder. The daily copy runs on a `QThread`, whose finish is queued back to this object, where
 * `dailyCopyEnded` keeps, drops and retries, or records the copy's failure. A copy is kept only if
 * the folder's stamp, taken before the thread starts, is unchanged afterwards. The settings hold
 * the copies folder and the last failure, and `refreshStatus` turns them and the copies present
 * into the main window's status line. Manual saves and restores run in the calling thread, under a
 * wait cursor.
 */
#include "app/FleetBackup.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <filesystem>

#include "app/Uprinc.h"
#include "database/backup/Backup.h"
#include "database/dbase/Error.h"

namespace corvanel {

namespace {

// Settings keys: the chosen copies folder, and the text of the last failed daily copy, which stays
// until a copy is kept.
const QString kFolderKey = QStringLiteral("sauvegarde/dossier");
const QString kFailureKey = QStringLiteral("sauvegarde/echec");
// A copy that met a stored change is tried again after this long.
constexpr int kRetryMs = 5 * 60 * 1000;
// A last copy more than this many days old is named on the status line.
constexpr int kWeek = 7;

// Converts between Qt paths and the local 8-bit file-name encoding used by the `std::string` APIs.
std::string local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}
QString fromLocal(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

// Removes a file, ignoring a failure (the next pruning tries again).
void removeQuietly(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Restores the cursor even when the guarded call throws.
class BusyCursor {
  public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

FleetBackup::FleetBackup(TFprinc& window, Boxes& boxes, QSettings& settings,
                         const QString& fleetFolder, const std::string& dataDir)
    : window_(window),
      boxes_(boxes),
      settings_(settings),
      fleetFolder_(QDir(fleetFolder).absolutePath()),
      dataDir_(dataDir) {
    // Each action is inserted before "Quitter1"; if that action is not found, `insertAction` with
    // a null action appends at the end instead.
    QMenu* menu = window.Fichier1;
    QAction* quit = window.findChild<QAction*>(QStringLiteral("Quitter1"));
    auto add = [&](const QString& text, const QString& name, void (FleetBackup::*handler)()) {
        auto* a = new QAction(text, menu);
        a->setObjectName(name);
        menu->insertAction(quit, a);
        connect(a, &QAction::triggered, this, handler);
    };
    add(QStringLiteral("&Sauvegarder…"), QStringLiteral("Sauvegarder1"), &FleetBackup::saveNow);
    add(QStringLiteral("&Restaurer…"), QStringLiteral("Restaurer1"), &FleetBackup::restore);
    add(QStringLiteral("&Dossier des copies quotidiennes…"), QStringLiteral("DossierCopies1"),
        &FleetBackup::chooseCopiesFolder);
    menu->insertSeparator(quit);
}

// A thread still set means `dailyCopyEnded` never ran for this copy, so its file was never checked
// against the stamp, and it is removed whether it finished or not.
FleetBackup::~FleetBackup() {
    if (thread_) thread_->wait();
    if (thread_ && !copyPath_.empty()) removeQuietly(copyPath_);
}

// For example, a fleet folder "/home/u/flotte" gives "/home/u/flotte-sauvegardes" when the
// settings hold no choice.
QString FleetBackup::copiesFolder() const {
    const QString chosen = settings_.value(kFolderKey).toString();
    return chosen.isEmpty() ? fleetFolder_ + QStringLiteral("-sauvegardes") : chosen;
}

void FleetBackup::startDailyCopy(std::time_t now) {
    // One copy at a time: a copy already under way ends this call at once.
    if (thread_) return;
    const QString dir = copiesFolder();
    const dbase::Date today = backup::localDay(now);
    for (const std::string& name : backup::copiesIn(local(dir)))
        if (backup::archiveDay(name) == today) {
            refreshStatus(now);
            return;
        }
    // `copyTime_` is kept so that the retry and the pruning work from the same day as this copy.
    copyTime_ = now;
    copyError_.clear();
    copyPath_ = local(QDir(dir).filePath(fromLocal(backup::defaultArchiveName(now))));
    // When the folder cannot be made, `dailyCopyEnded` runs with no thread and a filled
    // `copyError_`, which records the failure in the settings.
    if (!QDir().mkpath(dir)) {
        copyError_ = "le dossier des copies « " + local(dir) + " » ne peut pas être créé";
        copyPath_.clear();
        dailyCopyEnded();
        return;
    }
    // Stamped between two stored changes: the program stores them in this
    // thread only.
    stamp_ = backup::stampFolder(dataDir_);
    // The worker gets its own copies of the paths; `copyError_` is written only by the worker, and
    // read in `dailyCopyEnded` after `wait`.
    const std::string dataDir = dataDir_, path = copyPath_;
    thread_ = QThread::create([this, dataDir, path, now] {
        try {
            backup::backupFolder(dbase::Env::posix(), dataDir, backup::folderFiles(dataDir), path,
                                 CORVANEL_VERSION, now, backup::Locking::HeldByCaller);
        } catch (const std::exception& e) {
            copyError_ = dbase::errorText(e);
        }
    });
    // Queued, so `dailyCopyEnded` runs in this object's thread, from its event loop, not in the
    // worker.
    connect(thread_, &QThread::finished, this, &FleetBackup::dailyCopyEnded, Qt::QueuedConnection);
    thread_->start(QThread::LowPriority);
}

// Calls `dailyCopyEnded` directly, which clears `thread_`; the queued finish that follows then
// finds nothing to do.
void FleetBackup::waitForDailyCopy() {
    if (!thread_) return;
    thread_->wait();
    dailyCopyEnded();
}

// Handles three outcomes: a failure is recorded; a changed stamp drops the copy and schedules a
// retry; otherwise the failure is cleared and old copies are pruned.
void FleetBackup::dailyCopyEnded() {
    if (thread_) {
        thread_->wait();
        thread_->deleteLater();
        thread_ = nullptr;
    } else if (copyError_.empty()) {
        return;  // already handled (waitForDailyCopy, then the queued signal)
    }
    if (!copyError_.empty()) {
        settings_.setValue(kFailureKey, fromLocal(copyError_));
        copyError_.clear();
    } else if (backup::stampFolder(dataDir_) != stamp_) {
        // A change was stored while the copy read the files: it may hold a
        // mix of before and after. Dropped, tried again later.
        removeQuietly(copyPath_);
        const std::time_t now = copyTime_;
        // The retry passes the copy's time plus 300 seconds: a copy started at T is tried again as
        // T + 300, so its archive name is computed from that later time.
        QTimer::singleShot(kRetryMs, this, [this, now] { startDailyCopy(now + kRetryMs / 1000); });
    } else {
        settings_.remove(kFailureKey);
        const std::string dir = local(copiesFolder());
        // Pruning is measured from the kept copy's own day, not from the current clock.
        for (const std::string& old :
             backup::archivesToPrune(backup::copiesIn(dir), backup::localDay(copyTime_)))
            removeQuietly((std::filesystem::path(dir) / old).string());
    }
    copyPath_.clear();
    refreshStatus(copyTime_);
}

// A recorded failure comes first, then an empty copies folder, then the age check; a recent copy
// leaves the status empty.
void FleetBackup::refreshStatus(std::time_t now) {
    const QString failure = settings_.value(kFailureKey).toString();
    const std::vector<std::string> copies = backup::copiesIn(local(copiesFolder()));
    const dbase::Date today = backup::localDay(now);
    if (!failure.isEmpty()) {
        status_ = QStringLiteral("La dernière copie quotidienne a échoué : ") + failure;
    } else if (copies.empty()) {
        status_ = QStringLiteral("Aucune copie quotidienne dans « ") + copiesFolder() +
                  QStringLiteral(" »");
    } else {
        // The last name `copiesIn` lists is the one dated. For example, a today of Julian day
        // 2460010 and a last copy on 2460002 differ by 8 > 7, so the line appears; a gap of
        // exactly 7 days shows nothing.
        const dbase::Date last = *backup::archiveDay(copies.back());
        status_.clear();
        if (today.julianDay() - last.julianDay() > kWeek)
            status_ = QStringLiteral(
                          "La dernière copie quotidienne date du %1/%2/%3, il y a plus "
                          "d'une semaine")
                          .arg(last.day, 2, 10, QLatin1Char('0'))
                          .arg(last.month, 2, 10, QLatin1Char('0'))
                          .arg(last.year);
    }
    window_.setBackupStatus(status_);
}

void FleetBackup::saveNow() {
    const std::time_t now = std::time(nullptr);
    // The folder is made first so the save dialog can open in it; a failure here only leaves the
    // dialog starting elsewhere.
    QDir().mkpath(copiesFolder());
    const QString file = QFileDialog::getSaveFileName(
        &window_, QStringLiteral("Sauvegarder la flotte"),
        QDir(copiesFolder()).filePath(fromLocal(backup::defaultArchiveName(now))),
        QStringLiteral("Sauvegardes (*.zip)"), nullptr, QFileDialog::DontConfirmOverwrite);
    if (file.isEmpty()) return;
    try {
        backup::Manifest m;
        {
            BusyCursor busy;
            // In this thread: no change is stored while the files are read.
            m = backup::backupFolder(dbase::Env::posix(), dataDir_, backup::folderFiles(dataDir_),
                                     local(file), CORVANEL_VERSION, now,
                                     backup::Locking::HeldByCaller);
        }
        boxes_.message(QStringLiteral("Sauvegarde écrite dans « %1 » (%2 fichiers).")
                           .arg(file)
                           .arg(m.files.size()));
    } catch (const std::exception& e) {
        boxes_.error(fromLocal(dbase::errorText(e)) + QStringLiteral("."));
    }
}

void FleetBackup::restore() {
    const QString archive =
        QFileDialog::getOpenFileName(&window_, QStringLiteral("Restaurer une sauvegarde"),
                                     copiesFolder(), QStringLiteral("Sauvegardes (*.zip)"));
    if (archive.isEmpty()) return;
    // The folder picker starts in the parent of the fleet's folder, so a new folder beside the
    // fleet is easy to choose.
    const QString folder = QFileDialog::getExistingDirectory(
        &window_, QStringLiteral("Dossier où restaurer la flotte (un dossier sans « data »)"),
        QFileInfo(fleetFolder_).absolutePath());
    if (folder.isEmpty()) return;
    // Canonical paths are compared, so a symbolic link or ".." spelling of the open fleet is
    // refused too.
    if (QDir(folder).canonicalPath() == QDir(fleetFolder_).canonicalPath()) {
        boxes_.error(
            QStringLiteral("La flotte ouverte ne peut pas être remplacée : choisissez un "
                           "autre dossier."));
        return;
    }
    MakeResult r;
    {
        BusyCursor busy;
        r = backup::restoreBackup(dbase::Env::posix(), local(archive), local(folder));
    }
    if (r.outcome != MadeDataSet::Made) {
        boxes_.error(fromLocal(r.why) + QStringLiteral("."));
        return;
    }
    const QString restored = QDir(folder).filePath(QStringLiteral("data"));
    if (boxes_.confirm(QStringLiteral("La flotte a été restaurée dans « %1 ». L'ouvrir maintenant "
                                      "(Corvanel se ferme et s'ouvre sur elle) ?")
                           .arg(restored),
                       ConfirmStyle::YesDefaultEscapeNo) == BoxAnswer::Yes)
        emit openRequested(folder);
}

void FleetBackup::chooseCopiesFolder() {
    const QString dir = QFileDialog::getExistingDirectory(
        &window_, QStringLiteral("Dossier des copies quotidiennes"), copiesFolder());
    if (dir.isEmpty()) return;
    settings_.setValue(kFolderKey, dir);
    // The status is refreshed at once for the new folder; no copy is started here.
    refreshStatus(std::time(nullptr));
}

}  // namespace corvanel
