// Helpers shared by the tests of the file-format layer: byte access, a
// temporary directory, and a hand-built level-7 table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "database/dbase/DbfFormat.h"
#include "database/dbase/Error.h"
#include "database/dbase/FieldCodec.h"

namespace testutil {

using Bytes = std::vector<uint8_t>;

// The bytes of a string literal, NULs included.
template <size_t N>
std::string S(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

inline Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
inline std::string textOf(const uint8_t* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

// A directory of its own under the system's temporary directory, removed
// with everything in it when the object goes.
class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("corvanel-dbase-" + std::to_string(rd()));
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs body, which must throw dbase::Error whose message names path; returns
// the message ("" after a failed expectation).
template <typename Body>
std::string expectErrorNaming(const std::string& path, Body body) {
    try {
        body();
    } catch (const dbase::Error& e) {
        std::string msg = e.what();
        EXPECT_NE(msg.find(path), std::string::npos) << "message without the file name: " << msg;
        return msg;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a dbase::Error: " << e.what();
        return "";
    }
    ADD_FAILURE() << "no error for " << path;
    return "";
}

// A field of a hand-built level-7 table.
struct Level7Field {
    std::string name;
    char type;
    uint8_t length;
    uint8_t decimals = 0;
};

// The bytes of a level-7 table (version 0x04, or 0x8C with memo fields)
// with the given language-driver name, a field-properties block of opaque
// bytes after the terminator, and records given as raw bytes (flag
// included), ended by 0x1A.
inline Bytes level7Table(const std::vector<Level7Field>& fields, const std::string& driver,
                         const Bytes& properties, const std::vector<Bytes>& records) {
    using namespace dbase::dbf;
    size_t headerLength = 68 + 48 * fields.size() + 1 + properties.size();
    uint16_t recordLength = 1;
    bool memo = false;
    for (const auto& f : fields) {
        recordLength = static_cast<uint16_t>(recordLength + f.length);
        memo = memo || f.type == 'M' || f.type == 'B' || f.type == 'G';
    }
    Bytes b(headerLength, 0);
    b[0] = memo ? 0x8C : 0x04;
    b[1] = 120;
    b[2] = 6;
    b[3] = 30;
    put32(b.data() + 4, static_cast<uint32_t>(records.size()));
    put16(b.data() + 8, static_cast<uint16_t>(headerLength));
    put16(b.data() + 10, recordLength);
    b[29] = 0x57;
    std::copy(driver.begin(), driver.end(), b.begin() + 32);
    for (size_t i = 0; i < fields.size(); ++i) {
        uint8_t* d = b.data() + 68 + 48 * i;
        std::copy(fields[i].name.begin(), fields[i].name.end(), d);
        d[32] = static_cast<uint8_t>(fields[i].type);
        d[33] = fields[i].length;
        d[34] = fields[i].decimals;
        d[42] = 0x5A;  // reserved bytes a writer must keep as they are
    }
    b[68 + 48 * fields.size()] = kTerminator;
    std::copy(properties.begin(), properties.end(), b.begin() + 69 + 48 * fields.size());
    for (const auto& r : records) {
        EXPECT_EQ(r.size(), recordLength);
        b.insert(b.end(), r.begin(), r.end());
    }
    b.push_back(kEndOfFile);
    return b;
}

}  // namespace testutil
