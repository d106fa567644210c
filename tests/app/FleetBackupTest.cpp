// The fleet's backups in the program, over a demo fleet on disk: the
// "Fichier" entries, the daily copy made once a day in the background and
// the old ones pruned, and the status line when the last copy failed or is
// more than a week old.
#include <gtest/gtest.h>

#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/Application.h"
#include "app/FleetBackup.h"
#include "database/backup/Backup.h"
#include "database/catalogue/Schema.h"
#include "database/dbase/FolderLock.h"
#include "database/demo/DemoFleet.h"
#include "support/ScriptedBoxes.h"

namespace corvanel::test {
namespace {

namespace fs = std::filesystem;

// 2026-12-18 at noon, local time.
std::time_t noon(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

class FleetBackupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        fleet_ = tmp_.path() + "/flotte";
        dataDir_ = (fleet_ + "/data").toStdString();
        fs::create_directories(fleet_.toStdString());
        DemoOptions o;
        o.buses = 3;
        o.years = 1;
        createDemo(dbase::Env::posix(), dataDir_, o);
        lock_ = dbase::FolderLock::acquireOrReadOnly(dbase::Env::posix(), dataDir_);
        app_ = openApplication(dbase::Env::posix(), dataDir_, *lock_, boxes_, conv_);
        app_->Fprinc().ShowMain();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app_->Fprinc().overviewPending(); }));
        backups_ =
            std::make_unique<FleetBackup>(app_->Fprinc(), boxes_, settings_, fleet_, dataDir_);
    }
    void TearDown() override {
        backups_.reset();
        app_.reset();
        lock_.reset();
    }
    std::string copies() const { return backups_->copiesFolder().toStdString(); }
    void touch(const std::string& name) {
        fs::create_directories(copies());
        std::ofstream(fs::path(copies()) / name) << "x";
    }

    QTemporaryDir tmp_;
    QString fleet_;
    std::string dataDir_;
    ScriptedBoxes boxes_;
    Conversions conv_{QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 12, 18)};
    QSettings settings_{tmp_.path() + "/corvanel.ini", QSettings::IniFormat};
    std::unique_ptr<dbase::FolderLock> lock_;
    std::unique_ptr<Application> app_;
    std::unique_ptr<FleetBackup> backups_;
};

TEST_F(FleetBackupTest, FichierHoldsTheBackupEntriesBeforeQuitter) {
    QStringList entries;
    for (QAction* a : app_->Fprinc().Fichier1->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(entries, (QStringList{"&Sauvegarder…", "&Restaurer…",
                                    "&Dossier des copies quotidiennes…", "-", "&Quitter"}));
    // Beside the fleet's folder by default.
    EXPECT_EQ(backups_->copiesFolder(), fleet_ + "-sauvegardes");
}

TEST_F(FleetBackupTest, DailyCopyOncADayPrunedAndRestorable) {
    const std::time_t today = noon(2026, 12, 18);
    // Older copies: two in October (the first stays), one 20 days ago in
    // November, the first of November, and yesterday's.
    for (const char* name : {"corvanel-2026-10-03-0800.zip", "corvanel-2026-10-09-0800.zip",
                             "corvanel-2026-11-01-0800.zip", "corvanel-2026-11-28-0800.zip",
                             "corvanel-2026-12-17-0800.zip", "notes.txt"})
        touch(name);
    backups_->startDailyCopy(today);
    EXPECT_TRUE(backups_->dailyCopyRunning());
    backups_->waitForDailyCopy();
    EXPECT_FALSE(backups_->dailyCopyRunning());

    const std::string made = backup::defaultArchiveName(today);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(copies())) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"corvanel-2026-10-03-0800.zip",
                                              "corvanel-2026-11-01-0800.zip",
                                              "corvanel-2026-12-17-0800.zip", made, "notes.txt"}));
    const std::string archive = (fs::path(copies()) / made).string();
    EXPECT_NO_THROW(backup::verifyArchive(dbase::Env::posix(), archive));
    EXPECT_EQ(backups_->status(), "");
    EXPECT_FALSE(app_->Fprinc().BackupStatus->isVisible());

    // Started again the same day: no second copy.
    backups_->startDailyCopy(today + 3600);
    EXPECT_FALSE(backups_->dailyCopyRunning());
}

TEST_F(FleetBackupTest, ACopyDuringWhichAChangeWasStoredIsDropped) {
    backups_->startDailyCopy(noon(2026, 12, 18));
    // A change stored while the copy runs: a table's byte written again.
    {
        auto f = dbase::Env::posix().open(dataDir_ + "/" + tableSchema(cat::km::table).fileName,
                                          dbase::Access::ReadWrite);
        uint8_t b = 0;
        f->read(0, &b, 1);
        f->write(0, &b, 1);
    }
    backups_->waitForDailyCopy();
    EXPECT_TRUE(backup::copiesIn(copies()).empty());
    EXPECT_EQ(backups_->status(),
              "Aucune copie quotidienne dans « " + backups_->copiesFolder() + " »");
}

TEST_F(FleetBackupTest, TheStatusLineSaysWhenTheLastCopyFailedOrIsOld) {
    // A file where the copies folder should be: the copy cannot be made.
    std::ofstream((fleet_ + "-sauvegardes").toStdString()) << "x";
    backups_->startDailyCopy(noon(2026, 12, 18));
    backups_->waitForDailyCopy();
    EXPECT_TRUE(backups_->status().startsWith("La dernière copie quotidienne a échoué : "))
        << backups_->status().toStdString();
    EXPECT_TRUE(app_->Fprinc().BackupStatus->isVisible());
    EXPECT_EQ(app_->Fprinc().BackupStatus->text(), backups_->status());

    // Another folder, whose last copy is 8 days old; a copy that succeeds
    // clears the line.
    settings_.setValue("sauvegarde/dossier", tmp_.path() + "/copies");
    settings_.remove("sauvegarde/echec");
    touch("corvanel-2026-12-10-0800.zip");
    backups_->refreshStatus(noon(2026, 12, 17));
    EXPECT_EQ(backups_->status(), "");
    backups_->refreshStatus(noon(2026, 12, 18));
    EXPECT_EQ(backups_->status(),
              "La dernière copie quotidienne date du 10/12/2026, il y a plus d'une semaine");
    backups_->startDailyCopy(noon(2026, 12, 18));
    backups_->waitForDailyCopy();
    EXPECT_EQ(backups_->status(), "");
    EXPECT_FALSE(app_->Fprinc().BackupStatus->isVisible());
}

}  // namespace
}  // namespace corvanel::test
