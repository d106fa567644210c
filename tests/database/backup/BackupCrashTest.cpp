// A backup or a restore cut short at every step of its work. A backup
// killed, failing, or with the power lost after its k-th file operation
// leaves no archive that restore accepts wrongly: an archive left anywhere
// is either refused or holds the folder's files exactly; a backup that
// failed leaves nothing; one that succeeded survives a power cut. A restore
// failing at any step leaves no data folder, or a whole one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "database/backup/Backup.h"
#include "database/dbase/Error.h"
#include "database/dbase/FolderLock.h"
#include "support/TempDir.h"
#include "tests/database/backup/BackupFixture.h"

namespace corvanel::backup {
namespace {

namespace fs = std::filesystem;
using namespace corvanel::backup::test;
using corvanel::test::TempDir;

const std::string kArchive = "copies/copie.zip";
const std::time_t kWhen = 1797654600;

class BackupCrash : public ::testing::Test {
  protected:
    void SetUp() override {
        createDemo(fleet_, "data", smallFleet());
        fleet_.bytes("copies/autre.txt") = {'x'};  // the archive's folder exists
        files_ = filesOf(fleet_, "data");
        dbase::MemEnv env = fresh();
        const long start = env.operations();
        backup(env);
        total_ = env.operations() - start;
        ASSERT_GE(total_, 8);  // the archive is written in several blocks
    }
    dbase::MemEnv fresh() {
        dbase::MemEnv env;
        for (const auto& [name, bytes] : files_) env.bytes("data/" + name) = bytes;
        env.bytes("copies/autre.txt") = {'x'};
        return env;
    }
    static void backup(dbase::Env& env) {
        backupFolder(env, "data", dataSetFiles(), kArchive, "9.9", kWhen);
    }
    static bool tryBackup(dbase::Env& env) {
        try {
            backup(env);
            return true;
        } catch (const dbase::Error&) {
            return false;
        }
    }
    // An archive at path is refused, or restores the folder exactly.
    void expectRefusedOrExact(dbase::MemEnv& env, const std::string& path) {
        if (!env.exists(path)) return;
        try {
            verifyArchive(env, path);
        } catch (const dbase::Error&) {
            return;
        }
        const std::string target = "rendu-" + std::to_string(++restored_);
        extractArchive(env, path, target);
        EXPECT_EQ(filesOf(env, target), files_) << path;
    }

    dbase::MemEnv fleet_;
    Files files_;
    long total_ = 0;
    int restored_ = 0;
};

TEST_F(BackupCrash, KilledAtAnyStepLeavesNoArchiveRestoreAcceptsWrongly) {
    for (long k = 0; k <= total_; ++k) {
        SCOPED_TRACE("killed after operation " + std::to_string(k));
        dbase::MemEnv env = fresh();
        env.crashAfter(k);
        const bool ok = tryBackup(env);
        env.crashAfter(-1);
        EXPECT_EQ(ok, k >= total_);
        EXPECT_EQ(env.exists(kArchive), ok || k == total_ - 1);  // dead before its folder's flush
        expectRefusedOrExact(env, kArchive);
        expectRefusedOrExact(env, partName(kArchive));
        EXPECT_EQ(filesOf(env, "data"), files_);
        // The next backup to the same name replaces the part a dead one left.
        if (!env.exists(kArchive)) {
            EXPECT_TRUE(tryBackup(env));
            expectRefusedOrExact(env, kArchive);
        }
    }
}

TEST_F(BackupCrash, FailingAtAnyStepLeavesNothing) {
    for (long k = 0; k < total_; ++k) {
        SCOPED_TRACE("operation " + std::to_string(k) + " fails");
        dbase::MemEnv env = fresh();
        env.failOperation(k);
        const bool ok = tryBackup(env);
        if (ok) {
            expectRefusedOrExact(env, kArchive);
            EXPECT_TRUE(env.exists(kArchive));
        } else {
            EXPECT_FALSE(env.exists(kArchive));
        }
        EXPECT_FALSE(env.exists(partName(kArchive)));
    }
}

TEST_F(BackupCrash, PowerLostAtAnyStepLeavesNoArchiveRestoreAcceptsWrongly) {
    for (long k = 0; k <= total_; ++k) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE("power lost after operation " + std::to_string(k) + ", seed " +
                         std::to_string(seed));
            dbase::MemEnv env = fresh();
            env.settle();
            env.crashAfter(k);
            const bool ok = tryBackup(env);
            env.powerCut(seed);
            env.crashAfter(-1);
            // What the backup reported done is on the disk.
            if (ok) {
                EXPECT_TRUE(env.exists(kArchive));
            }
            expectRefusedOrExact(env, kArchive);
            expectRefusedOrExact(env, partName(kArchive));
        }
    }
}

TEST_F(BackupCrash, AFullDiskSaysSoAndLeavesNothing) {
    dbase::MemEnv env = fresh();
    env.setDiskFull(true);
    try {
        backup(env);
        ADD_FAILURE() << "a backup on a full disk";
    } catch (const dbase::Error& e) {
        const std::string why = e.what();
        EXPECT_NE(why.find("disque plein"), std::string::npos) << why;
        EXPECT_NE(why.find("aucune archive"), std::string::npos) << why;
    }
    EXPECT_FALSE(env.exists(kArchive));
    EXPECT_FALSE(env.exists(partName(kArchive)));
}

// The real file system, with the k-th changing operation (create, write,
// truncate, sync, remove, rename, folder flush) failing. The flushes are
// counted but not made: this is about failures, not power cuts (the
// file system in memory covers those), and they would make it slow.
class FailingEnv : public dbase::Env {
  public:
    // With `kill`, the process ends there instead (_exit), as if killed.
    explicit FailingEnv(long failAt, bool kill = false) : left_(failAt), kill_(kill) {}
    long operations() const { return operations_; }

    std::unique_ptr<dbase::File> open(const std::string& path, dbase::Access access) override {
        return std::make_unique<Failing>(*this, base().open(path, access));
    }
    std::unique_ptr<dbase::File> create(const std::string& path) override {
        step(path);
        return std::make_unique<Failing>(*this, base().create(path));
    }
    bool exists(const std::string& path) override { return base().exists(path); }
    void remove(const std::string& path) override {
        step(path);
        base().remove(path);
    }
    void rename(const std::string& from, const std::string& to) override {
        step(from);
        base().rename(from, to);
    }
    std::unique_ptr<dbase::FileLock> lock(const std::string& path, bool exclusive,
                                          long* holder) override {
        return base().lock(path, exclusive, holder);
    }
    std::string findNoCase(const std::string& dir, const std::string& name) override {
        return base().findNoCase(dir, name);
    }
    void syncDir(const std::string& dir) override { step(dir); }

  private:
    static dbase::Env& base() { return dbase::Env::posix(); }
    void step(const std::string& path) {
        ++operations_;
        if (left_-- == 0) {
            if (kill_) ::_exit(9);
            throw dbase::Error::io(path, EIO);
        }
    }
    class Failing : public dbase::File {
      public:
        Failing(FailingEnv& env, std::unique_ptr<dbase::File> f) : env_(env), f_(std::move(f)) {}
        const std::string& path() const override { return f_->path(); }
        uint64_t size() const override { return f_->size(); }
        void read(uint64_t off, void* dst, size_t n) const override { f_->read(off, dst, n); }
        void write(uint64_t off, const void* src, size_t n) override {
            env_.step(path());
            f_->write(off, src, n);
        }
        void truncate(uint64_t size) override {
            env_.step(path());
            f_->truncate(size);
        }
        void sync() override { env_.step(path()); }
        bool writable() const override { return f_->writable(); }

      private:
        FailingEnv& env_;
        std::unique_ptr<dbase::File> f_;
    };
    long left_;
    bool kill_;
    long operations_ = 0;
};

class RestoreCrash : public ::testing::Test {
  protected:
    void SetUp() override {
        createDemo(dbase::Env::posix(), (tmp_ / "data").string(), smallFleet());
        source_ = filesOf(tmp_ / "data");
        source_.erase(dbase::kLockName);
        archive_ = (tmp_ / "copie.zip").string();
        backupFolder(dbase::Env::posix(), (tmp_ / "data").string(),
                     folderFiles((tmp_ / "data").string()), archive_, "9.9", kWhen);
        FailingEnv counting(-1);
        ASSERT_EQ(restoreBackup(counting, archive_, (tmp_ / "compte").string()).outcome,
                  MadeDataSet::Made);
        total_ = counting.operations();
        ASSERT_GT(total_, long(source_.size()));
    }
    TempDir tmp_{"restore-crash"};
    Files source_;
    std::string archive_;
    long total_ = 0;
};

TEST_F(RestoreCrash, KilledAtAnyStepLeavesNoDataFolderOrAWholeOne) {
    for (long k = 0; k <= total_; ++k) {
        SCOPED_TRACE("killed at operation " + std::to_string(k));
        const fs::path target = tmp_ / ("rendu-" + std::to_string(k));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FailingEnv env(k, true);
            const MakeResult r = restoreBackup(env, archive_, target.string());
            ::_exit(r.outcome == MadeDataSet::Made ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), k == total_ ? 0 : 9);
        if (k == total_) {
            EXPECT_EQ(filesOf(target / "data"), source_);
        } else {
            // Killed: the scratch folder may stay, under its own name; no
            // data folder.
            EXPECT_FALSE(fs::exists(target / "data"));
        }
        fs::remove_all(target);
    }
}

TEST_F(RestoreCrash, FailingAtAnyStepLeavesNoDataFolderOrAWholeOne) {
    for (long k = 0; k <= total_; ++k) {
        SCOPED_TRACE("operation " + std::to_string(k) + " fails");
        const fs::path target = tmp_ / ("rendu-" + std::to_string(k));
        FailingEnv env(k);
        const MakeResult r = restoreBackup(env, archive_, target.string());
        EXPECT_EQ(r.outcome == MadeDataSet::Made, k == total_) << r.why;
        if (r.outcome == MadeDataSet::Made) {
            EXPECT_EQ(filesOf(target / "data"), source_);
        } else {
            EXPECT_EQ(r.outcome, MadeDataSet::Failed);
            EXPECT_FALSE(fs::exists(target / "data"));
            // Nothing beside it either: the scratch folder is gone.
            EXPECT_TRUE(!fs::exists(target) || fs::is_empty(target));
        }
        fs::remove_all(target);
    }
}

}  // namespace
}  // namespace corvanel::backup
