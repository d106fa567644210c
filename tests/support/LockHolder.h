// A lock held by another process, for tests of what the program and the
// commands do with a folder that is in use.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "database/dbase/FolderLock.h"

namespace corvanel::test {

// Another process holding a data folder's lock until it is killed: a second
// copy of the program, as the lock sees it (the lock belongs to a process,
// so a test cannot hold it against itself).
class LockHolder {
  public:
    LockHolder(const std::string& dir, dbase::FolderLock::Mode mode) {
        int fds[2];
        if (::pipe(fds) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            char ok = 'n';
            try {
                auto lock = dbase::FolderLock::acquire(dir, mode);
                ok = 'y';
                if (::write(fds[1], &ok, 1) != 1) ::_exit(1);
                for (;;) ::pause();
            } catch (...) {
            }
            if (::write(fds[1], &ok, 1) != 1) ::_exit(1);
            ::_exit(0);
        }
        ::close(fds[1]);
        char ok = 'n';
        if (::read(fds[0], &ok, 1) != 1) ok = 'n';
        ::close(fds[0]);
        holding_ = ok == 'y';
    }
    ~LockHolder() { kill(); }
    bool holding() const { return holding_; }
    pid_t pid() const { return pid_; }
    // Ends it as a crash would: no chance to release anything.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

}  // namespace corvanel::test
