// corvanel-data backup (DIR | --database URL) [--to FILE] and
// corvanel-data restore FILE DIR: a fleet's data folder into one zip archive
// with a manifest of checksums, and back into a new data folder
// (database/backup/Backup.h). The connection string is never printed nor
// stored in the archive (it may hold a password).
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "database/backup/Backup.h"
#include "database/catalogue/Schema.h"
#include "database/dbase/Error.h"
#include "database/pg/Connection.h"
#include "database/pg/FolderExport.h"
#include "tools/corvanel-data/Commands.h"
#include "tools/corvanel-data/ToolSupport.h"

namespace corvanel::tool {

namespace {

namespace fs = std::filesystem;

// Counts every archived file toward the total bytes, but counts toward the tables only the files
// whose manifest entry carries a record count; the byte total is the size before zipping.
void printWritten(const backup::Manifest& m, const std::string& archive) {
    uint64_t bytes = 0;
    int tables = 0;
    for (const backup::ManifestFile& f : m.files) {
        bytes += f.size;
        tables += f.records.has_value();
    }
    std::cout << "Sauvegarde écrite dans " << archive << " (" << m.files.size() << " fichiers, "
              << tables << " tables, " << bytes << " octets avant compression).\n";
}

// The server's tables, read in one snapshot into a scratch folder beside the
// archive, then archived from there; the scratch folder goes in any case.
backup::Manifest backupDatabase(const std::string& url, const std::string& archive,
                                std::time_t when) {
    // The mkdtemp template sits in the archive's own directory, and mkdtemp rewrites the trailing
    // XXXXXX in place, so the string's own buffer is passed.
    std::string scratch =
        (fs::path(dbase::dirName(archive)) / ".corvanel-sauvegarde-XXXXXX").string();
    if (!::mkdtemp(scratch.data())) throw dbase::Error::io(scratch, errno);
    // Discard's destructor removes the scratch folder on every way out of this function,
    // exceptions included, and ignores any error while doing so.
    struct Discard {
        std::string dir;
        ~Discard() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } discard{scratch};
    const std::string dataDir = (fs::path(scratch) / kDataDir).string();
    {
        pg::Connection c(url);
        pg::importFolder(c, dbase::Env::posix(), dataDir);
    }
    // The source label "base PostgreSQL" is what restore later prints as the archive's origin.
    return backup::backupFolder(dbase::Env::posix(), dataDir, backup::folderFiles(dataDir), archive,
                                CORVANEL_VERSION, when, backup::Locking::HeldByCaller,
                                "base PostgreSQL");
}

}  // namespace

int runBackup(const Args& args) {
    ServerArgs store;
    std::string to;
    Args rest;
    for (size_t i = 0; i < args.size(); ++i) {
        // --to is taken out here, as "--to FILE" or "--to=FILE". Everything else goes to
        // parseStoreArgs, which takes DIR or --database, not both.
        if (args[i] == "--to" || args[i].rfind("--to=", 0) == 0) {
            std::string name;
            if (!readOption(args, i, name, to) || to.empty())
                return usageError("--to attend le nom de l'archive");
        } else {
            rest.push_back(args[i]);
        }
    }
    if (const int rc = parseStoreArgs(rest, "backup", store); rc != kOk) return rc;
    // One timestamp serves both the default archive name and the manifest, so the two agree.
    const std::time_t now = std::time(nullptr);
    if (to.empty()) to = backup::defaultArchiveName(now);

    backup::Manifest m;
    if (store.database) {
        try {
            m = backupDatabase(*store.database, to, now);
        } catch (const std::exception& e) {
            return failure(dbase::errorText(e));
        }
    } else {
        // The path is made absolute and normalized, so messages show a full path such as
        // /srv/fleet/data even for a relative DIR like fleet/../fleet.
        const std::string dataDir =
            (fs::absolute(store.dir) / kDataDir).lexically_normal().string();
        std::error_code ec;
        if (!fs::is_directory(dataDir, ec))
            return failure("le dossier « " + dataDir + " » n'existe pas");
        const std::vector<std::string> files = backup::folderFiles(dataDir);
        // A folder that exists but holds no table is refused rather than archived empty.
        if (files.empty()) return failure("aucune table dans « " + dataDir + " »");
        m = backup::backupFolder(dbase::Env::posix(), dataDir, files, to, CORVANEL_VERSION, now);
    }
    printWritten(m, to);
    return kOk;
}

int runRestore(const Args& args) {
    // Any argument starting with '-' is rejected, so an archive name cannot begin with a dash.
    for (const std::string& a : args)
        if (!a.empty() && a[0] == '-') return usageError("option inconnue " + a);
    if (args.size() != 2)
        return usageError("restore attend l'archive puis le dossier où créer « data »");
    const std::string& archive = args[0];
    const std::string& dir = args[1];
    if (dir.empty()) return usageError("dossier vide");
    const MakeResult made = backup::restoreBackup(dbase::Env::posix(), archive, dir);
    // Exists gets its own exit code, kDataExists, and a plain message on stderr instead of going
    // through failure().
    switch (made.outcome) {
        case MadeDataSet::Made:
            break;
        case MadeDataSet::Exists:
            std::cerr << "corvanel-data : " << made.why << ".\n";
            return kDataExists;
        case MadeDataSet::Failed:
            return failure(made.why);
    }
    // The manifest is read back only to print its date and source. The exit code is then that of
    // check on the restored folder, so a restore that produced faulty tables still fails.
    const backup::Manifest m = backup::verifyArchive(dbase::Env::posix(), archive);
    std::cout << "Sauvegarde du " << m.takenAt << " (" << m.source << ") restaurée dans " << dir
              << "/" << kDataDir << " ; vérification :\n";
    return runCheck({dir});
}

}  // namespace corvanel::tool
