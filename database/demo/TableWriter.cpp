/*
 * Implements TableWriter: each record is built in rec_, copied into buffer_, and appended to the
 * table file a batch at a time. Memo texts go into an in-memory image of the memo file, which
 * finish() writes back over the file.
 */
#include "database/demo/TableWriter.h"

#include <algorithm>
#include <charconv>

#include "database/dbase/Error.h"

namespace corvanel::demo {

TableWriter::TableWriter(dbase::Env& env, const std::string& dataDir, const TableSchema& t)
    : env_(env) {
    dbf_ =
        dbase::DbfTable::open(env, dbase::joinPath(dataDir, t.fileName), dbase::Access::ReadWrite);
    len_ = dbf_->recordLength();
    blank_ = dbf_->blankRecord();
    rec_ = blank_;
    // With 4 MiB batches and 256-byte records a batch holds 16384 records; max keeps at least one
    // when a record is larger than the batch.
    batch_ = std::max<size_t>(1, kBatchBytes / len_);
    buffer_.resize(batch_ * len_);
    if (t.hasMemo()) {
        memoPath_ = dbase::joinPath(dataDir, t.memoFileName());
        // The memo file is read whole into memEnv_, so writes during filling touch only memory.
        auto f = env.open(memoPath_, dbase::Access::ReadOnly);
        auto& image = memEnv_.bytes(kMemoImage);
        image.resize(f->size());
        f->read(0, image.data(), image.size());
        memo_ = dbase::MemoFile::open(memEnv_, kMemoImage, dbase::Access::ReadWrite,
                                      dbase::MemoFile::Style::DBase4);
    }
}

int TableWriter::field(const cat::Field& f) const {
    int i = dbf_->fieldIndex(f.name);
    if (i < 0)
        throw dbase::Error::invalid("Champ " + std::string(f.name) + " absent de " + dbf_->path());
    return i;
}

void TableWriter::setMemo(const cat::Field& f, const std::string& utf8) {
    if (utf8.empty()) return set(f, dbase::FieldValue(dbase::Null{}));
    auto stored = dbase::encodeText(utf8, dbf_->codepage());
    if (!stored) throw dbase::Error::invalid("Texte impossible à enregistrer : " + utf8);
    set(f, dbase::FieldValue(dbase::MemoBlock{memo_->write(*stored)}));
}

uint32_t TableWriter::finish() {
    flush();
    if (memo_) {
        memo_.reset();
        const auto& image = memEnv_.bytes(kMemoImage);
        auto f = env_.open(memoPath_, dbase::Access::ReadWrite);
        f->write(0, image.data(), image.size());
    }
    return dbf_->recordCount();
}

void TableWriter::flush() {
    // With nothing pending, no append call is made.
    if (pending_ == 0) return;
    dbf_->appendRecords(buffer_.data(), static_cast<uint32_t>(pending_));
    pending_ = 0;
}

void putWhole(uint8_t* rec, const dbase::FieldDesc& f, int64_t v) {
    char buf[48];
    auto res = std::to_chars(buf, buf + 24, v);
    char* p = res.ptr;
    if (f.decimals > 0) {
        *p++ = '.';
        for (int i = 0; i < f.decimals; ++i) *p++ = '0';
    }
    size_t n = static_cast<size_t>(p - buf);
    if (n > f.length) throw dbase::Error::invalid("Champ " + f.name + " : nombre trop grand");
    // Right-aligned with leading spaces: 1234 into a 10-wide field with one decimal becomes four
    // spaces then "1234.0".
    std::memset(rec + f.offset, ' ', f.length - n);
    std::memcpy(rec + f.offset + (f.length - n), buf, n);
}

}  // namespace corvanel::demo
