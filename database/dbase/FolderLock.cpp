#include "database/dbase/FolderLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "database/dbase/Error.h"
#include "database/dbase/File.h"

namespace dbase {

namespace {

// "1234 (corvanel)": the process number and, where the system says it, the
// program's name.
std::string describe(pid_t pid) {
    std::string s = std::to_string(pid);
    std::ifstream comm("/proc/" + s + "/comm");
    std::string name;
    if (comm && std::getline(comm, name) && !name.empty()) s += " (" + name + ")";
    return s;
}

// The holder of a lock conflicting with ours, or 0 when the system does not say.
pid_t holder(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) return fl.l_pid;
    char buf[32] = {};
    if (::pread(fd, buf, sizeof buf - 1, 0) > 0) return static_cast<pid_t>(std::atol(buf));
    return 0;
}

}  // namespace

std::unique_ptr<FolderLock> FolderLock::acquire(const std::string& dir, Mode mode) {
    const std::string path = joinPath(dir, kLockName);
    struct stat st;
    if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::unique_ptr<FolderLock>(new FolderLock(-1, mode));
    const bool exclusive = mode == Mode::Exclusive;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && !exclusive) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A folder where nothing can be written: nobody writes it, a reader
        // goes on without the lock.
        if (!exclusive && (errno == EROFS || errno == EACCES || errno == ENOENT))
            return std::unique_ptr<FolderLock>(new FolderLock(-1, mode));
        throw Error::io(path, std::string("verrou du dossier de données impossible à créer (") +
                                  std::strerror(errno) + ")");
    }
    struct flock fl {};
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &fl) != 0) {
        const int err = errno;
        if (err != EACCES && err != EAGAIN) {
            ::close(fd);
            throw Error::io(path, std::string("verrou du dossier de données impossible (") +
                                      std::strerror(err) + ")");
        }
        const pid_t pid = holder(fd, fl.l_type);
        ::close(fd);
        throw Error(Error::Kind::Io, "Les données du dossier " + dir + " sont déjà utilisées par " +
                                         (pid > 0 ? "le processus " + describe(pid)
                                                  : std::string("un autre programme")) +
                                         " ; fermez-le avant de recommencer");
    }
    if (exclusive) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd, 0) == 0) {
            ssize_t put = ::pwrite(fd, pid.data(), pid.size(), 0);
            (void)put;  // only informative
        }
    }
    return std::unique_ptr<FolderLock>(new FolderLock(fd, mode));
}

void FolderLock::share() {
    if (mode_ == Mode::Shared) return;
    mode_ = Mode::Shared;
    if (fd_ < 0) return;
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    ::fcntl(fd_, F_SETLK, &fl);  // from exclusive to shared never conflicts
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace dbase
