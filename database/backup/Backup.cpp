/*
 * Collects the data folder's table, memo and index files, names archives and manifest moments by
 * local time, and drives a backup and a restore. backupFolder optionally takes the folder lock
 * through lockToRead, refuses an existing archive, and hands the files to writeArchive. It holds
 * the lock until the archive is written and prefixes any error with a French note. restoreBackup
 * refuses a dir that already holds data and verifies the whole archive first. Only then does it
 * let makeDataSet build the folder under a scratch name, which extractArchive fills.
 */
#include "database/backup/Backup.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "database/catalogue/Schema.h"
#include "database/dbase/Error.h"
#include "database/dbase/FolderLock.h"
#include "database/dbase/Journal.h"

namespace corvanel::backup {

namespace {

namespace fs = std::filesystem;

// The name must be strictly longer than the extension, so a file named just ".dbf" is not taken;
// the tail is compared without regard to case.
bool endsWithNoCase(const std::string& name, const char* ext) {
    const size_t n = std::strlen(ext);
    return name.size() > n && ::strcasecmp(name.c_str() + name.size() - n, ext) == 0;
}

std::string formatTime(std::time_t when, const char* format) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char text[64];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

// The lock of a reading command: alone to play back a journal, then shared;
// shared beside another reader.
std::unique_ptr<dbase::FolderLock> lockToRead(dbase::Env& env, const std::string& dataDir) {
    using Lock = dbase::FolderLock;
    std::unique_ptr<Lock> lock;
    try {
        // Exclusive first so that a journal left by an interrupted change is played back. If that
        // fails because another reader holds the folder, a shared lock is taken without playback;
        // a failure there propagates.
        lock = Lock::acquire(env, dataDir, Lock::Mode::Exclusive);
    } catch (const dbase::Error&) {
        return Lock::acquire(env, dataDir, Lock::Mode::Shared);
    }
    dbase::JournalEnv::recover(env, dataDir);
    // Recovery must finish before the lock is shared, or a reader could see half-applied changes.
    lock->share();
    return lock;
}

}  // namespace

std::vector<std::string> folderFiles(const std::string& dataDir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dataDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(ec) &&
            (endsWithNoCase(name, ".dbf") || endsWithNoCase(name, ".dbt") ||
             endsWithNoCase(name, ".mdx")))
            names.push_back(name);
    }
    if (ec) throw dbase::Error::io(dataDir, ec.value());
    // Sorted by byte order, so the archive and manifest list files in a stable order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string defaultArchiveName(std::time_t when) {
    return formatTime(when, "corvanel-%Y-%m-%d-%H%M.zip");
}

std::string manifestTime(std::time_t when) {
    return formatTime(when, "%Y-%m-%d %H:%M");
}

Manifest backupFolder(dbase::Env& env, const std::string& dataDir,
                      const std::vector<std::string>& files, const std::string& archive,
                      const std::string& version, std::time_t when, Locking locking,
                      const std::string& source) {
    std::unique_ptr<dbase::FolderLock> lock;
    // The lock lives until the function returns, so it still covers writeArchive.
    if (locking == Locking::Take) lock = lockToRead(env, dataDir);
    if (env.exists(archive))
        throw dbase::Error(dbase::Error::Kind::Invalid,
                           "Le fichier « " + archive + " » existe déjà : il n'a pas été remplacé");
    std::vector<SourceFile> sources;
    for (const std::string& name : files) sources.push_back({name, dbase::joinPath(dataDir, name)});
    Manifest info{version, manifestTime(when), source.empty() ? "dossier " + dataDir : source, {}};
    try {
        return writeArchive(env, sources, archive, std::move(info));
    } catch (const dbase::Error& e) {
        // The error is thrown again with its kind and code kept; only the text gains the reason
        // that no archive exists.
        throw dbase::Error(
            e.kind(),
            std::string("Sauvegarde non faite, aucune archive n'a été écrite : ") + e.what(),
            e.code());
    }
}

MakeResult restoreBackup(dbase::Env& env, const std::string& archive, const std::string& dir) {
    std::error_code ec;
    // symlink_status counts a dangling link named data as present. When the query itself fails,
    // this check passes and the later steps decide.
    if (fs::symlink_status(fs::path(dir) / kDataDir, ec).type() != fs::file_type::not_found && !ec)
        return {MadeDataSet::Exists, "le dossier « " + dir + " » contient déjà « " +
                                         std::string(kDataDir) + " » ; rien n'a été modifié"};
    try {
        verifyArchive(env, archive);
    } catch (const std::exception& e) {
        return {MadeDataSet::Failed, dbase::errorText(e) + " ; rien n'a été restauré"};
    }
    // Nothing is created until verification succeeds. makeDataSet supplies the scratch path, and
    // the lambda must create it itself.
    return makeDataSet(dir, [&](const std::string& scratch) {
        std::error_code made;
        // create_directory returns false without an error code when the path already exists; that
        // case also throws, so extraction never lands in an old folder.
        if (!fs::create_directory(scratch, made) || made)
            throw made ? dbase::Error::io(scratch, made.value())
                       : dbase::Error::io(scratch, "création du dossier impossible");
        extractArchive(env, archive, scratch);
    });
}

}  // namespace corvanel::backup
