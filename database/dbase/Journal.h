// The rollback journal of a data folder: every stored change reaches the
// table, memo and index files whole or not at all, whatever the instant at
// which the process dies or the machine loses power.
//
// A JournalEnv stands in front of the real file system for one data folder.
// Files of that folder opened for writing hold the writes of a change in
// memory, page by page (reads see them), until the outermost commitChange.
// The commit then goes through these steps, in this order:
//   1. the journal file (kJournalName in the folder) is written with, for
//      every file the change touches, its length and the original bytes of
//      every page the change overwrites; then flushed, with the folder;
//   2. the changed pages are written to the files, which are cut to their
//      new length where they shrink; then each file is flushed;
//   3. the journal is marked stored (its opening bytes zeroed) and flushed:
//      the change is stored from this point on; then its file is removed.
// A crash before step 1 completes leaves the files untouched and a journal
// whose closing checksum does not match: it is thrown away. A crash after
// it leaves a sound journal: playing it back (recover) writes the original
// pages and lengths again, so every file returns to its state before the
// change. A crash after step 3's flush leaves the change whole and at most
// a journal marked stored, thrown away as well. The files stay plain dBase
// files; the journal exists only while a change is being stored (or, after
// a power cut or a failed removal, marked stored until the next opening or
// change removes it).
//
// A failure while storing (full disk, file that cannot be written) before
// the mark is flushed rolls the change back at once from the journal, and
// the error says so; when even that fails, the journal stays and is played
// back before the folder's next opening or change, and the error says that.
// A failure after the mark is flushed changes nothing: the change is stored
// and the commit succeeds. The objects above the files (a table's record
// cache, an index's node cache) may hold an abandoned change: their owner
// reopens them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/dbase/File.h"

namespace dbase {

// The journal's name in the data folder.
inline constexpr const char* kJournalName = "corvanel.journal";

class PendingFile;

class JournalEnv : public Env {
  public:
    // Before: base outlives this Env. Plays back a journal left in dir by
    // an interrupted change (see recover).
    JournalEnv(Env& base, std::string dir, Flush flush = Flush::Safe);
    ~JournalEnv() override;

    // Plays back the journal of dir when there is one: every file it names
    // gets its original pages and length again and is flushed, then the
    // journal is removed. A journal that is incomplete (its change never
    // touched a file) or marked stored (its change is whole) is removed
    // without playback. Answers whether a journal
    // was played back. Throws Error (Io or Corrupt) naming the journal when
    // it cannot be played back; the journal then stays.
    static bool recover(Env& base, const std::string& dir, Flush flush = Flush::Safe);

    const std::string& dir() const { return dir_; }
    Flush flush() const { return flush_; }

    std::unique_ptr<File> open(const std::string& path, Access access) override;
    std::unique_ptr<File> create(const std::string& path) override;
    bool exists(const std::string& path) override { return base_.exists(path); }
    void remove(const std::string& path) override;
    void rename(const std::string& from, const std::string& to) override { base_.rename(from, to); }
    std::unique_ptr<FileLock> lock(const std::string& path, bool exclusive, long* holder) override {
        return base_.lock(path, exclusive, holder);
    }
    std::string findNoCase(const std::string& dir, const std::string& name) override {
        return base_.findNoCase(dir, name);
    }
    void syncDir(const std::string& dir) override { base_.syncDir(dir); }

    void beginChange() override;
    void commitChange() override;
    void rollbackChange() noexcept override;

    // Whether a change is open (beginChange without its commit or rollback).
    bool inChange() const { return depth_ > 0; }

  private:
    friend class PendingFile;
    // Called by a file at its first write of the change.
    void touched(std::shared_ptr<PendingFile> f);
    void store();
    void discard() noexcept;
    void recoverIfNeeded();

    Env& base_;
    std::string dir_;
    Flush flush_;
    int depth_ = 0;
    bool doomed_ = false;
    bool recoveryPending_ = false;
    std::vector<std::shared_ptr<PendingFile>> touched_;
};

}  // namespace dbase
