/*
 * Writes, checks and unpacks zip backups of the data folder: the folder's files sit under
 * kArchiveDataDir, and a text manifest gives each file's size, SHA-256 and, for tables, the record
 * count. writeArchive streams each source file through libarchive into a part file beside the
 * archive, hashing it as it goes. It then appends the manifest and renames the part onto the
 * archive's name. readArchive makes one pass over an archive through the Env's File, hashing every
 * entry and copying it where its sink says, then checks the entries against the manifest both
 * ways. verifyArchive and extractArchive differ only in that sink.
 */
#include "database/backup/Archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <strings.h>

#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "database/backup/Sha256.h"
#include "database/dbase/DbfFormat.h"
#include "database/dbase/Error.h"

namespace corvanel::backup {

namespace {

using dbase::Error;

// parseManifest refuses any other first line, so changing this text makes every earlier backup
// unreadable.
constexpr const char* kFirstLine = "Corvanel sauvegarde 1";
// Pieces in which files are read, and blocks in which the archive is written.
constexpr size_t kPiece = 1 << 20;
constexpr int kBlock = 16 * 1024;
// A manifest is a few lines a file: anything larger is not ours.
constexpr size_t kMaxManifest = 1 << 20;

std::string quoted(const std::string& s) {
    return "« " + s + " »";
}

// The comparison ignores case, so "BUS.DBF" and "bus.dbf" both count; a name must be longer than
// four characters, so ".dbf" alone does not.
bool isTableFile(const std::string& name) {
    return name.size() > 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".dbf") == 0;
}

// A name of the data folder: no folder part, nothing a path could climb by.
bool plainName(const std::string& name) {
    // Applied to every name read from an archive or a manifest, so that joining it to the data
    // folder cannot reach outside that folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// The record count in the opening bytes of a table file, when it has them.
std::optional<uint32_t> recordCount(const uint8_t* head, size_t n) {
    // A header too short to hold the count yields no count. Since manifest counts are compared as
    // optionals, such a file must then be listed without one.
    if (n < size_t(dbase::dbf::kOffRecordCount + 4)) return std::nullopt;
    const uint8_t* p = head + dbase::dbf::kOffRecordCount;
    // The count is stored little-endian: bytes 10 27 00 00 (hex) give 0x2710 = 10000 records.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The archive being written, through a File of the Env. libarchive calls
// back; a failure of the File is kept and thrown again once libarchive
// returns. libarchive is told every write went well, and nothing more is
// written after a failure: an archive it marked failed would not be closed
// when freed, and the compression state of the entry in progress would be
// lost.
struct Sink {
    dbase::File* file = nullptr;
    uint64_t offset = 0;
    std::exception_ptr error;
};

la_ssize_t writeToSink(struct archive*, void* client, const void* buffer, size_t n) {
    auto* sink = static_cast<Sink*>(client);
    // After the first failure, nothing more reaches the file, yet the full length is still
    // reported as written; check() in writeArchive rethrows the kept error.
    if (sink->error) return la_ssize_t(n);
    try {
        sink->file->write(sink->offset, buffer, n);
        sink->offset += n;
    } catch (...) {
        sink->error = std::current_exception();
    }
    return la_ssize_t(n);
}

// The archive being read, through a File of the Env, seekable so that the
// zip's central directory is read (a truncated archive has none).
struct Source {
    const dbase::File* file = nullptr;
    uint64_t offset = 0;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(64 * 1024);
    std::exception_ptr error;
};

la_ssize_t readFromSource(struct archive*, void* client, const void** out) {
    auto* src = static_cast<Source*>(client);
    try {
        const uint64_t size = src->file->size();
        const size_t n =
            size_t(std::min<uint64_t>(src->buffer.size(), size - std::min(size, src->offset)));
        if (n > 0) src->file->read(src->offset, src->buffer.data(), n);
        src->offset += n;
        *out = src->buffer.data();
        return la_ssize_t(n);
    } catch (...) {
        src->error = std::current_exception();
        // libarchive sees only a failure; the File's own error is kept so rethrowSource can report
        // it instead of a vague archive error.
        return -1;
    }
}

la_int64_t seekSource(struct archive*, void* client, la_int64_t offset, int whence) {
    auto* src = static_cast<Source*>(client);
    const auto size = la_int64_t(src->file->size());
    // SEEK_END counts from the file's size; a position past the end is clamped to the size, and
    // one before the start is refused.
    la_int64_t pos = whence == SEEK_SET   ? offset
                     : whence == SEEK_CUR ? la_int64_t(src->offset) + offset
                                          : size + offset;
    if (pos < 0) return ARCHIVE_FATAL;
    src->offset = uint64_t(std::min(pos, size));
    return la_int64_t(src->offset);
}

// These wrappers free the libarchive handle on every exit path, thrown errors included.
struct ArchiveWriter {
    struct archive* a = archive_write_new();
    ~ArchiveWriter() { archive_write_free(a); }
};
struct ArchiveReader {
    struct archive* a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
};

// Takes the moment of a manifest ("2026-12-18 04:30") as an entry's time.
time_t entryTime(const std::string& takenAt) {
    std::tm tm{};
    // If the five numbers cannot be read, the entries take the current time instead.
    if (std::sscanf(takenAt.c_str(), "%d-%d-%d %d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min) != 5)
        return std::time(nullptr);
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // -1 lets mktime decide whether daylight saving applies to that local moment.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// One pass over an archive: every entry is checked against what the manifest
// (the last entry) says. sinkFor(name) returns where to write the file's
// bytes as they come (nullptr: nowhere).
using SinkFor = std::function<std::unique_ptr<dbase::File>(const std::string& name)>;

Manifest readArchive(dbase::Env& env, const std::string& path, const SinkFor& sinkFor) {
    auto damaged = [&](const std::string& what) { return Error::corrupt(path, what); };
    auto notOurs = [&]() {
        return Error(Error::Kind::Corrupt, "Le fichier " + quoted(path) +
                                               " n'est pas une sauvegarde de Corvanel, ou elle "
                                               "est endommagée");
    };
    const std::unique_ptr<dbase::File> file = env.open(path, dbase::Access::ReadOnly);
    Source src;
    src.file = file.get();
    ArchiveReader r;
    archive_read_support_format_zip_seekable(r.a);
    archive_read_set_read_callback(r.a, readFromSource);
    archive_read_set_seek_callback(r.a, seekSource);
    archive_read_set_callback_data(r.a, &src);
    auto rethrowSource = [&]() {
        if (src.error) std::rethrow_exception(src.error);
    };
    // When the open failed because the File failed, that error is rethrown; otherwise the file is
    // taken as not a backup at all.
    if (archive_read_open1(r.a) != ARCHIVE_OK) {
        rethrowSource();
        throw notOurs();
    }

    struct Seen {
        uint64_t size = 0;
        std::string sha256;
        std::optional<uint32_t> records;
    };
    std::map<std::string, Seen> seen;
    std::optional<std::string> manifestBytes;
    std::vector<uint8_t> piece(kPiece);
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int rc = archive_read_next_header(r.a, &entry);
        if (rc == ARCHIVE_EOF) break;
        rethrowSource();
        if (rc != ARCHIVE_OK)
            throw seen.empty() && !manifestBytes ? notOurs() : damaged("archive illisible");
        const char* entryName = archive_entry_pathname(entry);
        const std::string name = entryName ? entryName : "";
        if (archive_entry_filetype(entry) == AE_IFDIR) continue;
        if (archive_entry_filetype(entry) != AE_IFREG)
            throw damaged("l'élément " + quoted(name) + " n'est pas un fichier");

        // The manifest is gathered in memory and capped at kMaxManifest bytes, so an oversized
        // entry is refused before it can exhaust memory.
        if (name == kManifestName) {
            if (manifestBytes) throw damaged("deux manifestes");
            std::string text;
            for (;;) {
                const la_ssize_t n = archive_read_data(r.a, piece.data(), piece.size());
                rethrowSource();
                if (n < 0) throw damaged("manifeste illisible");
                if (n == 0) break;
                text.append(reinterpret_cast<const char*>(piece.data()), size_t(n));
                if (text.size() > kMaxManifest) throw notOurs();
            }
            manifestBytes = std::move(text);
            continue;
        }
        const std::string prefix = std::string(kArchiveDataDir) + "/";
        // Entries must lie directly under kArchiveDataDir/; any other path leaves fileName empty,
        // which plainName refuses.
        const std::string fileName = name.rfind(prefix, 0) == 0 ? name.substr(prefix.size()) : "";
        if (!plainName(fileName))
            throw damaged("l'élément " + quoted(name) + " n'appartient pas à une sauvegarde");
        if (seen.count(fileName)) throw damaged("le fichier " + fileName + " y figure deux fois");

        // The sink is opened before the bytes are read. On extraction, each file is therefore
        // written as it comes, before the manifest checks at the end of the pass.
        std::unique_ptr<dbase::File> out = sinkFor(fileName);
        Sha256 hash;
        Seen s;
        uint8_t head[dbase::dbf::kHeaderSize];
        size_t headBytes = 0;
        for (;;) {
            const la_ssize_t n = archive_read_data(r.a, piece.data(), piece.size());
            rethrowSource();
            if (n < 0)
                throw damaged("le contenu de " + fileName +
                              " est illisible (archive tronquée ou altérée)");
            if (n == 0) break;
            hash.update(piece.data(), size_t(n));
            // Only the first kHeaderSize bytes are kept, even across pieces: once head is full,
            // take is 0.
            const size_t take = std::min(sizeof head - headBytes, size_t(n));
            std::memcpy(head + headBytes, piece.data(), take);
            headBytes += take;
            if (out) out->write(s.size, piece.data(), size_t(n));
            s.size += uint64_t(n);
        }
        if (out) out->sync();
        s.sha256 = hash.hex();
        // Only table files get a count; the others keep none, matching manifest lines that have no
        // fifth word.
        if (isTableFile(fileName)) s.records = recordCount(head, headBytes);
        seen[fileName] = std::move(s);
    }
    // The checks run only once every entry has been read, because the manifest may come after the
    // files it lists.
    if (!manifestBytes) throw notOurs();
    Manifest m = parseManifest(*manifestBytes, path);
    if (m.files.empty()) throw damaged("elle ne contient aucun fichier");
    std::set<std::string> listed;
    for (const ManifestFile& f : m.files) {
        if (!listed.insert(f.name).second) throw damaged("le manifeste nomme deux fois " + f.name);
        auto it = seen.find(f.name);
        if (it == seen.end()) throw damaged("le fichier " + f.name + " du manifeste manque");
        const Seen& s = it->second;
        if (s.size != f.size)
            throw damaged("le fichier " + f.name + " n'a pas la taille que donne le manifeste");
        if (s.sha256 != f.sha256)
            throw damaged("le fichier " + f.name + " ne correspond pas à son empreinte SHA-256");
        // Optionals compare equal only when both are absent or both hold the same count.
        if (s.records != f.records)
            throw damaged("la table " + f.name +
                          " n'a pas le nombre d'enregistrements que donne le manifeste");
    }
    // The reverse check: a file in the archive that the manifest does not name is refused too.
    for (const auto& [name, s] : seen)
        if (!listed.count(name))
            throw damaged("le fichier " + name + " n'est pas dans le manifeste");
    return m;
}

}  // namespace

// Each file gives one line, for example "fichier BUS.DBF 4096 <64 hex digits> 12"; the count is
// written only when there is one.
std::string manifestText(const Manifest& m) {
    std::ostringstream out;
    out << kFirstLine << "\n"
        << "version " << m.version << "\n"
        << "date " << m.takenAt << "\n"
        << "source " << m.source << "\n";
    for (const ManifestFile& f : m.files) {
        out << "fichier " << f.name << " " << f.size << " " << f.sha256;
        if (f.records) out << " " << *f.records;
        out << "\n";
    }
    return out.str();
}

Manifest parseManifest(const std::string& text, const std::string& archive) {
    auto bad = [&](const std::string& what) {
        return Error::corrupt(
            archive, "manifeste " + std::string(kManifestName) + " illisible (" + what + ")");
    };
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kFirstLine)
        throw Error(Error::Kind::Corrupt,
                    "Le fichier " + quoted(archive) +
                        " n'est pas une sauvegarde de Corvanel, ou d'une version plus récente");
    Manifest m;
    // The next line must start with the key and a space; the rest of that line, spaces included,
    // becomes the value.
    auto field = [&](const char* key, std::string& into) {
        const std::string prefix = std::string(key) + " ";
        if (!std::getline(in, line) || line.rfind(prefix, 0) != 0)
            throw bad(std::string("ligne ") + key);
        into = line.substr(prefix.size());
    };
    field("version", m.version);
    field("date", m.takenAt);
    field("source", m.source);
    // Every remaining line must be a file line; an empty line fails the first read and is refused.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string word, sha, rest;
        ManifestFile f;
        if (!(fields >> word >> f.name >> f.size >> sha) || word != "fichier" || !plainName(f.name))
            throw bad("ligne " + quoted(line));
        // The hash must be exactly 64 lowercase hexadecimal digits, the form Sha256::hex is
        // compared against in readArchive.
        if (sha.size() != 64 || sha.find_first_not_of("0123456789abcdef") != std::string::npos)
            throw bad("empreinte de " + f.name);
        f.sha256 = sha;
        // The optional fifth word must be an unsigned number and nothing else: "12x" leaves the
        // stream short of its end and is refused.
        if (fields >> rest) {
            uint32_t n = 0;
            std::istringstream number(rest);
            if (!(number >> n) || !number.eof()) throw bad("nombre d'enregistrements de " + f.name);
            f.records = n;
        }
        if (fields >> rest) throw bad("ligne " + quoted(line));
        m.files.push_back(std::move(f));
    }
    return m;
}

std::string partName(const std::string& archive) {
    // The part sits in the archive's own folder, hidden by its leading dot: /b/x.zip gives
    // /b/.x.zip.en-cours. The final rename therefore stays within one folder.
    return dbase::joinPath(dbase::dirName(archive), "." + dbase::baseName(archive) + ".en-cours");
}

Manifest writeArchive(dbase::Env& env, const std::vector<SourceFile>& files,
                      const std::string& archive, Manifest info) {
    const std::string part = partName(archive);
    const std::string dir = dbase::dirName(archive);
    // A part left by a backup that died: ours, under our name.
    if (env.exists(part)) env.remove(part);
    std::unique_ptr<dbase::File> out = env.create(part);
    Sink sink;
    sink.file = out.get();
    bool renamed = false;
    try {
        ArchiveWriter w;
        // A kept write error takes precedence over libarchive's code; warnings pass, while
        // anything below ARCHIVE_WARN throws.
        auto check = [&](int rc) {
            if (sink.error) std::rethrow_exception(sink.error);
            if (rc < ARCHIVE_WARN) throw Error::io(part, "écriture de l'archive impossible");
        };
        check(archive_write_set_format_zip(w.a));
        check(archive_write_set_options(w.a, "zip:compression=deflate"));
        check(archive_write_set_bytes_per_block(w.a, kBlock));
        // With one byte in the last block, the final block is not padded out to kBlock, so the
        // archive ends at its last real byte.
        check(archive_write_set_bytes_in_last_block(w.a, 1));
        // No open or close callback is given: the lifetime of the part file is managed by out, not
        // by libarchive.
        check(archive_write_open2(w.a, &sink, nullptr, writeToSink, nullptr, nullptr));
        const time_t when = entryTime(info.takenAt);

        auto addEntry = [&](const std::string& name, uint64_t size) {
            std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(),
                                                                       archive_entry_free);
            archive_entry_set_pathname(e.get(), name.c_str());
            archive_entry_set_filetype(e.get(), AE_IFREG);
            archive_entry_set_perm(e.get(), 0644);
            archive_entry_set_size(e.get(), la_int64_t(size));
            archive_entry_set_mtime(e.get(), when, 0);
            check(archive_write_header(w.a, e.get()));
        };
        auto addData = [&](const void* p, size_t n) {
            const la_ssize_t wrote = archive_write_data(w.a, p, n);
            check(wrote < 0 ? int(wrote) : ARCHIVE_OK);
            // A short write counts as a failure, just like a negative result.
            if (size_t(wrote) != n) throw Error::io(part, "écriture de l'archive impossible");
        };

        // The file list is rebuilt from what is actually read here; whatever list the caller
        // passed in is discarded.
        info.files.clear();
        std::vector<uint8_t> piece(kPiece);
        for (const SourceFile& f : files) {
            const std::unique_ptr<dbase::File> in = env.open(f.path, dbase::Access::ReadOnly);
            // The size is taken once at open, and the loop reads exactly that many bytes, so the
            // entry header, the hash and the manifest line all agree.
            ManifestFile mf{f.name, in->size(), {}, {}};
            addEntry(std::string(kArchiveDataDir) + "/" + f.name, mf.size);
            Sha256 hash;
            for (uint64_t off = 0; off < mf.size;) {
                const size_t n = size_t(std::min<uint64_t>(piece.size(), mf.size - off));
                in->read(off, piece.data(), n);
                // The count comes from the first piece only; at 1 MiB, that piece holds the whole
                // header unless the file is shorter.
                if (off == 0 && isTableFile(f.name)) mf.records = recordCount(piece.data(), n);
                hash.update(piece.data(), n);
                addData(piece.data(), n);
                off += n;
            }
            mf.sha256 = hash.hex();
            info.files.push_back(std::move(mf));
        }
        const std::string text = manifestText(info);
        addEntry(kManifestName, text.size());
        addData(text.data(), text.size());
        // Closing writes the zip's central directory. The data is synced before the rename, so the
        // archive's name never points at unwritten bytes.
        check(archive_write_close(w.a));
        out->sync();
        out.reset();
        env.rename(part, archive);
        renamed = true;
        // Syncing the folder makes the rename itself survive a crash.
        env.syncDir(dir);
    } catch (...) {
        // The part file is closed before any removal is attempted.
        out.reset();
        try {
            // A backup that fails leaves nothing, not even a whole archive
            // whose name may not be on the disk.
            if (renamed && env.exists(archive)) env.remove(archive);
            if (env.exists(part)) env.remove(part);
        } catch (const std::exception&) {
            // A process that dies leaves the part too: restore refuses it.
        }
        throw;
    }
    return info;
}

Manifest verifyArchive(dbase::Env& env, const std::string& archive) {
    // A null sink means every entry is read and checked, but nothing is written.
    return readArchive(env, archive, [](const std::string&) { return nullptr; });
}

Manifest extractArchive(dbase::Env& env, const std::string& archive, const std::string& dataDir) {
    Manifest m = readArchive(env, archive, [&](const std::string& name) {
        // Each file is created under dataDir by its checked plain name, then the folder is synced
        // so the new names persist.
        return env.create(dbase::joinPath(dataDir, name));
    });
    env.syncDir(dataDir);
    return m;
}

}  // namespace corvanel::backup
