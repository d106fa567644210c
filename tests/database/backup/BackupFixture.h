// What the backup tests share: a small demo fleet, the files of a folder by
// name, and zip files made by hand (for archives this program never writes).
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "database/backup/Archive.h"
#include "database/backup/Sha256.h"
#include "database/catalogue/DataSet.h"
#include "database/demo/DemoFleet.h"

namespace corvanel::backup::test {

using Bytes = std::vector<uint8_t>;
using Files = std::map<std::string, Bytes>;

inline DemoOptions smallFleet() {
    DemoOptions options;
    options.buses = 6;
    options.years = 1;
    options.today = dbase::Date{2026, 6, 15};
    return options;
}

inline Bytes readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Every file of a folder on disk, hidden ones included.
inline Files filesOf(const std::filesystem::path& dir) {
    Files out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out[e.path().filename().string()] = readBytes(e.path());
    return out;
}

// The files of a data set in a MemEnv.
inline Files filesOf(dbase::MemEnv& env, const std::string& dataDir) {
    Files out;
    for (const std::string& f : dataSetFiles()) out[f] = env.bytes(dbase::joinPath(dataDir, f));
    return out;
}

// A zip of the given entries (name, content), in order, written with
// libarchive as any other program would.
inline Bytes makeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_bytes_in_last_block(a, 1);
    std::vector<char> buffer(1 << 22);
    size_t used = 0;
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const auto& [name, content] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, la_int64_t(content.size()));
        archive_write_header(a, e);
        archive_write_data(a, content.data(), content.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return Bytes(buffer.begin(), buffer.begin() + long(used));
}

// A manifest line for content.
inline ManifestFile listed(const std::string& name, const std::string& content) {
    return {name, content.size(), Sha256::of(content), std::nullopt};
}

}  // namespace corvanel::backup::test
