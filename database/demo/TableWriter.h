// Bulk writing of a table the demo fleet fills from nothing: records are
// appended in large batches straight into the table file, and memo texts are
// gathered in an image of the memo file kept in memory and written in one go
// at the end. The indexes are built afterwards, over the whole set.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "database/catalogue/Catalogue.h"
#include "database/catalogue/Schema.h"
#include "database/dbase/DbfTable.h"
#include "database/dbase/File.h"
#include "database/dbase/MemoFile.h"

namespace corvanel::demo {

class TableWriter {
  public:
    // Opens table t of dataDir for writing; its memo file, when it has one,
    // is read into memory. Throws dbase::Error as the table's open does.
    TableWriter(dbase::Env& env, const std::string& dataDir, const TableSchema& t);

    const dbase::DbfTable& dbf() const { return *dbf_; }
    const std::vector<uint8_t>& blank() const { return blank_; }

    // The index of field f; throws dbase::Error (Invalid) naming the table
    // when it has no such field.
    int field(const cat::Field& f) const;

    // Write one field of the record being built. An empty text stores an
    // empty field.
    void set(const cat::Field& f, const dbase::FieldValue& v) { dbf_->encode(rec_, field(f), v); }
    void set(const cat::Field& f, int64_t v) { set(f, dbase::FieldValue(static_cast<double>(v))); }
    void set(const cat::Field& f, const std::string& text) {
        set(f, text.empty() ? dbase::FieldValue(dbase::Null{}) : dbase::FieldValue(text));
    }
    void set(const cat::Field& f, const char* text) { set(f, std::string(text)); }
    // Stores utf8 in the memo file and its block in the field (an empty text
    // stores an empty field). Throws dbase::Error (Invalid) for a text the
    // table's character set cannot hold.
    void setMemo(const cat::Field& f, const std::string& utf8);

    // Stores the record built by set() and starts a blank one.
    void add() {
        std::memcpy(slot(), rec_.data(), len_);
        rec_ = blank_;
    }
    // Room for one more record, to be filled by the caller.
    uint8_t* slot() {
        if (pending_ == batch_) flush();
        return buffer_.data() + len_ * pending_++;
    }

    // Writes what is pending and the memo file; returns the row count.
    uint32_t finish();

  private:
    static constexpr size_t kBatchBytes = 4 << 20;
    static constexpr const char* kMemoImage = "memo.dbt";

    void flush();

    dbase::Env& env_;
    std::unique_ptr<dbase::DbfTable> dbf_;
    size_t len_ = 0;
    std::vector<uint8_t> blank_, rec_, buffer_;
    size_t batch_ = 0, pending_ = 0;
    dbase::MemEnv memEnv_;
    std::string memoPath_;
    std::unique_ptr<dbase::MemoFile> memo_;
};

// Writes a whole number into an N field the way the codec does ("%.*f"),
// without going through text formatting: the readings are millions. Throws
// dbase::Error (Invalid) when it does not fit the field.
void putWhole(uint8_t* rec, const dbase::FieldDesc& f, int64_t v);

}  // namespace corvanel::demo
