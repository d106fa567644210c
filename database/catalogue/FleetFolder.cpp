/*
 * Tells whether a folder holds a fleet and makes a new data set in it whole or not at all.
 * inspectFleetFolder makes the path absolute and normal, then looks in DIR/data for any catalogue
 * table file, ignoring case; it also accepts DIR itself when DIR is named data and holds a table.
 * makeDataSet makes sure DIR is a directory and has no entry named data. It then runs fill in a
 * scratch directory beside that entry and flushes each file and the scratch directory. Finally it
 * renames the scratch to data without replacing anything and flushes DIR. The scratch directory is
 * removed on every failure after fill starts.
 */
#include "database/catalogue/FleetFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "database/catalogue/Schema.h"
#include "database/dbase/Error.h"
#include "database/dbase/File.h"

namespace corvanel {

namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& s) {
    return "« " + s + " »";
}

// True when dataDir holds at least one of the catalogue's table files, found
// without regard to case.
bool holdsATable(const fs::path& dataDir) {
    // Always searches the POSIX environment, whatever Env the caller uses elsewhere.
    dbase::Env& env = dbase::Env::posix();
    for (const TableSchema& t : schema())
        if (!env.findNoCase(dataDir.string(), t.fileName).empty()) return true;
    return false;
}

bool isDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Flushes a file or directory to disk; false (with errno) on failure.
bool syncPath(const fs::path& p, bool directory) {
    // O_DIRECTORY makes the open fail unless p is a directory; fsync on a directory descriptor
    // writes its entries to disk.
    int fd = ::open(p.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    int rc = ::fsync(fd);
    // errno is saved before close, which may overwrite it, so the caller sees the error from
    // fsync.
    int err = errno;
    ::close(fd);
    errno = err;
    return rc == 0;
}

// The failure to flush p, in French.
dbase::Error unsynced(const fs::path& p, int code) {
    return dbase::Error(dbase::Error::Kind::Io,
                        "écriture sur disque de " + quoted(p.string()) +
                            " impossible : " + dbase::systemMessage(code),
                        code);
}

void syncTree(const fs::path& dir) {
    std::error_code ec;
    // Only regular files directly in dir are flushed, not the contents of subdirectories; an error
    // in the listing ends the loop and is reported after it.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && !syncPath(it->path(), false))
            throw unsynced(it->path(), errno);
    }
    if (ec) throw unsynced(dir, ec.value());
    // The directory itself is flushed last, after the files it names.
    if (!syncPath(dir, true)) throw unsynced(dir, errno);
}

// Renames from to to unless to exists, in one step where the system allows.
// Returns 0, or the errno of the failure (EEXIST when to exists).
int renameNoReplace(const fs::path& from, const fs::path& to) {
    // With RENAME_NOREPLACE, an existing target makes the rename fail with EEXIST in the same
    // step.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL or ENOSYS means the flag is not supported here; any other error is final.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without RENAME_NOREPLACE: check, then rename.
    std::error_code ec;
    // Any type other than not_found counts as present, including a status that could not be read
    // (none).
    if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

MakeResult existing(const fs::path& dir) {
    return {MadeDataSet::Exists, "le dossier " + quoted(dir.string()) + " contient déjà " +
                                     quoted(kDataDir) + " ; rien n'a été modifié"};
}

MakeResult failed(std::string why) {
    return {MadeDataSet::Failed, std::move(why)};
}

}  // namespace

FleetFolder inspectFleetFolder(const std::string& dirText) {
    std::error_code ec;
    // "/srv/./flotte" becomes "/srv/flotte"; if making it absolute fails, or the text is empty,
    // the text is used as given.
    fs::path dir = fs::absolute(fs::path(dirText), ec).lexically_normal();
    if (ec || dirText.empty()) dir = dirText;
    // "/srv/flotte/" names /srv/flotte.
    if (!dir.has_filename() && dir.has_parent_path() && dir != dir.root_path())
        dir = dir.parent_path();
    const std::string shown = quoted(dir.string());
    if (!isDirectory(dir))
        return {FleetFolderState::Missing, {}, "le dossier " + shown + " n'existe pas"};

    const fs::path dataDir = dir / kDataDir;
    if (isDirectory(dataDir)) {
        // folder is the absolute, normalized DIR.
        if (holdsATable(dataDir)) return {FleetFolderState::Fleet, dir.string(), {}};
        return {FleetFolderState::NotAFleet,
                {},
                "le dossier " + shown + " ne contient pas de flotte : son dossier " +
                    quoted(kDataDir) + " ne contient aucune des tables d'une flotte, comme " +
                    tableSchema(cat::bus::table).fileName};
    }
    // The data set itself, picked instead of the folder that holds it.
    if (dir.filename() == kDataDir && dir.has_parent_path() && holdsATable(dir))
        return {FleetFolderState::Fleet, dir.parent_path().string(), {}};
    // A DIR/data that is not a directory, such as a plain file, also lands here.
    return {FleetFolderState::NoDataSet,
            {},
            "le dossier " + shown + " ne contient pas de flotte : il n'a pas de dossier " +
                quoted(kDataDir)};
}

MakeResult makeDataSet(const std::string& dirText,
                       const std::function<void(const std::string&)>& fill) {
    const fs::path dir(dirText);
    const fs::path target = dir / kDataDir;
    std::error_code ec;
    // status follows links, so a link to a directory is accepted as dir.
    auto st = fs::status(dir, ec);
    if (st.type() == fs::file_type::not_found) {
        // create_directories returns false without an error when the directory appeared meanwhile;
        // only a set error code is a failure.
        if (!fs::create_directories(dir, ec) && ec)
            return failed("impossible de créer le dossier " + quoted(dirText) + " : " +
                          dbase::systemMessage(ec.value()));
    } else if (ec) {
        return failed("dossier " + quoted(dirText) +
                      " inaccessible : " + dbase::systemMessage(ec.value()));
    } else if (!fs::is_directory(st)) {
        return failed(quoted(dirText) + " n'est pas un dossier");
    }
    const fs::file_type present = fs::symlink_status(target, ec).type();
    if (present == fs::file_type::none)
        return failed("dossier " + quoted(target.string()) +
                      " inaccessible : " + dbase::systemMessage(ec.value()));
    // Any entry named data (directory, file or link) gives Exists and is left untouched.
    if (present != fs::file_type::not_found) return existing(dir);

    // A scratch name of our own, beside the final one.
    fs::path scratch;
    for (int n = 0;; ++n) {
        // The process id plus a counter: pid 4242 tries ".data-en-cours-4242-0", then "-1", and so
        // on until a name is free; the leading dot hides it from plain listings.
        scratch = dir / (".data-en-cours-" + std::to_string(::getpid()) + "-" + std::to_string(n));
        if (fs::symlink_status(scratch, ec).type() == fs::file_type::not_found) break;
    }
    auto discard = [&]() {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    };

    try {
        fill(scratch.string());
        // The flush is inside the try block, so a flush failure also discards the scratch.
        syncTree(scratch);
    } catch (const std::exception& e) {
        // Only what fill created is removed: it fails before creating anything
        // when the scratch path exists.
        if (fs::exists(scratch, ec)) discard();
        return failed(dbase::errorText(e));
    }
    int err = renameNoReplace(scratch, target);
    // EEXIST and ENOTEMPTY, which a plain rename gives for a non-empty target directory, are both
    // reported as an existing data.
    if (err == EEXIST || err == ENOTEMPTY) {
        discard();
        return existing(dir);
    }
    if (err != 0) {
        discard();
        return failed("impossible de renommer " + quoted(scratch.string()) + " en " +
                      quoted(target.string()) + " : " + dbase::systemMessage(err));
    }
    // The result is ignored: the set is already in place under its name, so Made is returned even
    // if flushing DIR fails.
    syncPath(dir, true);
    return {MadeDataSet::Made, {}};
}

}  // namespace corvanel
