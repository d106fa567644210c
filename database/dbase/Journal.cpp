// The journal file, all integers little-endian:
//
//   OFFSET SIZE CONTENT
//        0    8 "CVJRNL1\n"
//        8    4 number of file sections
//       12    . the file sections, one after the other:
//               2  length L of the file's name
//               L  the file's name in the data folder
//               8  the file's length before the change
//               4  number of ranges R
//               R times: 8 offset, 4 length n, n original bytes
//     end-12    4 CRC-32 of every byte before it
//     end-8     8 "CVJRNLOK"
//
// A journal whose closing mark or checksum is wrong was cut short while it
// was written, before any data file was touched: it is thrown away. So is a
// journal whose first 8 bytes are zeros: its change was stored whole, and
// the journal marked so, before its file could be removed.
#include "database/dbase/Journal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "database/dbase/Error.h"

namespace dbase {

namespace {

constexpr uint64_t kPage = 4096;
constexpr char kMagic[] = "CVJRNL1\n";
constexpr char kEndMagic[] = "CVJRNLOK";
constexpr char kStoredMark[8] = {};

uint32_t crc32(const uint8_t* p, size_t n) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

struct Range {
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
};

struct Section {
    std::string name;
    uint64_t length = 0;
    std::vector<Range> ranges;
};

void put(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> serialize(const std::vector<Section>& sections) {
    std::vector<uint8_t> out(kMagic, kMagic + 8);
    put(out, sections.size(), 4);
    for (const Section& s : sections) {
        put(out, s.name.size(), 2);
        out.insert(out.end(), s.name.begin(), s.name.end());
        put(out, s.length, 8);
        put(out, s.ranges.size(), 4);
        for (const Range& r : s.ranges) {
            put(out, r.offset, 8);
            put(out, r.bytes.size(), 4);
            out.insert(out.end(), r.bytes.begin(), r.bytes.end());
        }
    }
    put(out, crc32(out.data(), out.size()), 4);
    out.insert(out.end(), kEndMagic, kEndMagic + 8);
    return out;
}

// The sections of a complete journal; false when it is incomplete.
bool parse(const std::vector<uint8_t>& in, std::vector<Section>& sections) {
    if (in.size() < 24 || std::memcmp(in.data(), kMagic, 8) != 0 ||
        std::memcmp(in.data() + in.size() - 8, kEndMagic, 8) != 0)
        return false;
    const size_t end = in.size() - 12;
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) stored |= uint32_t(in[end + size_t(i)]) << (8 * i);
    if (crc32(in.data(), end) != stored) return false;
    size_t pos = 8;
    auto get = [&](int bytes) {
        if (pos + size_t(bytes) > end) throw Error::invalid("journal");
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint64_t(in[pos++]) << (8 * i);
        return v;
    };
    try {
        for (uint64_t n = get(4); n > 0; --n) {
            Section s;
            const size_t len = get(2);
            if (pos + len > end) return false;
            s.name.assign(reinterpret_cast<const char*>(&in[pos]), len);
            pos += len;
            s.length = get(8);
            for (uint64_t r = get(4); r > 0; --r) {
                Range g;
                g.offset = get(8);
                const size_t bytes = get(4);
                if (pos + bytes > end) return false;
                g.bytes.assign(in.begin() + long(pos), in.begin() + long(pos + bytes));
                pos += bytes;
                s.ranges.push_back(std::move(g));
            }
            sections.push_back(std::move(s));
        }
    } catch (const Error&) {
        return false;
    }
    return pos == end;
}

// Writes the original bytes and lengths back and flushes the files.
void playBack(Env& base, const std::string& dir, const std::vector<Section>& sections,
              Flush flush) {
    for (const Section& s : sections) {
        const std::string path = joinPath(dir, s.name);
        if (!base.exists(path)) continue;  // never created by a change: nothing to restore
        auto f = base.open(path, Access::ReadWrite);
        for (const Range& r : s.ranges) f->write(r.offset, r.bytes.data(), r.bytes.size());
        if (f->size() != s.length) f->truncate(s.length);
        if (flush == Flush::Safe) f->sync();
    }
}

std::string sameDir(const std::string& dir) {
    return dirName(joinPath(dir, "x"));
}

}  // namespace

// ---- PendingFile, JournalFile ---------------------------------------------------

// A file of the data folder opened for writing: outside a change it reads
// and writes through (each write then is a change of its own); inside one,
// its writes stay in pages in memory until the commit. The handles opened on
// it during a change share it (JournalFile), so that a file closed before the
// commit keeps its writes in the change and one opened again sees them.
class PendingFile final : public File, public std::enable_shared_from_this<PendingFile> {
  public:
    PendingFile(JournalEnv& env, std::unique_ptr<File> base) : env_(env), base_(std::move(base)) {}

    const std::string& path() const override { return base_->path(); }
    bool writable() const override { return base_->writable(); }
    uint64_t size() const override { return dirty_ ? size_ : base_->size(); }

    void read(uint64_t off, void* dst, size_t n) const override {
        if (!dirty_) return base_->read(off, dst, n);
        if (off > size_ || n > size_ - off) throw Error::corrupt(path(), "fichier tronqué");
        auto* out = static_cast<uint8_t*>(dst);
        while (n > 0) {
            const uint64_t p = off / kPage, in = off % kPage;
            size_t take = static_cast<size_t>(std::min<uint64_t>(n, kPage - in));
            auto it = pages_.find(p);
            if (it != pages_.end()) {
                std::memcpy(out, it->second.data() + in, take);
            } else {
                // A run of pages not changed: one read of the file.
                uint64_t stop = off + n;
                auto next = pages_.upper_bound(p);
                if (next != pages_.end()) stop = std::min(stop, next->first * kPage);
                take = static_cast<size_t>(stop - off);
                readBase(off, out, take);
            }
            out += take;
            off += take;
            n -= take;
        }
    }

    void write(uint64_t off, const void* src, size_t n) override {
        if (!writable()) return base_->write(off, src, n);  // the base's refusal
        if (!env_.inChange()) {
            ChangeScope change(env_);
            write(off, src, n);
            change.commit();
            return;
        }
        start();
        const auto* in = static_cast<const uint8_t*>(src);
        size_ = std::max(size_, off + n);
        while (n > 0) {
            const uint64_t p = off / kPage, at = off % kPage;
            const size_t take = static_cast<size_t>(std::min<uint64_t>(n, kPage - at));
            std::memcpy(page(p).data() + at, in, take);
            in += take;
            off += take;
            n -= take;
        }
    }

    void truncate(uint64_t size) override {
        if (!writable()) return base_->truncate(size);
        if (!env_.inChange()) {
            ChangeScope change(env_);
            truncate(size);
            change.commit();
            return;
        }
        start();
        if (size < size_) {
            for (auto it = pages_.lower_bound((size + kPage - 1) / kPage); it != pages_.end();)
                it = pages_.erase(it);
            if (size % kPage) {
                auto& pg = page(size / kPage);
                std::fill(pg.begin() + long(size % kPage), pg.end(), 0);
            }
            cut_ = std::min(cut_, size);
        }
        size_ = size;
    }

    void sync() override {
        if (!env_.inChange()) base_->sync();  // a change flushes at its commit
    }

    // ---- for the commit ----

    bool dirty() const { return dirty_; }
    // The journal section: the file's length and the original bytes of
    // every page the change overwrites or cuts away.
    Section section() const {
        Section s;
        s.name = baseName(path());
        s.length = baseSize_;
        auto add = [&](uint64_t from, uint64_t to) {
            if (from >= to) return;
            if (!s.ranges.empty() &&
                s.ranges.back().offset + s.ranges.back().bytes.size() == from) {
                Range& r = s.ranges.back();
                const size_t old = r.bytes.size();
                r.bytes.resize(old + size_t(to - from));
                base_->read(from, r.bytes.data() + old, size_t(to - from));
                return;
            }
            Range r{from, std::vector<uint8_t>(size_t(to - from))};
            base_->read(from, r.bytes.data(), r.bytes.size());
            s.ranges.push_back(std::move(r));
        };
        for (const auto& [p, bytes] : pages_) {
            const uint64_t from = p * kPage;
            if (from >= cut_) break;
            add(from, std::min(from + kPage, cut_));
        }
        add(cut_, baseSize_);
        return s;
    }
    // Writes the change to the file: the cut first, then the pages, then
    // the final length.
    void writeBack() {
        if (cut_ < baseSize_) base_->truncate(cut_);
        auto it = pages_.begin();
        while (it != pages_.end() && it->first * kPage < size_) {
            // Adjacent pages go in one write.
            std::vector<uint8_t> run;
            const uint64_t start = it->first * kPage;
            uint64_t p = it->first;
            while (it != pages_.end() && it->first == p && p * kPage < size_) {
                const size_t take =
                    static_cast<size_t>(std::min<uint64_t>(kPage, size_ - p * kPage));
                run.insert(run.end(), it->second.begin(), it->second.begin() + long(take));
                ++it;
                ++p;
            }
            base_->write(start, run.data(), run.size());
        }
        if (base_->size() != size_) base_->truncate(size_);
    }
    File& base() { return *base_; }
    void clear() {
        pages_.clear();
        dirty_ = false;
    }

  private:
    void start() {
        if (dirty_) return;
        baseSize_ = base_->size();
        size_ = cut_ = baseSize_;
        dirty_ = true;
        env_.touched(shared_from_this());
    }
    // Bytes of the file as it was, zeros past the cut.
    void readBase(uint64_t off, uint8_t* out, size_t n) const {
        size_t have = off < cut_ ? static_cast<size_t>(std::min<uint64_t>(n, cut_ - off)) : 0;
        if (have) base_->read(off, out, have);
        std::memset(out + have, 0, n - have);
    }
    std::vector<uint8_t>& page(uint64_t p) {
        auto it = pages_.find(p);
        if (it != pages_.end()) return it->second;
        std::vector<uint8_t> bytes(kPage, 0);
        const uint64_t from = p * kPage;
        if (from < cut_)
            base_->read(from, bytes.data(), size_t(std::min<uint64_t>(kPage, cut_ - from)));
        return pages_.emplace(p, std::move(bytes)).first->second;
    }

    JournalEnv& env_;
    std::unique_ptr<File> base_;
    bool dirty_ = false;
    uint64_t baseSize_ = 0;  // the file's length when the change began
    uint64_t size_ = 0;      // its length in the change
    uint64_t cut_ = 0;       // bytes of the file past this read as zeros
    std::map<uint64_t, std::vector<uint8_t>> pages_;
};

// A handle on a PendingFile.
class JournalFile final : public File {
  public:
    explicit JournalFile(std::shared_ptr<PendingFile> f) : f_(std::move(f)) {}
    const std::string& path() const override { return f_->path(); }
    uint64_t size() const override { return f_->size(); }
    void read(uint64_t off, void* dst, size_t n) const override { f_->read(off, dst, n); }
    void write(uint64_t off, const void* src, size_t n) override { f_->write(off, src, n); }
    void truncate(uint64_t size) override { f_->truncate(size); }
    void sync() override { f_->sync(); }
    bool writable() const override { return f_->writable(); }

  private:
    std::shared_ptr<PendingFile> f_;
};

// ---- JournalEnv --------------------------------------------------------------

JournalEnv::JournalEnv(Env& base, std::string dir, Flush flush)
    : base_(base), dir_(std::move(dir)), flush_(flush) {
    try {
        recover(base_, dir_, flush_);
    } catch (const Error&) {
        recoveryPending_ = true;  // tried again, and reported, at the first opening
    }
}

JournalEnv::~JournalEnv() = default;

bool JournalEnv::recover(Env& base, const std::string& dir, Flush flush) {
    const std::string path = joinPath(dir, kJournalName);
    if (!base.exists(path)) return false;
    std::vector<uint8_t> bytes;
    {
        auto f = base.open(path, Access::ReadOnly);
        bytes.resize(f->size());
        f->read(0, bytes.data(), bytes.size());
    }
    std::vector<Section> sections;
    const bool complete = parse(bytes, sections);
    if (complete) {
        try {
            playBack(base, dir, sections, flush);
        } catch (const Error& e) {
            throw Error(e.kind(), std::string("Reprise du journal ") + path +
                                      " impossible (une écriture interrompue n'a pu être "
                                      "annulée) : " +
                                      e.what());
        }
    }
    base.remove(path);
    if (flush == Flush::Safe) base.syncDir(dir);
    return complete;
}

void JournalEnv::recoverIfNeeded() {
    if (!recoveryPending_) return;
    recover(base_, dir_, flush_);
    recoveryPending_ = false;
}

std::unique_ptr<File> JournalEnv::open(const std::string& path, Access access) {
    recoverIfNeeded();
    if (access == Access::ReadWrite && dirName(path) == sameDir(dir_)) {
        for (const auto& f : touched_)
            if (f->path() == path) return std::make_unique<JournalFile>(f);
        return std::make_unique<JournalFile>(
            std::make_shared<PendingFile>(*this, base_.open(path, access)));
    }
    return base_.open(path, access);
}

std::unique_ptr<File> JournalEnv::create(const std::string& path) {
    recoverIfNeeded();
    return base_.create(path);
}

void JournalEnv::remove(const std::string& path) {
    base_.remove(path);
}

void JournalEnv::touched(std::shared_ptr<PendingFile> f) {
    touched_.push_back(std::move(f));
}

void JournalEnv::beginChange() {
    if (depth_ == 0) {
        recoverIfNeeded();
        doomed_ = false;
    }
    ++depth_;
}

void JournalEnv::commitChange() {
    if (depth_ == 0) return;
    if (--depth_ > 0) return;
    if (doomed_) {
        discard();
        throw Error::invalid(
            "Modification abandonnée après une erreur : rien n'en a été enregistré");
    }
    store();
}

void JournalEnv::rollbackChange() noexcept {
    if (depth_ == 0) return;
    if (--depth_ > 0) {
        doomed_ = true;
        return;
    }
    discard();
}

void JournalEnv::discard() noexcept {
    for (const auto& f : touched_) f->clear();
    touched_.clear();
    doomed_ = false;
}

// The steps of a commit (see Journal.h) and what a failure at each one
// leaves, which is what the error says:
//   - before the journal is marked stored: the change is undone from the
//     journal ("non enregistrée, les fichiers sont restés tels quels"); when
//     even that fails, the journal stays and undoes it before the next
//     opening or change ("... elle sera annulée à la prochaine ouverture");
//   - the flush of the mark fails: whether the disk holds the mark is
//     unknown, so the journal is made sound again (and flushed) and the
//     change undone as above; when the journal is sound again but cannot be
//     flushed, it is left to undo the change at the next opening; when it
//     cannot be made sound again, the files hold the change but a power cut
//     could still undo it, and the error says so;
//   - once the mark is on the disk the change is stored: a journal that
//     cannot be removed then is only left for the next change or opening to
//     remove, and the commit succeeds.
void JournalEnv::store() {
    if (touched_.empty()) return;
    const std::string journal = joinPath(dir_, kJournalName);
    const bool safe = flush_ == Flush::Safe;
    std::string names;
    for (const auto& f : touched_) names += (names.empty() ? "" : ", ") + f->path();
    auto failed = [&names](const Error& e, const std::string& outcome) {
        return Error(e.kind(), "Modification de " + names + " " + outcome + " : " + e.what(),
                     e.code());
    };
    const std::string unchanged = "non enregistrée, les fichiers sont restés tels quels";
    const std::string undoneLater =
        "non enregistrée ; elle sera annulée à la prochaine ouverture des données";
    std::vector<Section> sections;
    std::unique_ptr<File> j;
    // 1. The journal.
    try {
        for (const auto& f : touched_) sections.push_back(f->section());
        std::vector<uint8_t> image = serialize(sections);
        if (base_.exists(journal)) base_.remove(journal);
        j = base_.create(journal);
        j->write(0, image.data(), image.size());
        if (safe) {
            j->sync();
            base_.syncDir(dir_);
        }
    } catch (const Error& e) {
        // No data file touched yet.
        discard();
        try {
            if (j) {
                j.reset();
                base_.remove(journal);
            }
        } catch (const Error&) {
            recoveryPending_ = true;  // sound or not, it gives back the files as they are
        }
        throw failed(e, unchanged);
    }
    // Undoes the change from the journal; the error to report.
    auto undo = [&](const Error& e) {
        j.reset();
        try {
            playBack(base_, dir_, sections, flush_);
        } catch (const Error&) {
            // The journal stays and is played back before the next change
            // or opening.
            recoveryPending_ = true;
            return failed(e, undoneLater);
        }
        try {
            base_.remove(journal);
            if (safe) base_.syncDir(dir_);
        } catch (const Error&) {
            // Played back again later, it gives the same files.
            recoveryPending_ = true;
        }
        return failed(e, unchanged);
    };
    // 2. The data files.
    try {
        for (const auto& f : touched_) {
            f->writeBack();
            if (safe) f->base().sync();
        }
    } catch (const Error& e) {
        discard();
        throw undo(e);
    }
    discard();
    // 3. The journal marked stored, then removed.
    try {
        j->write(0, kStoredMark, sizeof kStoredMark);
    } catch (const Error& e) {
        throw undo(e);
    }
    if (safe) {
        try {
            j->sync();
        } catch (const Error& e) {
            // The journal is made sound again, on the disk too, before the
            // change is undone: a playback cut short must never meet a
            // journal a power cut left marked stored.
            try {
                j->write(0, kMagic, 8);
            } catch (const Error&) {
                // The next change or opening removes the journal, and the
                // change stays for good.
                recoveryPending_ = true;
                throw failed(e,
                             "écrite dans les fichiers, mais sa fin n'a pu être confirmée sur "
                             "le disque : une coupure de courant avant la prochaine "
                             "modification pourrait encore l'annuler ; vérifiez-la avant de "
                             "la saisir à nouveau");
            }
            try {
                j->sync();
            } catch (const Error&) {
                recoveryPending_ = true;
                throw failed(e, undoneLater);
            }
            throw undo(e);
        }
    }
    j.reset();
    try {
        base_.remove(journal);
    } catch (const Error&) {
        // Marked stored: the next change or opening removes it.
    }
}

}  // namespace dbase
