// All file access of the format layer goes through File and Env, so that
// tests can replace them (damaged bytes, failing writes, a crash between two
// writes) without touching the readers and writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace dbase {

class File {
  public:
    virtual ~File() = default;
    virtual const std::string& path() const = 0;
    virtual uint64_t size() const = 0;
    // Reads exactly n bytes at off. Throws Error (Corrupt) when the file is
    // shorter than off + n, Error (Io) when the system call fails.
    virtual void read(uint64_t off, void* dst, size_t n) const = 0;
    // Writes n bytes at off, growing the file when needed. Throws Error (Io),
    // or Error (Invalid) on a file opened read-only.
    virtual void write(uint64_t off, const void* src, size_t n) = 0;
    virtual void truncate(uint64_t size) = 0;
    virtual void sync() = 0;
    virtual bool writable() const = 0;
};

enum class Access { ReadOnly, ReadWrite };

// When the disk is asked to flush.
enum class Flush {
    // Safe against power loss: what a step relies on reaches the disk before
    // the next step begins.
    Safe,
    // The order of the writes only: safe when the process dies, not when the
    // machine loses power. For bulk work that flushes everything at its end,
    // and for measurements.
    None,
};

// A lock taken on a file with Env::lock, held until it is destroyed. The
// system drops it with the process, however that ends.
class FileLock {
  public:
    virtual ~FileLock() = default;
    // From exclusive to shared, in one step that never conflicts.
    virtual void share() = 0;
};

class Env {
  public:
    virtual ~Env() = default;
    // Opens an existing file. Throws Error (Io) when it cannot be opened.
    virtual std::unique_ptr<File> open(const std::string& path, Access access) = 0;
    // Creates a new file; fails with Error (Io) when it already exists.
    virtual std::unique_ptr<File> create(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
    virtual void remove(const std::string& path) = 0;
    // Gives the file at from the name to, replacing a file of that name in
    // one step: the name to designates the old file or the new one, never
    // none, even after a power cut (once the folder is flushed, the new one).
    // Throws Error (Io) when it cannot be done; nothing has changed then.
    virtual void rename(const std::string& from, const std::string& to) = 0;
    // Takes a lock on the file at path without waiting, exclusive or shared
    // with other shared holders, making the file (empty) when it is missing;
    // a shared lock settles for an existing file that can only be read. The
    // exclusive holder writes its process number into the file, so that a
    // refusal can name it. Returns nullptr when another process holds a lock
    // that conflicts; *holder then receives its process number (0 when the
    // system does not say). Throws Error (Io, with the system's error code)
    // when the file can neither be made nor opened: when it is missing and
    // cannot be made, the code says why it could not be made (ENOSPC for a
    // full disk, ENOENT for a folder that does not exist).
    virtual std::unique_ptr<FileLock> lock(const std::string& path, bool exclusive,
                                           long* holder) = 0;
    // The name of the entry of dir that equals name without regard to case
    // (the exact name first), or "" when there is none.
    virtual std::string findNoCase(const std::string& dir, const std::string& name) = 0;
    // Flushes the directory's entries (files created or removed) to the disk.
    virtual void syncDir(const std::string& dir) { (void)dir; }

    // A stored change: the writes made between beginChange and the matching
    // commitChange reach the files whole or not at all (JournalEnv). Calls
    // nest; only the outermost commit stores. rollbackChange abandons the
    // whole outermost change: a nested one that rolls back dooms it, and its
    // commit then throws. A plain Env writes through and ignores the three.
    virtual void beginChange() {}
    virtual void commitChange() {}
    // Never throws.
    virtual void rollbackChange() noexcept {}

    // The process's real file system.
    static Env& posix();
};

// A file system in memory, for tests: files are byte vectors shared between
// the Env and the Files it hands out.
class MemEnv : public Env {
  public:
    std::unique_ptr<File> open(const std::string& path, Access access) override;
    std::unique_ptr<File> create(const std::string& path) override;
    bool exists(const std::string& path) override;
    void remove(const std::string& path) override;
    void rename(const std::string& from, const std::string& to) override;
    // Locks conflict as those of two processes do; a holder's number is
    // never known (0). A folder exists while it holds a file: a lock file
    // in a folder without any other file cannot be made (ENOENT).
    std::unique_ptr<FileLock> lock(const std::string& path, bool exclusive, long* holder) override;
    std::string findNoCase(const std::string& dir, const std::string& name) override;

    std::vector<uint8_t>& bytes(const std::string& path);
    // After this many more successful writes, every write throws Error (Io);
    // -1 (the default) never fails.
    void failWritesAfter(long n) { writesLeft_ = n; }
    // While on, a write that would make a file longer throws Error (Io,
    // ENOSPC, "disque plein"); writes inside a file still succeed.
    void setDiskFull(bool on) { diskFull_ = on; }
    // While on, making a file (create, a lock file) throws Error (Io,
    // ENOSPC) as well: a disk without room even for a new folder entry.
    void setNoRoomForFiles(bool on) { noRoomForFiles_ = on; }
    // The process dies after this many more changing operations (write,
    // truncate, sync, create, remove, rename, syncDir): every later one
    // throws Error (Io), as if nothing past that point had happened. -1 (the
    // default) never dies. operations() counts them all.
    void crashAfter(long n) { opsLeft_ = n; }
    long operations() const { return operations_; }
    // The changing operation after this many more fails alone, with Error
    // (Io, EIO) and without effect; the others succeed. -1 (the default):
    // none fails.
    void failOperation(long n) { failAt_ = n; }
    void syncDir(const std::string& dir) override;

    // Power-cut model. settle() takes every file as it stands as being on
    // the disk. Afterwards a file's writes and truncations reach the disk at
    // its sync, and created or removed entries at syncDir of their folder.
    // powerCut(seed) turns every file back into what the disk could hold
    // after a power loss: its content at its last sync with each later write
    // or truncation kept or lost at random (in any combination), and each
    // entry created or removed since the last syncDir kept or lost at random;
    // an entry a rename replaced holds the old file or the new one.
    void settle();
    void powerCut(unsigned seed);

  private:
    friend class MemFile;
    friend class MemFileLock;
    using Bytes = std::shared_ptr<std::vector<uint8_t>>;
    struct Pending {
        bool truncate = false;
        uint64_t off = 0;  // the new size for a truncation
        std::vector<uint8_t> bytes;
    };
    struct Disk {
        std::vector<uint8_t> synced;
        std::vector<Pending> pending;
    };
    void countOp(const std::string& path);
    void record(const Bytes& data, Pending p);
    void synced(const Bytes& data);
    bool tracking_ = false;
    std::map<std::string, Bytes> files_;
    std::map<std::string, Bytes> entriesOnDisk_;
    // The lock of each locked file: -1 exclusive, else the shared holders.
    std::map<std::string, int> locks_;
    // Entries of the disk a rename replaced since their folder's last flush.
    std::set<std::string> replaced_;
    std::map<const std::vector<uint8_t>*, Disk> disk_;
    long writesLeft_ = -1;
    bool diskFull_ = false;
    bool noRoomForFiles_ = false;
    long opsLeft_ = -1;
    long failAt_ = -1;
    long operations_ = 0;
};

// Groups the writes of one stored change (see Env::beginChange): the change
// begins with the scope and is rolled back unless commit() was called.
class ChangeScope {
  public:
    explicit ChangeScope(Env& env) : env_(env) { env_.beginChange(); }
    ~ChangeScope() {
        if (!done_) env_.rollbackChange();
    }
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;
    // Ends the change; when it is the outermost, the writes are stored. A
    // failing store throws with the change rolled back.
    void commit() {
        done_ = true;
        env_.commitChange();
    }

  private:
    Env& env_;
    bool done_ = false;
};

// Splits "dir/name" into its directory ("." when none) and its name.
std::string dirName(const std::string& path);
std::string baseName(const std::string& path);
std::string joinPath(const std::string& dir, const std::string& name);

}  // namespace dbase
