// The fleet's backups in the program, for a fleet in a folder:
// "Sauvegarder…", "Restaurer…" and "Dossier des copies quotidiennes…" in
// the main window's "Fichier" menu, and the daily copy.
//
// The daily copy: at the first start of a day (no copy of that day in the
// copies folder yet), an archive of the data folder is written there in a
// background thread, while the program runs; the program stores changes
// meanwhile, so the copy is kept only when the files' stamp
// (database/backup/DailyCopy.h) is the same after it as before it, and is
// tried again a few minutes later otherwise. A kept copy prunes the old
// ones (14 days, then one a month for a year). The main window's status
// line says when the last copy failed or is more than a week old.
//
// The copies folder is the settings' "sauvegarde/dossier", by default the
// fleet's folder with "-sauvegardes" after its name, beside it.
#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QThread>
#include <ctime>
#include <memory>
#include <string>

#include "database/Boxes.h"
#include "database/backup/DailyCopy.h"

namespace corvanel {

class TFprinc;

class FleetBackup : public QObject {
    Q_OBJECT
  public:
    // Before: window, boxes and settings outlive this object; fleetFolder
    // holds dataDir, the open fleet's data folder, whose lock the program
    // holds.
    FleetBackup(TFprinc& window, Boxes& boxes, QSettings& settings, const QString& fleetFolder,
                const std::string& dataDir);
    // Waits for a daily copy under way (its part is removed when it fails).
    ~FleetBackup() override;

    QString copiesFolder() const;
    // Starts the daily copy when the copies folder holds none of the day of
    // `now`; otherwise only updates the status line.
    void startDailyCopy(std::time_t now);
    bool dailyCopyRunning() const { return thread_ != nullptr; }
    // Blocks until a daily copy under way has ended and been kept or
    // dropped.
    void waitForDailyCopy();
    // What the status line says ("" when all is well).
    QString status() const { return status_; }
    // Says on the status line, as of `now`, whether the last copy failed
    // or is more than a week old.
    void refreshStatus(std::time_t now);

    void saveNow();
    void restore();
    void chooseCopiesFolder();

  signals:
    // The user wants to open the fleet restored in folder.
    void openRequested(const QString& folder);

  private:
    void dailyCopyEnded();

    TFprinc& window_;
    Boxes& boxes_;
    QSettings& settings_;
    QString fleetFolder_;
    std::string dataDir_;
    QThread* thread_ = nullptr;
    std::time_t copyTime_ = 0;
    std::string copyPath_;
    std::string copyError_;
    backup::FolderStamp stamp_;
    QString status_;
};

}  // namespace corvanel
