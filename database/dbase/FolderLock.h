// The lock that lets one program at a time use a data folder.
//
// The lock is a POSIX record lock on the file kLockName in the folder,
// taken without waiting. The kernel releases it when the holder ends, in
// whatever way, so a lock left by a dead process never blocks. The holder
// writes its process number into the file so that a refusal can name it.
#pragma once

#include <memory>
#include <string>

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
    // 1234 (corvanel) ; fermez-le avant de recommencer") when another process holds it in a
    // conflicting mode, or when the lock file cannot be made. A folder that does not exist gives a
    // lock that holds nothing (there is nothing to protect).
    static std::unique_ptr<FolderLock> acquire(const std::string& dir, Mode mode);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    Mode mode() const { return mode_; }
    // Turns an exclusive lock into a shared one, in one step.
    void share();

  private:
    FolderLock(int fd, Mode mode) : fd_(fd), mode_(mode) {}
    int fd_;
    Mode mode_;
};

}  // namespace dbase
