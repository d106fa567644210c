// The way back: the database's tables into a new data folder.
#include <cstring>
#include <memory>
#include <stdexcept>

#include "database/catalogue/DataSet.h"
#include "database/catalogue/Schema.h"
#include "database/dbase/Codepage.h"
#include "database/dbase/DbfTable.h"
#include "database/dbase/Error.h"
#include "database/dbase/FieldCodec.h"
#include "database/dbase/MemoFile.h"
#include "database/pg/FolderExport.h"
#include "database/pg/ServerSchema.h"

namespace pg {

namespace {

std::string q(const std::string& name) {
    return Connection::quoteIdentifier(name);
}

// A value of COPY's text output as the field codec takes it.
dbase::FieldValue readValue(const Column& col, const std::string& text, const std::string& where) {
    try {
        return valueFromText(col, text);
    } catch (const std::invalid_argument& e) {
        throw dbase::Error::invalid(where + " : " + e.what());
    }
}

}  // namespace

// The memo texts held before they are stored together (bytes).
constexpr size_t kMemoBatch = size_t(4) << 20;

MoveSummary importFolder(Connection& c, dbase::Env& env, const std::string& dataDir) {
    const auto& tables = corvanel::schema();
    MoveSummary summary;
    Transaction tx(c);
    // One snapshot for every table: the folder shows the database at one
    // instant, whatever others write meanwhile.
    c.exec("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY");
    // Every table is checked before the folder is created, so a missing table leaves nothing on
    // disk.
    std::vector<std::string> missing;
    for (const TableSchema& t : tables) {
        Result r = c.exec("SELECT to_regclass($1) IS NOT NULL", {q(tableName(t))});
        if (r.value(0, 0) != "t") missing.push_back(tableName(t));
    }
    if (!missing.empty()) {
        std::string names;
        for (const std::string& n : missing) names += (names.empty() ? "" : ", ") + n;
        throw Error("tables absentes de la base : " + names);
    }

    // Indexes are left out until every record is in; they are built once, at the end.
    corvanel::createTablesWithoutIndexes(env, dataDir);
    for (const TableSchema& t : tables) {
        auto dbf = dbase::DbfTable::open(env, dbase::joinPath(dataDir, t.fileName),
                                         dbase::Access::ReadWrite);
        std::unique_ptr<dbase::MemoFile> memo;
        // The memo file is always opened in dBase IV style.
        if (t.hasMemo())
            memo = dbase::MemoFile::open(env, dbase::joinPath(dataDir, t.memoFileName()),
                                         dbase::Access::ReadWrite, dbase::MemoFile::Style::DBase4);
        std::vector<Column> columns;
        std::vector<int> fields;
        std::string cols;
        for (const FieldSchema& f : t.fields) {
            columns.push_back(columnOf(f));
            fields.push_back(dbf->fieldIndex(f.storage.name));
            cols += (cols.empty() ? "" : ", ") + q(columns.back().name);
        }
        const std::vector<uint8_t> blank = dbf->blankRecord();
        const size_t len = blank.size();
        // Records are appended in batches of about 1 MiB. A 200-byte record gives 5242 per batch,
        // and a record larger than 1 MiB still gives 1.
        const uint32_t batch = std::max<uint32_t>(1, uint32_t((1u << 20) / len));
        std::vector<uint8_t> records;
        records.reserve(size_t(batch) * len);
        std::vector<uint8_t> rec = blank;
        uint64_t rows = 0;
        // Memo texts of the records waiting in `records`: stored together
        // when they are appended, each record's field then given its block.
        struct PendingMemo {
            size_t at;  // the field's first byte in `records`
            int field;
            std::string text;  // in the table's code page
        };
        std::vector<PendingMemo> memos;
        size_t memoBytes = 0;
        // A scratch record used only to encode a memo block. The block's field bytes are then
        // copied into the buffered record.
        std::vector<uint8_t> memoRec = blank;
        auto flush = [&]() {
            if (records.empty()) return;
            if (!memos.empty()) {
                std::vector<std::string_view> texts;
                for (const PendingMemo& m : memos) texts.push_back(m.text);
                // One block comes back per text, in the order given; the loop below relies on that
                // pairing.
                const std::vector<uint32_t> blocks = memo->writeMany(texts);
                for (size_t k = 0; k < memos.size(); ++k) {
                    if (blocks[k] == 0) continue;  // an empty text: the field stays empty
                    const dbase::FieldDesc& d = dbf->fields()[size_t(memos[k].field)];
                    dbf->encode(memoRec, memos[k].field, dbase::MemoBlock{blocks[k]});
                    std::memcpy(records.data() + memos[k].at, memoRec.data() + d.offset, d.length);
                }
                memos.clear();
                memoBytes = 0;
            }
            // All batched records go in at once. Pending memo fields were patched just before, so
            // every record is complete.
            dbf->appendRecords(records.data(), uint32_t(records.size() / len));
            records.clear();
        };
        // Fields whose bytes are the server's text as it stands: numbers
        // whose decimals are the field's (right-aligned, as the codec writes
        // them), days (YYYY-MM-DD without the dashes), logicals.
        enum class Direct { No, Number, Date, Logical };
        std::vector<Direct> direct;
        for (size_t k = 0; k < columns.size(); ++k) {
            const dbase::FieldDesc& d = dbf->fields()[size_t(fields[k])];
            const Column& col = columns[k];
            Direct how = Direct::No;
            // A number field qualifies when the server's text has exactly the field's decimals: a
            // whole column into a field with none, or a Numeric column of the same scale.
            if ((d.type == 'N' || d.type == 'F') &&
                ((col.whole() && d.decimals == 0) ||
                 (col.type == ColumnType::Numeric && col.decimals == d.decimals)))
                how = Direct::Number;
            else if (d.type == 'D' && col.type == ColumnType::Date)
                how = Direct::Date;
            else if (d.type == 'L' && col.type == ColumnType::Boolean)
                how = Direct::Logical;
            direct.push_back(how);
        }
        std::string scratch;
        auto store = [&](size_t k, std::string_view raw) {
            const dbase::FieldDesc& d = dbf->fields()[size_t(fields[k])];
            uint8_t* at = rec.data() + d.offset;
            switch (direct[k]) {
                case Direct::Number:
                    // The text is copied right-aligned: "123.45" in a field of 8 lands at byte 2,
                    // and the leading bytes keep the blank record's content.
                    if (raw.size() > d.length) break;  // the codec says why
                    std::memcpy(at + d.length - raw.size(), raw.data(), raw.size());
                    return;
                case Direct::Date:
                    // Only the exact YYYY-MM-DD shape is copied, dashes dropped, into the field's
                    // eight bytes YYYYMMDD. Anything else goes to the codec.
                    if (raw.size() != 10 || raw[4] != '-' || raw[7] != '-') break;
                    std::memcpy(at, raw.data(), 4);
                    std::memcpy(at + 4, raw.data() + 5, 2);
                    std::memcpy(at + 6, raw.data() + 8, 2);
                    return;
                case Direct::Logical:
                    if (raw != "t" && raw != "f") break;
                    *at = raw == "t" ? 'T' : 'F';
                    return;
                case Direct::No:
                    break;
            }
            // rows already holds the current row's number, counted from 1.
            const std::string where =
                tableName(t) + ", ligne " + std::to_string(rows) + ", colonne " + columns[k].name;
            // Text columns go to the memo file. The field's place is recorded as records.size()
            // plus the field's offset. That is where this record will sit, since it is appended
            // only after all its fields are stored.
            if (columns[k].type == ColumnType::Text) {
                auto stored = dbase::encodeText(raw, dbf->codepage());
                if (!stored)
                    throw dbase::Error::invalid(where + " : caractère impossible à enregistrer");
                // The field stays empty until the record's memos are stored.
                memoBytes += stored->size();
                memos.push_back({records.size() + dbf->fields()[size_t(fields[k])].offset,
                                 fields[k], std::move(*stored)});
                return;
            }
            // Every other column has its text parsed and encoded, and any error gains the row's
            // place.
            const dbase::FieldValue v = readValue(columns[k], std::string(raw), where);
            try {
                dbf->encode(rec, fields[k], v);
            } catch (const dbase::Error& e) {
                throw dbase::Error::invalid(where + " : " + e.what());
            }
        };
        // The binary form: the server writes no text of its values, the
        // text of each is made here as the server would write it.
        c.copyOutBinary(
            "COPY (SELECT " + cols + " FROM " + q(tableName(t)) + " ORDER BY " + q(keyColumn(t)) +
                ") TO STDOUT (FORMAT binary)",
            [&](const Connection::BinaryFields& values) {
                // Counted before any check, so messages number rows from 1.
                ++rows;
                if (values.size() != columns.size())
                    throw Error(tableName(t) + " : ligne " + std::to_string(rows) + " mal formée");
                // Each row starts from the blank record, so NULL fields keep the blank content.
                std::memcpy(rec.data(), blank.data(), len);
                for (size_t k = 0; k < columns.size(); ++k) {
                    if (!values[k]) continue;  // NULL: the field stays empty
                    std::string_view raw = *values[k];
                    // Text and varchar values arrive as their own bytes. Other types are rendered
                    // into scratch, reused from field to field, and raw points into it until the
                    // next field.
                    if (columns[k].type != ColumnType::Text &&
                        columns[k].type != ColumnType::Varchar) {
                        try {
                            textOfBinary(columns[k], raw, scratch);
                        } catch (const std::invalid_argument& e) {
                            throw dbase::Error::invalid(tableName(t) + ", ligne " +
                                                        std::to_string(rows) + ", colonne " +
                                                        columns[k].name + " : " + e.what());
                        }
                        raw = scratch;
                    }
                    store(k, raw);
                }
                records.insert(records.end(), rec.begin(), rec.end());
                // Either limit triggers a flush: a full batch of records, or 4 MiB of memo text.
                if (records.size() >= size_t(batch) * len || memoBytes >= kMemoBatch) flush();
            });
        // Stores the records of the last, partial batch.
        flush();
        summary.rows.emplace_back(tableName(t), rows);
    }
    // The read-only transaction ends before the indexes are built, which needs only the files.
    tx.commit();
    corvanel::buildIndexes(env, dataDir);
    return summary;
}

}  // namespace pg
