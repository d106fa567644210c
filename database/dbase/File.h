// All file access of the format layer goes through File and Env, so that
// tests can replace them (damaged bytes, failing writes, a crash between two
// writes) without touching the readers and writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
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

class Env {
  public:
    virtual ~Env() = default;
    // Opens an existing file. Throws Error (Io) when it cannot be opened.
    virtual std::unique_ptr<File> open(const std::string& path, Access access) = 0;
    // Creates a new file; fails with Error (Io) when it already exists.
    virtual std::unique_ptr<File> create(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
    virtual void remove(const std::string& path) = 0;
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
    std::string findNoCase(const std::string& dir, const std::string& name) override;

    std::vector<uint8_t>& bytes(const std::string& path);
    // After this many more successful writes, every write throws Error (Io);
    // -1 (the default) never fails.
    void failWritesAfter(long n) { writesLeft_ = n; }
    // While on, a write that would make a file longer throws Error (Io,
    // "disque plein"); writes inside a file still succeed.
    void setDiskFull(bool on) { diskFull_ = on; }
    // The process dies after this many more changing operations (write,
    // truncate, sync, create, remove, syncDir): every later one throws
    // Error (Io), as if nothing past that point had happened. -1 (the
    // default) never dies. operations() counts them all.
    void crashAfter(long n) { opsLeft_ = n; }
    long operations() const { return operations_; }
    void syncDir(const std::string& dir) override;

    // Power-cut model. settle() takes every file as it stands as being on
    // the disk. Afterwards a file's writes and truncations reach the disk at
    // its sync, and created or removed entries at syncDir of their folder.
    // powerCut(seed) turns every file back into what the disk could hold
    // after a power loss: its content at its last sync with each later write
    // or truncation kept or lost at random (in any combination), and each
    // entry created or removed since the last syncDir kept or lost at random.
    void settle();
    void powerCut(unsigned seed);

  private:
    friend class MemFile;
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
    std::map<const std::vector<uint8_t>*, Disk> disk_;
    long writesLeft_ = -1;
    bool diskFull_ = false;
    long opsLeft_ = -1;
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
