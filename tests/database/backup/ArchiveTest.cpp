// A backup restores byte for byte; an archive that is damaged, cut short,
// not ours, or whose manifest disagrees with its files is refused before
// anything is written; a restore never writes over a data folder.
#include <gtest/gtest.h>
#include <strings.h>

#include <filesystem>

#include "database/backup/Backup.h"
#include "database/dbase/FolderLock.h"
#include "database/dbase/Journal.h"
#include "database/dbase/Table.h"
#include "support/TempDir.h"
#include "tests/database/backup/BackupFixture.h"

namespace corvanel::backup {
namespace {

namespace fs = std::filesystem;
using namespace corvanel::backup::test;
using corvanel::test::TempDir;

const std::time_t kWhen = 1797654600;  // 2026-12-18, morning

class BackupRoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(tmp_ / "flotte");
        createDemo(dbase::Env::posix(), (tmp_ / "flotte" / "data").string(), smallFleet());
        source_ = filesOf(tmp_ / "flotte" / "data");
        archive_ = (tmp_ / "copie.zip").string();
    }
    std::string dataDir() const { return (tmp_ / "flotte" / "data").string(); }
    Manifest backup() {
        return backupFolder(dbase::Env::posix(), dataDir(), folderFiles(dataDir()), archive_, "9.9",
                            kWhen);
    }
    // The restore's target holds nothing at all: no data, no scratch folder.
    void expectNothingMade(const fs::path& dir) {
        EXPECT_FALSE(fs::exists(dir / "data"));
        if (fs::exists(dir)) {
            EXPECT_TRUE(fs::is_empty(dir));
        }
    }

    TempDir tmp_{"backup"};
    Files source_;
    std::string archive_;
};

TEST_F(BackupRoundTrip, RestoresEveryFileByteForByte) {
    const Manifest m = backup();
    EXPECT_EQ(m.version, "9.9");
    EXPECT_EQ(m.takenAt, manifestTime(kWhen));
    // Every table, memo and index of the folder, and nothing else (not the
    // lock file).
    std::vector<std::string> names;
    for (const ManifestFile& f : m.files) names.push_back(f.name);
    std::vector<std::string> expected = dataSetFiles();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    for (const ManifestFile& f : m.files) {
        SCOPED_TRACE(f.name);
        const Bytes& bytes = source_.at(f.name);
        EXPECT_EQ(f.size, bytes.size());
        EXPECT_EQ(f.sha256, Sha256::of(std::string(bytes.begin(), bytes.end())));
        if (strcasecmp(fs::path(f.name).extension().c_str(), ".dbf") == 0) {
            auto table = dbase::Table::open(dbase::Env::posix(), dataDir() + "/" + f.name,
                                            dbase::Access::ReadOnly);
            EXPECT_EQ(f.records, table->recordCount());
        } else {
            EXPECT_FALSE(f.records);
        }
    }
    EXPECT_FALSE(fs::exists(partName(archive_)));
    EXPECT_EQ(verifyArchive(dbase::Env::posix(), archive_), m);

    const MakeResult r = restoreBackup(dbase::Env::posix(), archive_, (tmp_ / "rendu").string());
    ASSERT_EQ(r.outcome, MadeDataSet::Made) << r.why;
    Files restored = filesOf(tmp_ / "rendu" / "data");
    Files original = source_;
    original.erase(dbase::kLockName);
    EXPECT_EQ(restored, original);
    EXPECT_EQ(fs::directory_iterator(tmp_ / "rendu")->path().filename(), "data");
}

// A demo fleet in memory whose readings' table a change was storing when
// the process died: its journal is written and some of its pages are in the
// files. Returns the files as they were before the change.
Files interruptedChange(dbase::MemEnv& env) {
    dbase::MemEnv base;
    createDemo(base, "data", smallFleet());
    const Files before = filesOf(base, "data");
    const std::string km = "data/" + tableSchema(cat::km::table).fileName;
    for (long k = 1; k < 400; ++k) {
        env = dbase::MemEnv();
        for (const auto& [name, bytes] : before) env.bytes("data/" + name) = bytes;
        {
            dbase::JournalEnv journal(env, "data");
            auto table = dbase::Table::open(journal, km, dbase::Access::ReadWrite);
            dbase::ChangeScope change(journal);
            for (uint32_t r = 1; r <= 40; ++r) table->remove(r);
            table->append(table->image(50));
            env.crashAfter(k);
            try {
                change.commit();
            } catch (const dbase::Error&) {
            }
        }
        env.crashAfter(-1);
        if (env.exists(std::string("data/") + dbase::kJournalName) &&
            filesOf(env, "data") != before)
            return before;
    }
    ADD_FAILURE() << "no crash leaves a journal and half-changed files";
    return before;
}

TEST(Backup, IsAStateTheFilesHadAfterAJournalIsPlayedBack) {
    dbase::MemEnv env;
    const Files before = interruptedChange(env);
    backupFolder(env, "data", dataSetFiles(), "copie.zip", "9.9", kWhen);
    EXPECT_EQ(filesOf(env, "data"), before);
    EXPECT_FALSE(env.exists(std::string("data/") + dbase::kJournalName));
    extractArchive(env, "copie.zip", "rendu");
    EXPECT_EQ(filesOf(env, "rendu"), before);
}

TEST(Backup, RefusesToReplaceAnArchiveOrToReadBesideAWriter) {
    dbase::MemEnv env;
    createDemo(env, "data", smallFleet());
    env.bytes("copie.zip") = {'x'};
    EXPECT_THROW(backupFolder(env, "data", dataSetFiles(), "copie.zip", "9.9", kWhen),
                 dbase::Error);
    EXPECT_EQ(env.bytes("copie.zip"), Bytes{'x'});
    env.remove("copie.zip");

    auto writer = dbase::FolderLock::acquire(env, "data", dbase::FolderLock::Mode::Exclusive);
    try {
        backupFolder(env, "data", dataSetFiles(), "copie.zip", "9.9", kWhen);
        ADD_FAILURE() << "a backup beside a writer";
    } catch (const dbase::Error& e) {
        EXPECT_NE(std::string(e.what()).find("déjà utilisées"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(env.exists("copie.zip"));
    EXPECT_FALSE(env.exists(partName("copie.zip")));
}

TEST_F(BackupRoundTrip, RestoreRefusesAFolderThatHoldsData) {
    backup();
    fs::create_directories(tmp_ / "rendu" / "data");
    writeBytes(tmp_ / "rendu" / "data" / "X.DBF", {'1', '2'});
    const MakeResult r = restoreBackup(dbase::Env::posix(), archive_, (tmp_ / "rendu").string());
    EXPECT_EQ(r.outcome, MadeDataSet::Exists);
    EXPECT_EQ(filesOf(tmp_ / "rendu" / "data"), (Files{{"X.DBF", {'1', '2'}}}));
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp_ / "rendu"), {}), 1);
}

// An archive spoiled one way; restore refuses it and makes nothing.
struct Spoiled {
    const char* what;
    std::function<Bytes(const Bytes& sound, const Manifest& m)> spoil;
    const char* says;  // part of the refusal
};

std::string text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

TEST_F(BackupRoundTrip, RefusesADamagedOrForeignArchiveAndMakesNothing) {
    const Manifest m = backup();
    const Bytes sound = readBytes(archive_);
    const std::string bus = text(source_.at(tableSchema(cat::bus::table).fileName));
    auto manifestOf = [&](std::vector<ManifestFile> files) {
        Manifest other = m;
        other.files = std::move(files);
        return manifestText(other);
    };
    const std::vector<Spoiled> cases = {
        {"a byte flipped in the middle",
         [](const Bytes& b, const Manifest&) {
             Bytes out = b;
             out[out.size() / 2] ^= 0x5a;
             return out;
         },
         "endommag"},
        {"a byte flipped in the first file",
         [](const Bytes& b, const Manifest&) {
             Bytes out = b;
             out[80] ^= 0x01;
             return out;
         },
         "endommag"},
        {"cut in half",
         [](const Bytes& b, const Manifest&) {
             return Bytes(b.begin(), b.begin() + long(b.size() / 2));
         },
         "sauvegarde"},
        {"its last byte cut",
         [](const Bytes& b, const Manifest&) { return Bytes(b.begin(), b.end() - 1); },
         "sauvegarde"},
        {"empty", [](const Bytes&, const Manifest&) { return Bytes{}; }, "sauvegarde"},
        {"not a zip",
         [](const Bytes&, const Manifest&) {
             return Bytes{'P', 'K', 'n', 'o', 'n'};
         },
         "sauvegarde"},
        {"a zip without manifest",
         [&](const Bytes&, const Manifest&) {
             return makeZip({{"data/T_BUS.DBF", bus}});
         },
         "pas une sauvegarde de Corvanel"},
        {"a file missing from the manifest",
         [&](const Bytes&, const Manifest&) {
             return makeZip({{"data/A.DBT", "memo"},
                             {"data/B.MDX", "index"},
                             {kManifestName, manifestOf({listed("A.DBT", "memo")})}});
         },
         "B.MDX n'est pas dans le manifeste"},
        {"a file of the manifest missing",
         [&](const Bytes&, const Manifest&) {
             return makeZip({{"data/A.DBT", "memo"},
                             {kManifestName,
                              manifestOf({listed("A.DBT", "memo"), listed("B.MDX", "index")})}});
         },
         "B.MDX du manifeste manque"},
        {"a file whose checksum disagrees",
         [&](const Bytes&, const Manifest&) {
             return makeZip(
                 {{"data/A.DBT", "mémo"}, {kManifestName, manifestOf({listed("A.DBT", "memo")})}});
         },
         "A.DBT"},
        {"a path that climbs out of the folder",
         [&](const Bytes&, const Manifest&) {
             return makeZip({{"data/../../evil.DBT", "memo"}, {kManifestName, manifestOf({})}});
         },
         "n'appartient pas"},
        {"a manifest of another program",
         [&](const Bytes&, const Manifest&) {
             return makeZip({{"data/A.DBT", "memo"}, {kManifestName, "Autre chose 1\n"}});
         },
         "pas une sauvegarde de Corvanel"},
        {"a manifest without any file",
         [&](const Bytes&, const Manifest&) {
             return makeZip({{kManifestName, manifestOf({})}});
         },
         "aucun fichier"},
        {"a table whose record count disagrees",
         [&](const Bytes&, const Manifest&) {
             ManifestFile f = listed("T.DBF", bus);
             f.records = 99999;
             return makeZip({{"data/T.DBF", bus}, {kManifestName, manifestOf({f})}});
         },
         "nombre d'enregistrements"},
    };
    for (const Spoiled& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path bad = tmp_ / "abime.zip";
        writeBytes(bad, c.spoil(sound, m));
        EXPECT_THROW(verifyArchive(dbase::Env::posix(), bad.string()), dbase::Error);
        const fs::path target = tmp_ / "rendu";
        const MakeResult r = restoreBackup(dbase::Env::posix(), bad.string(), target.string());
        EXPECT_EQ(r.outcome, MadeDataSet::Failed);
        EXPECT_NE(r.why.find(c.says), std::string::npos) << r.why;
        expectNothingMade(target);
        fs::remove_all(target);
    }
}

}  // namespace
}  // namespace corvanel::backup
