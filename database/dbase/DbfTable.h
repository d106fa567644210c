// A dBase table file: its header, field descriptors and fixed-width records,
// read and updated in place.
//
// Records are numbered from 1, deleted ones included. Reads are served from a
// cache of record chunks loaded on first use; writes go through to the file
// at once (write-through) and keep the cache in step. The header's record
// count and last-update date are kept right after every write; an append
// writes the record before the count, so that a crash between the two leaves
// a valid, shorter table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/dbase/Codepage.h"
#include "database/dbase/DbfFormat.h"
#include "database/dbase/FieldCodec.h"
#include "database/dbase/File.h"

namespace dbase {

// A field of a table to create. Names are upper case, at most 10 characters.
struct FieldSpec {
    std::string name;
    char type = 'C';
    uint8_t length = 0;
    uint8_t decimals = 0;
};

class DbfTable {
  public:
    // Opens an existing table. Throws Error naming the file when it cannot be
    // opened or its header, descriptors or size are not those of a dBase
    // III, IV or level-7 table. Nothing is ever written during an open.
    static std::unique_ptr<DbfTable> open(Env& env, const std::string& path, Access access);

    // Creates a new, empty dBase IV table (version 0x03, or 0x8B when a field
    // is a memo) with the given language byte, and opens it read-write. Fails
    // when the file exists or a field spec is not sound.
    static std::unique_ptr<DbfTable> create(Env& env, const std::string& path,
                                            const std::vector<FieldSpec>& fields,
                                            uint8_t languageId = 0x57);

    ~DbfTable();

    const std::string& path() const;
    uint8_t version() const { return version_; }
    bool level7() const { return level7_; }
    bool hasMemoFile() const { return (version_ & 0x80) != 0; }
    // 0x83: dBase III memo file; 0x8B/0x8C: dBase IV style.
    bool dBase3Memo() const { return version_ == 0x83; }
    bool productionIndexFlag() const { return mdxFlag_; }
    uint8_t languageId() const { return languageId_; }
    Codepage codepage() const { return codepage_; }
    Date lastUpdate() const { return lastUpdate_; }
    uint32_t recordCount() const { return recordCount_; }
    uint16_t headerLength() const { return headerLength_; }
    uint16_t recordLength() const { return recordLength_; }
    bool writable() const;

    const std::vector<FieldDesc>& fields() const { return fields_; }
    // Index of the field, names compared without regard to case; -1 if none.
    int fieldIndex(std::string_view name) const;

    // The stored bytes of record recno (1..recordCount): flag, then fields.
    // The pointer stays valid while the table is open; its bytes change when
    // the record is written.
    const uint8_t* record(uint32_t recno) const;
    bool isDeleted(uint32_t recno) const { return record(recno)[0] == dbf::kDeleted; }
    // Decodes one field. Throws Error (Corrupt) naming the file, the record
    // and the field when the stored bytes are not a value of the field's type.
    FieldValue get(uint32_t recno, int field) const;
    FieldValue decode(const uint8_t* rec, int field) const;

    // A live record with every field empty.
    std::vector<uint8_t> blankRecord() const;
    // Encodes v into field of rec (a buffer of recordLength bytes). Throws
    // Error (Invalid) with a French message when the value does not fit.
    void encode(std::vector<uint8_t>& rec, int field, const FieldValue& v) const;

    // Overwrites record recno with rec (recordLength bytes).
    void writeRecord(uint32_t recno, const uint8_t* rec);
    // Appends one record; returns its number.
    uint32_t appendRecord(const uint8_t* rec);
    // Appends n records stored one after the other in recs, in one write.
    void appendRecords(const uint8_t* recs, uint32_t n);
    void setDeleted(uint32_t recno, bool deleted);
    // Removes every record (the file keeps its header).
    void zap();
    void setProductionIndexFlag(bool on);
    void sync();

    // Reads the records [first, first + n) straight from the file into dst,
    // bypassing the cache: for one-pass scans of large tables.
    void readRecords(uint32_t first, uint32_t n, uint8_t* dst) const;

  private:
    DbfTable() = default;
    void parse(uint64_t fileSize);
    void checkRecno(uint32_t recno) const;
    void requireWritable() const;
    // Writes the header's date (today) and record count, then takes count as
    // the table's record count.
    void writeCountAndDate(uint32_t count);
    // Throws Error (Invalid) unless each of the n records starts with the
    // live or the deleted flag.
    void checkFlags(const uint8_t* recs, uint32_t n) const;
    uint8_t* chunk(uint32_t index) const;
    void updateCache(uint32_t recno, const uint8_t* rec, size_t n);

    std::unique_ptr<File> file_;
    uint8_t version_ = 0;
    bool level7_ = false;
    bool mdxFlag_ = false;
    uint8_t languageId_ = 0;
    Codepage codepage_ = Codepage::Cp1252;
    Date lastUpdate_;
    uint32_t recordCount_ = 0;
    uint16_t headerLength_ = 0;
    uint16_t recordLength_ = 0;
    std::vector<FieldDesc> fields_;

    uint32_t recordsPerChunk_ = 1;
    mutable std::vector<std::unique_ptr<uint8_t[]>> chunks_;
};

}  // namespace dbase
