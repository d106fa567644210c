// The lock that lets one program at a time use a data folder.
//
// The lock is the file system's lock (Env::lock; a POSIX record lock on the
// real one) on the file kLockName in the folder, taken without waiting. The
// kernel releases it when the holder ends, in whatever way, so a lock left by
// a dead process never blocks. The holder writes its process number into the
// file so that a refusal can name it.
#pragma once

#include <memory>
#include <string>

#include "database/dbase/File.h"

namespace dbase {

inline constexpr const char* kLockName = "corvanel.lock";

class FolderLock {
  public:
    // Exclusive: the program and the commands that write. Shared: the
    // commands that only read; any number of them together, none while an
    // exclusive holder runs.
    enum class Mode { Exclusive, Shared };

    // Takes the lock of dir. Throws Error (Io) with a French message
    // ("Les données du dossier data sont déjà utilisées par le processus
    // 1234 (corvanel) ; fermez-le avant de recommencer") when another process
    // holds it in a conflicting mode, or when the lock file cannot be made
    // ("... verrou du dossier de données impossible à créer (disque plein)").
    // A folder that does not exist gives a lock that holds nothing (there is
    // nothing to protect); so does a folder where a reader (Shared) can
    // neither make nor write the lock file: nobody writes such a folder.
    static std::unique_ptr<FolderLock> acquire(Env& env, const std::string& dir, Mode mode);

    // The program's lock: acquire(Exclusive), except when the lock file is
    // missing and cannot be made because the disk or the user's quota is
    // full. No other process can hold the folder then (each would need that
    // file), and the lock returned holds nothing: the folder can be read,
    // and readOnlyReason() says in French why nothing can be stored.
    static std::unique_ptr<FolderLock> acquireOrReadOnly(Env& env, const std::string& dir);

    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    Mode mode() const { return mode_; }
    // Turns an exclusive lock into a shared one, in one step.
    void share();
    // "" when the holder may store changes; otherwise why it may not ("Le
    // disque du dossier de données data est plein : rien ne peut être
    // enregistré tant que de la place n'a pas été libérée"), without a final
    // full stop.
    const std::string& readOnlyReason() const { return readOnlyReason_; }

  private:
    FolderLock(std::unique_ptr<FileLock> lock, Mode mode, std::string readOnlyReason = {})
        : lock_(std::move(lock)), mode_(mode), readOnlyReason_(std::move(readOnlyReason)) {}
    std::unique_ptr<FileLock> lock_;  // null: holds nothing
    Mode mode_;
    std::string readOnlyReason_;
};

}  // namespace dbase
