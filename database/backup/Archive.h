// The backup archive of a data set: a zip file (any desktop opens it) that
// holds the set's table, memo and index files under "data/", then a
// manifest, kManifestName, that names the program and the moment and gives
// each file's size, SHA-256 and, for a table, its record count.
//
// The manifest is plain text, UTF-8, one item a line:
//   Corvanel sauvegarde 1
//   version 0.1
//   date 2026-12-18 04:30
//   source dossier /srv/flotte/data
//   fichier T_BUS.DBF 123456 <64 hexadecimal digits> 1000
//   fichier T_BUS.MDX 8192 <64 hexadecimal digits>
// A table file's line ends with its record count (deleted ones included, as
// its header says); the others have none. An archive is sound when its
// manifest reads, names each of its files once and every file it holds,
// each with that size and that checksum, and nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/dbase/File.h"

namespace corvanel::backup {

inline constexpr const char* kManifestName = "corvanel-sauvegarde.txt";
// The folder of the data set's files in the archive.
inline constexpr const char* kArchiveDataDir = "data";

struct ManifestFile {
    std::string name;  // as in the data folder: "T_BUS.DBF"
    uint64_t size = 0;
    std::string sha256;               // 64 lowercase hexadecimal digits
    std::optional<uint32_t> records;  // table files only
    bool operator==(const ManifestFile&) const = default;
};

struct Manifest {
    std::string version;  // the program's
    std::string takenAt;  // "AAAA-MM-JJ HH:MM", local time
    std::string source;   // "dossier /srv/flotte/data", "base PostgreSQL"
    std::vector<ManifestFile> files;
    bool operator==(const Manifest&) const = default;
};

std::string manifestText(const Manifest& m);
// Throws dbase::Error (Corrupt, naming archive) when text is not a manifest
// this program writes.
Manifest parseManifest(const std::string& text, const std::string& archive);

// A file to put in an archive: its name there, and its path for the Env.
struct SourceFile {
    std::string name;
    std::string path;
};

// Writes the archive at `archive` through env: the files, read in pieces,
// then the manifest made of what was read. The archive is written under a
// name of its own beside `archive` (partName), flushed, then renamed to
// `archive` and its folder flushed: `archive` exists whole or not at all,
// whatever the moment the process dies or the machine loses power.
//
// Before: `archive` does not exist. After: returns the manifest written.
// Throws dbase::Error with a French message ("disque plein" for a full disk,
// ...) when a file cannot be read or the archive cannot be written; the part
// written is removed then (a process that dies leaves at most that part,
// under its own name, which restore refuses and the next backup to the same
// name replaces).
Manifest writeArchive(dbase::Env& env, const std::vector<SourceFile>& files,
                      const std::string& archive, Manifest info);

// The name under which an archive is written before it is renamed:
// ".NAME.en-cours" in the same folder.
std::string partName(const std::string& archive);

// Reads the whole archive and checks it (see above) without writing
// anything. Returns its manifest. Throws dbase::Error (Corrupt) in French
// when the archive is damaged, truncated, or not one of ours; (Io) when it
// cannot be read.
Manifest verifyArchive(dbase::Env& env, const std::string& archive);

// Writes every file of the archive into dataDir, checking each again as it
// is written, and flushes each file and the folder.
// Before: dataDir is an empty folder (or, in a MemEnv, holds no file). Throws dbase::Error in
// French; what was written in dataDir then stays (the caller discards the whole folder).
Manifest extractArchive(dbase::Env& env, const std::string& archive, const std::string& dataDir);

}  // namespace corvanel::backup
