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

  private:
    friend class MemFile;
    std::map<std::string, std::shared_ptr<std::vector<uint8_t>>> files_;
    long writesLeft_ = -1;
};

// Splits "dir/name" into its directory ("." when none) and its name.
std::string dirName(const std::string& path);
std::string baseName(const std::string& path);
std::string joinPath(const std::string& dir, const std::string& name);

}  // namespace dbase
