/*
 * Reads a whole table into memory for tests: its header facts, its field list and, for each
 * record, the decoded values with memo references replaced by their text, the deletion flag and
 * the raw record bytes. The small helpers look up a column by exact name or unwrap a value of one
 * kind, throwing std::runtime_error on a miss or on another kind.
 */
#include "tests/tools/TableReader.h"

#include <stdexcept>

#include "database/dbase/Codepage.h"
#include "database/dbase/MemoFile.h"

namespace corvanel::testing {

int TableRows::field(const std::string& name) const {
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == name) return static_cast<int>(i);
    throw std::runtime_error("no field " + name);
}

// The memo file is opened only when the table header says there is one, in the dBase III or IV
// style the header gives, so tables without memos need no memo file.
TableRows readTable(dbase::Env& env, const std::string& dataDir, const TableSchema& t) {
    TableRows out;
    auto dbf =
        dbase::DbfTable::open(env, dbase::joinPath(dataDir, t.fileName), dbase::Access::ReadOnly);
    std::unique_ptr<dbase::MemoFile> memo;
    if (dbf->hasMemoFile())
        memo = dbase::MemoFile::open(
            env, dbase::joinPath(dataDir, t.memoFileName()), dbase::Access::ReadOnly,
            dbf->dBase3Memo() ? dbase::MemoFile::Style::DBase3 : dbase::MemoFile::Style::DBase4);
    out.fields = dbf->fields();
    out.version = dbf->version();
    out.languageId = dbf->languageId();
    out.indexFlag = dbf->productionIndexFlag();
    // Records are numbered from 1; deleted ones are kept, so rows, deleted and raw stay aligned
    // index by index.
    for (uint32_t r = 1; r <= dbf->recordCount(); ++r) {
        std::vector<dbase::FieldValue> row;
        for (int f = 0; f < static_cast<int>(out.fields.size()); ++f) {
            dbase::FieldValue v = dbf->get(r, f);
            // A memo field yields a block number; the block is read and decoded with the table's
            // own code page, so memo columns come back as text like string columns.
            if (const auto* m = std::get_if<dbase::MemoBlock>(&v))
                v = dbase::decodeText(memo->read(m->block), dbf->codepage());
            row.push_back(std::move(v));
        }
        out.rows.push_back(std::move(row));
        out.deleted.push_back(dbf->isDeleted(r));
        const uint8_t* rec = dbf->record(r);
        out.raw.emplace_back(rec, rec + dbf->recordLength());
    }
    return out;
}

double number(const dbase::FieldValue& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    throw std::runtime_error("not a number");
}

const std::string& text(const dbase::FieldValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    throw std::runtime_error("not a text");
}

dbase::Date date(const dbase::FieldValue& v) {
    if (const auto* d = std::get_if<dbase::Date>(&v)) return *d;
    throw std::runtime_error("not a date");
}

}  // namespace corvanel::testing
