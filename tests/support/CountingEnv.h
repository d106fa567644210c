// An Env over another that counts the bytes read from each file, for tests
// that check how much of a file a step reads. Paths are counted as the
// reader names them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "database/dbase/File.h"

namespace corvanel::test {

class CountingEnv : public dbase::Env {
  public:
    // Before: base outlives this Env (only its reference is kept, so a
    // derived class may pass a member it constructs afterwards).
    explicit CountingEnv(dbase::Env& base) : base_(base) {}

    std::unique_ptr<dbase::File> open(const std::string& path, dbase::Access access) override {
        return std::make_unique<Counted>(base_.open(path, access), read_[path]);
    }
    std::unique_ptr<dbase::File> create(const std::string& path) override {
        return base_.create(path);
    }
    bool exists(const std::string& path) override { return base_.exists(path); }
    void remove(const std::string& path) override { base_.remove(path); }
    void rename(const std::string& from, const std::string& to) override { base_.rename(from, to); }
    std::unique_ptr<dbase::FileLock> lock(const std::string& path, bool exclusive,
                                          long* holder) override {
        return base_.lock(path, exclusive, holder);
    }
    std::string findNoCase(const std::string& dir, const std::string& name) override {
        return base_.findNoCase(dir, name);
    }
    void syncDir(const std::string& dir) override { base_.syncDir(dir); }

    uint64_t bytesRead(const std::string& path) { return read_[path]; }
    // Counts from zero again (files already open go on counting).
    void reset() {
        for (auto& [path, n] : read_) n = 0;
    }

  private:
    class Counted : public dbase::File {
      public:
        Counted(std::unique_ptr<dbase::File> f, uint64_t& n) : f_(std::move(f)), n_(n) {}
        const std::string& path() const override { return f_->path(); }
        uint64_t size() const override { return f_->size(); }
        void read(uint64_t off, void* dst, size_t n) const override {
            n_ += n;
            f_->read(off, dst, n);
        }
        void write(uint64_t off, const void* src, size_t n) override { f_->write(off, src, n); }
        void truncate(uint64_t size) override { f_->truncate(size); }
        void sync() override { f_->sync(); }
        bool writable() const override { return f_->writable(); }

      private:
        std::unique_ptr<dbase::File> f_;
        uint64_t& n_;
    };

    dbase::Env& base_;
    // std::map: the counters' addresses stay put as files are added.
    std::map<std::string, uint64_t> read_;
};

}  // namespace corvanel::test
