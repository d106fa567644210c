/*
 * Implements Env and File twice: over POSIX system calls for the real file system, and in memory
 * for tests, plus the path helpers both use. PosixEnv opens descriptors and wraps each in a
 * PosixFile that owns it and closes it on destruction, while a lock gets a descriptor of its own
 * inside a PosixLock. MemEnv keeps files as shared byte vectors by path, and each MemFile writes
 * straight into its vector and reports every write, truncation and sync back to the env. The env
 * counts these operations to inject crashes and failures, and once settle() has run it records
 * unsynced changes per vector so powerCut can rebuild one possible disk state.
 */
#include "database/dbase/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "database/dbase/Error.h"

namespace dbase {

namespace {

// The failing system call's error, naming the file.
Error sysError(const std::string& path) {
    // Reads errno when it is called, so it must be built right after the failing system call,
    // before anything else can overwrite errno.
    return Error::io(path, errno);
}

class PosixFile : public File {
  public:
    PosixFile(std::string path, int fd, bool writable)
        : path_(std::move(path)), fd_(fd), writable_(writable) {}
    ~PosixFile() override { ::close(fd_); }

    const std::string& path() const override { return path_; }
    bool writable() const override { return writable_; }

    uint64_t size() const override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) throw sysError(path_);
        return static_cast<uint64_t>(st.st_size);
    }

    // Loops because pread may return fewer bytes than asked; an interrupted call (EINTR) is
    // retried at the same offset, and a zero return means the file ends before off + n.
    void read(uint64_t off, void* dst, size_t n) const override {
        auto* p = static_cast<char*>(dst);
        while (n > 0) {
            ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(off));
            if (got < 0) {
                if (errno == EINTR) continue;
                throw sysError(path_);
            }
            if (got == 0) throw Error::corrupt(path_, "fichier tronqué");
            p += got;
            off += static_cast<uint64_t>(got);
            n -= static_cast<size_t>(got);
        }
    }

    void write(uint64_t off, const void* src, size_t n) override {
        if (!writable_) throw Error::invalid("Fichier " + path_ + " ouvert en lecture seule");
        const auto* p = static_cast<const char*>(src);
        while (n > 0) {
            ssize_t put = ::pwrite(fd_, p, n, static_cast<off_t>(off));
            if (put < 0) {
                if (errno == EINTR) continue;
                throw sysError(path_);
            }
            p += put;
            off += static_cast<uint64_t>(put);
            n -= static_cast<size_t>(put);
        }
    }

    void truncate(uint64_t size) override {
        if (!writable_) throw Error::invalid("Fichier " + path_ + " ouvert en lecture seule");
        if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) throw sysError(path_);
    }

    // A read-only file has nothing to flush, so sync does nothing there; fdatasync flushes the
    // data and the metadata needed to read it back, such as the size.
    void sync() override {
        if (writable_ && ::fdatasync(fd_) != 0) throw sysError(path_);
    }

  private:
    std::string path_;
    int fd_;
    bool writable_;
};

class PosixEnv : public Env {
  public:
    std::unique_ptr<File> open(const std::string& path, Access access) override {
        bool rw = access == Access::ReadWrite;
        // O_CLOEXEC keeps the descriptor out of programs started with exec.
        int fd = ::open(path.c_str(), (rw ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd < 0) throw sysError(path);
        struct stat st;
        // Directories and devices are refused, and the descriptor is closed before throwing so a
        // failed open keeps nothing open.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            throw Error::io(path, "pas un fichier ordinaire");
        }
        return std::make_unique<PosixFile>(path, fd, rw);
    }

    std::unique_ptr<File> create(const std::string& path) override {
        // O_EXCL makes the call fail with EEXIST when the name is taken, so create never empties
        // an existing file; 0644 is further reduced by the umask.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) throw sysError(path);
        return std::make_unique<PosixFile>(path, fd, true);
    }

    bool exists(const std::string& path) override {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }

    void remove(const std::string& path) override {
        // Removing a missing file counts as success, so a removal can be repeated.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw sysError(path);
    }

    void rename(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) throw sysError(to);
    }

    std::unique_ptr<FileLock> lock(const std::string& path, bool exclusive, long* holder) override;

    void syncDir(const std::string& dir) override {
        // An empty dir means the current folder, as dirName's "." does for a bare name. The fsync
        // errno is saved across close, which may change it; EINVAL is ignored because some file
        // systems cannot fsync a directory.
        int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) throw sysError(dir);
        int rc = ::fsync(fd);
        int err = errno;
        ::close(fd);
        errno = err;
        if (rc != 0 && errno != EINVAL) throw sysError(dir);
    }

    std::string findNoCase(const std::string& dir, const std::string& name) override {
        // The exact name needs no scan; otherwise the first case-insensitive match in readdir
        // order wins, so with both a.mdx and A.MDX present the choice depends on the directory. An
        // unreadable folder gives "", like no match.
        if (exists(joinPath(dir, name))) return name;
        DIR* d = ::opendir(dir.c_str());
        if (!d) return {};
        std::string found;
        while (dirent* e = ::readdir(d)) {
            if (::strcasecmp(e->d_name, name.c_str()) == 0) {
                found = e->d_name;
                break;
            }
        }
        ::closedir(d);
        return found;
    }
};

// A POSIX record lock on the whole file, on a descriptor of its own.
class PosixLock : public FileLock {
  public:
    explicit PosixLock(int fd) : fd_(fd) {}
    ~PosixLock() override { ::close(fd_); }
    // A zeroed flock has l_start 0 and l_len 0, which covers the whole file however long it grows;
    // the new type replaces the old lock on the same descriptor.
    void share() override {
        struct flock fl {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        ::fcntl(fd_, F_SETLK, &fl);  // from exclusive to shared never conflicts
    }

  private:
    int fd_;
};

// The holder of a lock conflicting with ours, or 0 when the system does not say.
long lockHolder(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    // F_GETLK describes the first lock that would block one of this type, with its owner's pid.
    if (::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) return fl.l_pid;
    char buf[32] = {};
    // When the query fails or finds nothing (the holder may have let go meanwhile), the pid the
    // exclusive holder wrote at the start of the file is parsed; atol gives 0 for text that is not
    // a number.
    if (::pread(fd, buf, sizeof buf - 1, 0) > 0) return std::atol(buf);
    return 0;
}

std::unique_ptr<FileLock> PosixEnv::lock(const std::string& path, bool exclusive, long* holder) {
    // Opened read-write and created when missing, because a write lock needs a descriptor open for
    // writing.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && !exclusive) {
        // A file that can only be read still takes a shared lock; when it is
        // missing, the reason it could not be made is the one that counts.
        const int made = errno;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // When the read-only open fails for another reason, such as EACCES, that reason is kept
        // instead.
        if (fd < 0 && errno == ENOENT) errno = made;
    }
    if (fd < 0) throw sysError(path);
    struct flock fl {};
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    // F_SETLK does not wait: a conflict gives EACCES or EAGAIN, depending on the system, and
    // becomes a nullptr refusal. Any other error is thrown after close, with errno restored
    // because close may change it.
    if (::fcntl(fd, F_SETLK, &fl) != 0) {
        const int err = errno;
        if (err != EACCES && err != EAGAIN) {
            ::close(fd);
            errno = err;
            throw sysError(path);
        }
        // Asked before close, because lockHolder needs this descriptor for both F_GETLK and the
        // pread.
        if (holder) *holder = lockHolder(fd, fl.l_type);
        ::close(fd);
        return nullptr;
    }
    if (exclusive) {
        // The file is emptied first so it holds only the current holder's number, e.g. "4321\n"
        // for pid 4321.
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd, 0) == 0) {
            ssize_t put = ::pwrite(fd, pid.data(), pid.size(), 0);
            (void)put;  // only informative: a full disk may refuse it
        }
    }
    // The PosixLock owns fd from here; closing it on destruction releases the lock.
    return std::make_unique<PosixLock>(fd);
}

}  // namespace

Env& Env::posix() {
    // A function-local static is built once, on the first call, even with several threads, and
    // lives until the process exits.
    static PosixEnv env;
    return env;
}

// ---- MemEnv ----------------------------------------------------------------

class MemFile : public File {
  public:
    // The vector is shared with MemEnv's files_, so writes are seen through every handle on that
    // path and outlive this one; env must outlive the file.
    MemFile(MemEnv& env, std::string path, std::shared_ptr<std::vector<uint8_t>> data,
            bool writable)
        : env_(env), path_(std::move(path)), data_(std::move(data)), writable_(writable) {}

    const std::string& path() const override { return path_; }
    bool writable() const override { return writable_; }
    uint64_t size() const override { return data_->size(); }

    void read(uint64_t off, void* dst, size_t n) const override {
        // Tests off <= size before n > size - off so that off + n cannot overflow: size 10, off 8,
        // n 3 fails because 3 > 2.
        if (off > data_->size() || n > data_->size() - off)
            throw Error::corrupt(path_, "fichier tronqué");
        // Skipped for n 0 because an empty vector's data() may be null, which memcpy does not
        // accept.
        if (n) std::memcpy(dst, data_->data() + off, n);
    }

    void write(uint64_t off, const void* src, size_t n) override {
        if (!writable_) throw Error::invalid("Fichier " + path_ + " ouvert en lecture seule");
        // Counting comes first, so a crash or injected failure leaves the bytes untouched; the
        // full-disk check likewise precedes growth. Size 100, off 96, n 8 would grow to 104 and
        // throws ENOSPC, while off 90 succeeds.
        countWrite();
        if (env_.diskFull_ && off + n > data_->size()) throw Error::io(path_, ENOSPC);
        if (off + n > data_->size()) data_->resize(off + n);
        if (n) std::memcpy(data_->data() + off, src, n);
        const auto* p = static_cast<const uint8_t*>(src);
        // The bytes are copied into their own Pending entry so powerCut can keep or drop this
        // write independently of the others.
        env_.record(data_, MemEnv::Pending{false, off, std::vector<uint8_t>(p, p + n)});
    }

    void truncate(uint64_t size) override {
        if (!writable_) throw Error::invalid("Fichier " + path_ + " ouvert en lecture seule");
        countWrite();
        data_->resize(size);
        env_.record(data_, MemEnv::Pending{true, size, {}});
    }

    // Counted as an operation but not as a write, so failWritesAfter does not stop a sync.
    void sync() override {
        env_.countOp(path_);
        env_.synced(data_);
    }

  private:
    // writesLeft_ 0 refuses, a negative value never does, and a positive one counts down:
    // failWritesAfter(2) lets two writes or truncations through and the third throws. countOp runs
    // first, so a refused write is still counted in operations_.
    void countWrite() {
        env_.countOp(path_);
        if (env_.writesLeft_ == 0) throw Error::io(path_, "écriture impossible (simulée)");
        if (env_.writesLeft_ > 0) --env_.writesLeft_;
    }

    MemEnv& env_;
    std::string path_;
    std::shared_ptr<std::vector<uint8_t>> data_;
    bool writable_;
};

// Opening changes nothing and is not counted; the handle shares the stored vector, and a ReadOnly
// handle only refuses writes.
std::unique_ptr<File> MemEnv::open(const std::string& path, Access access) {
    auto it = files_.find(path);
    if (it == files_.end()) throw Error::io(path, "fichier introuvable");
    return std::make_unique<MemFile>(*this, path, it->second, access == Access::ReadWrite);
}

void MemEnv::countOp(const std::string& path) {
    // A crash (opsLeft_ 0) throws on every later call, whereas failAt_ reaching 0 throws once and
    // resets to -1. failOperation(1) lets the next operation through and fails the one after; only
    // operations passing both checks are counted.
    if (opsLeft_ == 0) throw Error::io(path, "processus interrompu (simulé)");
    if (opsLeft_ > 0) --opsLeft_;
    if (failAt_ == 0) {
        failAt_ = -1;
        throw Error::io(path, EIO);
    }
    if (failAt_ > 0) --failAt_;
    ++operations_;
}

void MemEnv::record(const Bytes& data, Pending p) {
    // Nothing is tracked before settle(); disk_ is keyed by the vector's address, which stays the
    // same while any shared_ptr to it lives.
    if (tracking_) disk_[data.get()].pending.push_back(std::move(p));
}

void MemEnv::synced(const Bytes& data) {
    if (!tracking_) return;
    Disk& d = disk_[data.get()];
    d.synced = *data;
    d.pending.clear();
}

void MemEnv::syncDir(const std::string& dir) {
    countOp(dir);
    if (!tracking_) return;
    // Only paths whose dirName equals dir exactly belong to it, so syncDir("data/") settles
    // nothing under "data".
    for (auto it = entriesOnDisk_.begin(); it != entriesOnDisk_.end();)
        it = dirName(it->first) == dir && !files_.count(it->first) ? entriesOnDisk_.erase(it)
                                                                   : std::next(it);
    for (const auto& [path, data] : files_)
        if (dirName(path) == dir) entriesOnDisk_[path] = data;
    for (auto it = replaced_.begin(); it != replaced_.end();)
        it = dirName(*it) == dir ? replaced_.erase(it) : std::next(it);
}

void MemEnv::settle() {
    tracking_ = true;
    disk_.clear();
    replaced_.clear();
    entriesOnDisk_ = files_;
    for (const auto& [path, data] : files_) disk_[data.get()].synced = *data;
}

void MemEnv::powerCut(unsigned seed) {
    // A given seed always yields the same coin flips, so a failing power-cut test can be replayed;
    // each coin() steps the state and returns one of its bits.
    uint64_t state = seed * 2654435761u + 1;
    auto coin = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 33) & 1;
    };
    std::map<std::string, Bytes> after;
    // An entry still pointing at the same vector survives; one replaced by rename gets the old or
    // the new vector; otherwise (removed, possibly made again) the old entry survives or vanishes
    // by a coin.
    for (const auto& [path, data] : entriesOnDisk_) {
        auto now = files_.find(path);
        if (now != files_.end() && now->second == data)
            after[path] = data;
        else if (now != files_.end() && replaced_.count(path))
            after[path] = coin() ? data : now->second;  // renamed over: old or new, never none
        else if (coin())
            after[path] = data;
    }
    // Entries created since their folder's last syncDir appear or not.
    for (const auto& [path, data] : files_)
        if (!entriesOnDisk_.count(path) && coin()) after[path] = data;
    // Each surviving vector is rebuilt from its synced bytes, replaying each pending change in
    // order or dropping it. Synced "abc" with a pending write "Z" at 5 then a truncation to 2:
    // keeping both gives "ab", only the write "abc\0\0Z".
    for (const auto& [path, data] : after) {
        Disk& d = disk_[data.get()];
        std::vector<uint8_t> bytes = d.synced;
        for (const Pending& p : d.pending) {
            if (!coin()) continue;
            if (p.truncate) {
                bytes.resize(p.off);
            } else {
                if (p.off + p.bytes.size() > bytes.size()) bytes.resize(p.off + p.bytes.size());
                std::copy(p.bytes.begin(), p.bytes.end(), bytes.begin() + long(p.off));
            }
        }
        *data = bytes;
        d.synced = bytes;
        d.pending.clear();
    }
    files_ = after;
    entriesOnDisk_ = after;
    replaced_.clear();
    // Crash and write limits are lifted so the test can reopen the files; failAt_, diskFull_ and
    // noRoomForFiles_ stay as set.
    opsLeft_ = -1;
    writesLeft_ = -1;
}

std::unique_ptr<File> MemEnv::create(const std::string& path) {
    countOp(path);
    // The name check comes before the room check, and both follow countOp, so even a refused
    // creation is counted.
    if (files_.count(path)) throw Error::io(path, EEXIST);
    if (noRoomForFiles_) throw Error::io(path, ENOSPC);
    auto data = std::make_shared<std::vector<uint8_t>>();
    files_[path] = data;
    return std::make_unique<MemFile>(*this, path, data, true);
}

bool MemEnv::exists(const std::string& path) {
    return files_.count(path) != 0;
}

void MemEnv::remove(const std::string& path) {
    countOp(path);
    // A missing path is ignored, as in PosixEnv; the vector lives on in open handles and in
    // entriesOnDisk_ until syncDir.
    files_.erase(path);
}

void MemEnv::rename(const std::string& from, const std::string& to) {
    countOp(to);
    auto it = files_.find(from);
    if (it == files_.end()) throw Error::io(from, ENOENT);
    // Only an entry already on disk is marked replaced, which lets powerCut give it the old or the
    // new file; a rename onto a fresh name is a plain new entry.
    if (tracking_ && entriesOnDisk_.count(to)) replaced_.insert(to);
    files_[to] = it->second;
    files_.erase(from);
}

class MemFileLock : public FileLock {
  public:
    MemFileLock(MemEnv& env, std::string path) : env_(env), path_(std::move(path)) {}
    ~MemFileLock() override {
        auto it = env_.locks_.find(path_);
        // An exclusive entry (-1) goes at once; a shared count falls by one and goes at 0, so
        // locks_ holds only locked paths.
        if (it != env_.locks_.end() && (it->second < 0 || --it->second == 0)) env_.locks_.erase(it);
    }
    void share() override {
        auto it = env_.locks_.find(path_);
        // The exclusive holder becomes the only shared one.
        if (it != env_.locks_.end() && it->second < 0) it->second = 1;
    }

  private:
    MemEnv& env_;
    std::string path_;
};

std::unique_ptr<FileLock> MemEnv::lock(const std::string& path, bool exclusive, long* holder) {
    // A missing lock file is made with create (counted, and refused under setNoRoomForFiles), but
    // only when another file already sits in its folder.
    if (!files_.count(path)) {
        const std::string dir = dirName(path);
        bool folder = false;
        for (const auto& [p, data] : files_) folder = folder || dirName(p) == dir;
        if (!folder) throw Error::io(path, ENOENT);
        create(path);
    }
    // operator[] starts a new path at 0. Any holder blocks an exclusive request and only an
    // exclusive one blocks a shared one: after two shared locks, held is 2 and an exclusive
    // request returns nullptr.
    int& held = locks_[path];
    if (held < 0 || (exclusive && held > 0)) {
        if (holder) *holder = 0;
        return nullptr;
    }
    held = exclusive ? -1 : held + 1;
    return std::make_unique<MemFileLock>(*this, path);
}

std::string MemEnv::findNoCase(const std::string& dir, const std::string& name) {
    if (exists(joinPath(dir, name))) return name;
    // files_ is sorted by path, so with several case matches the first in that order wins.
    for (const auto& [path, data] : files_) {
        if (dirName(path) == dir && ::strcasecmp(baseName(path).c_str(), name.c_str()) == 0)
            return baseName(path);
    }
    return {};
}

// Neither counted nor recorded: after settle(), powerCut rebuilds from the synced copy and drops
// edits made here unless the file is synced later.
std::vector<uint8_t>& MemEnv::bytes(const std::string& path) {
    auto& slot = files_[path];
    if (!slot) slot = std::make_shared<std::vector<uint8_t>>();
    return *slot;
}

// ---- paths -----------------------------------------------------------------

std::string dirName(const std::string& path) {
    // "a/b/c" gives "a/b", "/x" gives "/", "x" gives "." and "a/" gives "a".
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    // "a/b" gives "b"; "a/" gives "".
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinPath(const std::string& dir, const std::string& name) {
    // An empty dir or "." yields the bare name, so joinPath(dirName("x"), "y") is "y"; "a/" with
    // "b" gives "a/b".
    if (dir.empty() || dir == ".") return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

}  // namespace dbase
