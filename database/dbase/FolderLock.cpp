/*
 * Takes a data folder's lock through Env::lock on its lock file and turns each outcome into a
 * FolderLock or an error with a French message. acquire gives a lock holding nothing for a missing
 * folder and, for readers, for a folder that cannot be written. acquireOrReadOnly adds the full
 * disk or quota case for the program, recording why nothing can be stored. share downgrades in
 * place, and the inner FileLock is released when the FolderLock is destroyed.
 */
#include "database/dbase/FolderLock.h"

#include <cerrno>
#include <fstream>

#include "database/dbase/Error.h"

namespace dbase {

namespace {

// "1234 (corvanel)": the process number and, where the system says it, the
// program's name.
std::string describe(long pid) {
    std::string s = std::to_string(pid);
    // /proc/<pid>/comm holds the program name on Linux; when it cannot be read, only the number is
    // shown.
    std::ifstream comm("/proc/" + s + "/comm");
    std::string name;
    if (comm && std::getline(comm, name) && !name.empty()) s += " (" + name + ")";
    return s;
}

bool noRoom(int code) {
    return code == ENOSPC || code == EDQUOT;
}

}  // namespace

std::unique_ptr<FolderLock> FolderLock::acquire(Env& env, const std::string& dir, Mode mode) {
    const std::string path = joinPath(dir, kLockName);
    const bool exclusive = mode == Mode::Exclusive;
    std::unique_ptr<FileLock> lock;
    long holder = 0;
    try {
        lock = env.lock(path, exclusive, &holder);
    } catch (const Error& e) {
        const int code = e.code();
        // The folder or a part of its path is missing or not a folder: there is nothing to
        // protect.
        if (code == ENOENT || code == ENOTDIR)
            return std::unique_ptr<FolderLock>(new FolderLock(nullptr, mode));
        // A folder where nothing can be written: nobody writes it, a reader
        // goes on without the lock.
        if (!exclusive && (code == EROFS || code == EACCES || code == EPERM || noRoom(code)))
            return std::unique_ptr<FolderLock>(new FolderLock(nullptr, mode));
        // An error without a system code is rethrown unchanged; otherwise the message says open or
        // create by whether the lock file exists now.
        if (!code) throw;
        throw Error(Error::Kind::Io,
                    "Erreur d'accès au fichier " + path + " : verrou du dossier de données " +
                        (env.exists(path) ? "impossible à ouvrir (" : "impossible à créer (") +
                        systemMessage(code) + ")",
                    code);
    }
    // holder stays 0 when the system names no process, as with MemEnv, giving the generic wording.
    if (!lock)
        throw Error(Error::Kind::Io, "Les données du dossier " + dir + " sont déjà utilisées par " +
                                         (holder > 0 ? "le processus " + describe(holder)
                                                     : std::string("un autre programme")) +
                                         " ; fermez-le avant de recommencer");
    return std::unique_ptr<FolderLock>(new FolderLock(std::move(lock), mode));
}

std::unique_ptr<FolderLock> FolderLock::acquireOrReadOnly(Env& env, const std::string& dir) {
    try {
        return acquire(env, dir, Mode::Exclusive);
    } catch (const Error& e) {
        // Only a full disk or quota with no lock file at all becomes a read-only lock; any other
        // error is rethrown.
        if (!noRoom(e.code()) || env.exists(joinPath(dir, kLockName))) throw;
        const std::string what =
            e.code() == ENOSPC ? "Le disque du dossier de données " + dir + " est plein"
                               : "Le quota disque du dossier de données " + dir + " est atteint";
        return std::unique_ptr<FolderLock>(new FolderLock(
            nullptr, Mode::Exclusive,
            what + " : rien ne peut être enregistré tant que de la place n'a pas été libérée"));
    }
}

void FolderLock::share() {
    // A lock holding nothing just changes its mode.
    if (mode_ == Mode::Shared) return;
    mode_ = Mode::Shared;
    if (lock_) lock_->share();
}

FolderLock::~FolderLock() = default;

}  // namespace dbase
