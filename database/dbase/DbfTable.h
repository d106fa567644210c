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

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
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
    // Opens an existing table. Throws Error naming the file and what is wrong
    // when it cannot be opened (Io), is a FoxPro, SQL or encrypted table
    // (Unsupported), or its header, descriptors or size are not those of a
    // dBase III, IV or level-7 table (Corrupt): version byte, header length
    // within the file, descriptors of known types and sound widths (level-7
    // types only in level-7 tables) ended by 0x0D, record length equal to 1 +
    // the widths, the announced records all present. Bytes past the last
    // record, the end marker included, are optional. Nothing is ever written
    // during an open. Field values are checked only when read (get).
    static std::unique_ptr<DbfTable> open(Env& env, const std::string& path, Access access);

    // Creates a new, empty dBase IV table (version 0x03, or 0x8B when a field
    // is a memo) with the given language byte, and opens it read-write.
    // Throws Error (Invalid) before creating anything when a field definition is not
    // sound (name of 1-10 upper-case letters, digits or '_' starting with a
    // letter, no name twice, types C N F D L M only, M of width 10), Error
    // (Io) when the file exists. A failing write removes the new file.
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

    // The stored bytes of record recno (1..recordCount; Error (Invalid)
    // otherwise): flag, then fields. The pointer stays valid until zap() or
    // the table is closed; its bytes change when the record is written.
    // A flag other than '*' reads as live.
    const uint8_t* record(uint32_t recno) const;
    bool isDeleted(uint32_t recno) const { return record(recno)[0] == dbf::kDeleted; }
    // Decodes one field. Throws Error (Corrupt) naming the file, the record
    // and the field when the stored bytes are not a value of the field's type.
    FieldValue get(uint32_t recno, int field) const;
    // Decodes one field of a record buffer; throws Error (Invalid) naming the
    // field when the bytes are not a value of its type.
    FieldValue decode(const uint8_t* rec, int field) const;
    // Decodes one field of rec, the bytes of record recno (as scanRecords
    // gives them); throws as get().
    FieldValue decodeStored(uint32_t recno, const uint8_t* rec, int field) const;
    // A numeric (N or F) field of rec read straight from its bytes: 1 with a
    // whole number in `out`, 0 when empty, -1 for a fraction or a field of
    // another type (those are decoded the general way).
    int wholeNumber(const uint8_t* rec, int field, int64_t& out) const;
    // A date (D) field of rec read straight from its bytes: 1 with the day in
    // `out`, 0 when empty, -1 for bytes that are not a calendar day or a
    // field of another type (decoded the general way, which names the fault).
    int storedDate(const uint8_t* rec, int field, Date& out) const;

    // A live record with every field empty.
    std::vector<uint8_t> blankRecord() const;
    // Encodes v into field of rec (a buffer of recordLength bytes), in the
    // table's code page. Throws Error (Invalid) with a French message, rec
    // unchanged, when the value does not fit (see encodeField).
    void encode(std::vector<uint8_t>& rec, int field, const FieldValue& v) const;

    // Writes. Each requires a table opened read-write and throws Error
    // (Invalid) otherwise, or on a record number out of 1..recordCount, or a
    // record whose first byte is neither ' ' (live) nor '*' (deleted); then
    // nothing is written. Each sets the header's last-update date to today.
    // A failing system call throws Error (Io); what was written before it
    // stays written, and the table object stays in step with the file's
    // header (its record count is the one the file says).

    // Overwrites record recno with rec (recordLength bytes).
    void writeRecord(uint32_t recno, const uint8_t* rec);
    // Appends one record; returns its number (the new recordCount()).
    uint32_t appendRecord(const uint8_t* rec);
    // Appends n records stored one after the other in recs: the records and
    // the end marker in one write, then the header's count. A failure before
    // the count is written leaves the table as it was (the records lie unused
    // past its end and the next append overwrites them).
    void appendRecords(const uint8_t* recs, uint32_t n);
    // Sets or clears the deletion flag of record recno; the record stays.
    void setDeleted(uint32_t recno, bool deleted);
    // Removes every record: the count goes to 0, then the file is cut after
    // its header and end marker.
    void zap();
    // Sets header byte 28 (a production index exists). The date is kept.
    void setProductionIndexFlag(bool on);
    // Flushes the file's data to the disk.
    void sync();

    // Reads the records [first, first + n) straight from the file into dst
    // (n * recordLength bytes), bypassing the cache: for one-pass scans of
    // large tables. Both ends must be record numbers (Error (Invalid)).
    void readRecords(uint32_t first, uint32_t n, uint8_t* dst) const;

    // Calls fn(recno, rec) for every record in file order, deleted ones
    // included (rec[0] is the flag), reading the file kScanBytes at a time
    // into one buffer, bypassing the cache: a one-pass scan of a large table
    // costs one buffer whatever its size. rec is valid during the call only.
    // When fn returns bool, false stops the scan. Errors of the reads reach
    // the caller (Error (Io)).
    static constexpr uint32_t kScanBytes = 128u << 10;
    template <class Fn>
    void scanRecords(Fn&& fn) const {
        const uint32_t count = recordCount_;
        if (count == 0) return;
        const uint32_t batch = std::min(count, std::max<uint32_t>(1, kScanBytes / recordLength_));
        std::vector<uint8_t> buf(size_t(batch) * recordLength_);
        for (uint32_t first = 1; first <= count; first += batch) {
            const uint32_t n = std::min(batch, count - first + 1);
            readRecords(first, n, buf.data());
            for (uint32_t k = 0; k < n; ++k) {
                const uint8_t* rec = buf.data() + size_t(k) * recordLength_;
                if constexpr (std::is_void_v<std::invoke_result_t<Fn&, uint32_t, const uint8_t*>>)
                    fn(first + k, rec);
                else if (!fn(first + k, rec))
                    return;
            }
        }
    }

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
