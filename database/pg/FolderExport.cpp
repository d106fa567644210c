/*
 * Moves a dBase data folder onto the server. FolderTable opens one catalogue table's file and memo
 * file, and turns the table's live records into COPY text rows. exportFolder drives the move in a
 * single transaction. Every file is opened first, then a lock is taken and existing tables are
 * refused or dropped. Each table is then created and filled through Connection::copyIn. Only once
 * all tables hold their rows are indexes, identity sequences, statistics and foreign keys added.
 * Each foreign key is checked for orphans first: they go into the summary and make the constraint
 * NOT VALID.
 */
#include "database/pg/FolderExport.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "database/catalogue/DataSet.h"
#include "database/catalogue/Schema.h"
#include "database/dbase/Codepage.h"
#include "database/dbase/DbfTable.h"
#include "database/dbase/Error.h"
#include "database/dbase/FieldCodec.h"
#include "database/dbase/MemoFile.h"
#include "database/pg/ServerSchema.h"

namespace pg {

namespace {

std::string q(const std::string& name) {
    return Connection::quoteIdentifier(name);
}

std::string joinNames(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The columns of a table as COPY lists them: rowid first where the table
// has no identifier, then the fields.
std::string columnList(const TableSchema& t, bool withRowId) {
    // The rowid column leads only when the table has no identifier. This matches
    // FolderTable::copy, which writes a counter before the fields under the same condition.
    std::string cols = withRowId && t.identifier.empty() ? q(kRowIdColumn) : "";
    for (const FieldSchema& f : t.fields)
        cols += (cols.empty() ? "" : ", ") + q(columnName(f.storage.name));
    return cols;
}

// The catalogue's tables found in the database, by server name.
std::vector<std::string> existingTables(Connection& c) {
    std::vector<std::string> found;
    for (const TableSchema& t : corvanel::schema()) {
        // The name is passed quoted because to_regclass parses its text as a name and folds
        // unquoted letters to lower case. It gives NULL for a missing table, so the value reads
        // "t" only when the table exists.
        Result r = c.exec("SELECT to_regclass($1) IS NOT NULL", {q(tableName(t))});
        if (r.value(0, 0) == "t") found.push_back(tableName(t));
    }
    return found;
}

void appendWhole(std::string& out, int64_t v) {
    // 24 bytes hold any int64 in decimal, sign included (at most 20 characters), so the conversion
    // cannot run short.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

void appendDate(std::string& out, const dbase::Date& d) {
    char buf[16];
    // Year, month and day are zero-padded: month 5 is written 05.
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    out.append(buf, size_t(n));
}

// One table of the folder, read record by record into COPY's text format.
class FolderTable {
  public:
    // The file is looked up without regard to case, and a missing one throws at once. fields_ and
    // columns_ get one entry per catalogue field, in catalogue order.
    FolderTable(dbase::Env& env, const std::string& dataDir, const TableSchema& t) : t_(t) {
        const std::string name = env.findNoCase(dataDir, t.fileName);
        if (name.empty())
            throw dbase::Error::invalid("table " + t.fileName + " introuvable dans " + dataDir);
        dbf_ = dbase::DbfTable::open(env, dbase::joinPath(dataDir, name), dbase::Access::ReadOnly);
        for (const FieldSchema& f : t.fields) {
            fields_.push_back(dbf_->fieldIndex(f.storage.name));
            columns_.push_back(columnOf(f));
        }
        // The memo file is searched for as the table file's stem plus .DBT. When it is missing,
        // memo_ stays empty, and only a record that actually holds a memo block is refused.
        if (t.hasMemo() && dbf_->hasMemoFile()) {
            const std::string stem = name.substr(0, name.find_last_of('.'));
            const std::string memoName = env.findNoCase(dataDir, stem + ".DBT");
            if (!memoName.empty())
                memo_ = dbase::MemoFile::open(env, dbase::joinPath(dataDir, memoName),
                                              dbase::Access::ReadOnly,
                                              dbf_->dBase3Memo() ? dbase::MemoFile::Style::DBase3
                                                                 : dbase::MemoFile::Style::DBase4);
        }
    }

    // Sends every live record to sink; returns how many.
    uint64_t copy(const std::function<void(std::string_view)>& sink) {
        std::string buf;
        buf.reserve(kFlush + 4096);
        uint64_t live = 0;
        dbf_->scanRecords([&](uint32_t recno, const uint8_t* rec) {
            // A record whose first byte is '*' is deleted and skipped. The rowid counts live
            // records only, so the third live record gets 3 whatever deleted records come before
            // it.
            if (rec[0] == '*') return;
            ++live;
            if (t_.identifier.empty()) {
                appendWhole(buf, int64_t(live));
                buf += '\t';
            }
            for (size_t k = 0; k < fields_.size(); ++k) {
                if (k) buf += '\t';
                appendValue(buf, recno, rec, k);
            }
            buf += '\n';
            // Rows are sent in chunks of about 1 MiB. The extra 4096 bytes reserved leave room for
            // the row that crosses the limit.
            if (buf.size() >= kFlush) {
                sink(buf);
                buf.clear();
            }
        });
        if (!buf.empty()) sink(buf);
        return live;
    }

  private:
    static constexpr size_t kFlush = 1 << 20;

    [[noreturn]] void refuse(uint32_t recno, size_t k, const std::string& why) const {
        throw dbase::Error::invalid(t_.fileName + ", enregistrement " + std::to_string(recno) +
                                    ", champ " + t_.fields[k].storage.name + " : " + why);
    }

    void appendValue(std::string& out, uint32_t recno, const uint8_t* rec, size_t k) const {
        const int field = fields_[k];
        // A catalogue field missing from the file is sent as NULL.
        if (field < 0) {
            out += "\\N";
            return;
        }
        const Column& col = columns_[k];
        const dbase::FieldDesc& d = dbf_->fields()[size_t(field)];
        // Whole columns read from numeric fields take a direct path. A result of 0 from
        // readWholeNumber is sent as NULL, and 1 sends the integer read. Any other result falls
        // through to the general decoding below.
        if (col.whole() && (d.type == 'N' || d.type == 'F')) {
            int64_t v = 0;
            const int r = dbase::readWholeNumber(rec + d.offset, d.length, v);
            if (r == 0) {
                out += "\\N";
                return;
            }
            if (r == 1) {
                appendWhole(out, v);
                return;
            }
        }
        const dbase::FieldValue v = dbf_->decodeStored(recno, rec, field);
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, dbase::Null>) {
                    out += "\\N";
                } else if constexpr (std::is_same_v<T, std::string>) {
                    appendCopyText(out, x);
                } else if constexpr (std::is_same_v<T, double>) {
                    if (col.whole()) {
                        // The bound keeps the cast within int64, whose largest value is about
                        // 9.22e18. So 42.0 is sent as 42, while 3.5 is refused.
                        if (x != std::floor(x) || std::fabs(x) >= 9.2e18)
                            refuse(recno, k, "nombre non entier pour une colonne entière");
                        appendWhole(out, int64_t(x));
                    } else {
                        char buf[dbase::kNumberTextSize];
                        // Numeric columns keep their own scale; every other decimal column is
                        // written with 15 decimals.
                        const int decimals = col.type == ColumnType::Numeric ? col.decimals : 15;
                        const size_t n = dbase::writeNumber(x, decimals, buf);
                        if (n == 0) refuse(recno, k, "nombre hors limites");
                        out.append(buf, n);
                    }
                } else if constexpr (std::is_same_v<T, int64_t>) {
                    appendWhole(out, x);
                } else if constexpr (std::is_same_v<T, dbase::Date>) {
                    appendDate(out, x);
                } else if constexpr (std::is_same_v<T, bool>) {
                    out += x ? 't' : 'f';
                } else if constexpr (std::is_same_v<T, dbase::MemoBlock>) {
                    if (!memo_) refuse(recno, k, "fichier mémo introuvable");
                    const std::string text =
                        dbase::decodeText(memo_->read(x.block), dbf_->codepage());
                    // An empty memo text is stored as NULL, not as an empty string.
                    if (text.empty())
                        out += "\\N";
                    else
                        appendCopyText(out, text);
                } else {
                    refuse(recno, k, "type de valeur non pris en charge");
                }
            },
            v);
    }

    // Held by reference: the catalogue entry must outlive the object.
    const TableSchema& t_;
    std::unique_ptr<dbase::DbfTable> dbf_;
    std::unique_ptr<dbase::MemoFile> memo_;
    std::vector<int> fields_;  // file field per catalogue field; -1: absent
    std::vector<Column> columns_;
};

}  // namespace

// The message lists the names found, joined with commas.
TablesExist::TablesExist(std::vector<std::string> names)
    : Error("les tables existent déjà dans la base : " + joinNames(names)),
      names_(std::move(names)) {}

MoveSummary exportFolder(dbase::Env& env, const std::string& dataDir, Connection& c, bool replace) {
    const auto& tables = corvanel::schema();
    // Every file opens before the server is asked anything.
    std::vector<std::unique_ptr<FolderTable>> files;
    for (const TableSchema& t : tables)
        files.push_back(std::make_unique<FolderTable>(env, dataDir, t));

    MoveSummary summary;
    Transaction tx(c);
    // Two exports at once would both find the tables missing.
    c.exec("SELECT pg_advisory_xact_lock(hashtext('corvanel export'))");
    // The lock lasts until commit or rollback. A second export therefore waits above, then finds
    // the first one's tables here.
    const std::vector<std::string> existing = existingTables(c);
    if (!existing.empty()) {
        // Without replace, the error lists every table found. With it, all of them are dropped in
        // one statement.
        if (!replace) throw TablesExist(existing);
        std::string drop;
        for (const std::string& name : existing) drop += (drop.empty() ? "" : ", ") + q(name);
        c.exec("DROP TABLE " + drop);
    }

    for (size_t i = 0; i < tables.size(); ++i) {
        const TableSchema& t = tables[i];
        // COPY FREEZE is accepted only for a table created or truncated in the current
        // transaction, so each table is created right before its copy.
        c.exec(createTableSql(t));
        uint64_t rows = 0;
        // The table is new in this transaction: its rows go in frozen, so
        // that the first reader does not have to mark each one as committed
        // (and rewrite every page) as it meets it.
        c.copyIn("COPY " + q(tableName(t)) + " (" + columnList(t, true) + ") FROM STDIN (FREEZE)",
                 [&](const auto& sink) { rows = files[i]->copy(sink); });
        summary.rows.emplace_back(tableName(t), rows);
    }
    for (const TableSchema& t : tables) {
        for (const std::string& sql : createIndexSql(t)) c.exec(sql);
        {
            // The identity column's sequence starts after the largest value.
            const std::string seq = sequenceName(t);
            const std::string id = q(keyColumn(t));
            // The sequence is smallint when the table has an identifier and its first catalogue
            // field maps to SmallInt. OWNED BY ties the sequence to the column, so it goes when
            // the table is dropped.
            const bool small =
                !t.identifier.empty() && columnOf(t.fields.front()).type == ColumnType::SmallInt;
            c.exec("CREATE SEQUENCE " + q(seq) + (small ? " AS smallint" : "") + " OWNED BY " +
                   q(tableName(t)) + "." + id);
            // With is_called false, the next nextval returns exactly the value set: a largest key
            // of 41 gives 42, and an empty table gives 1.
            c.exec("SELECT setval($1::regclass, COALESCE(max(" + id + "), 0) + 1, false) FROM " +
                       q(tableName(t)),
                   {q(seq)});
            // The sequence name sits in a dollar-quoted literal, so the double quotes of the
            // quoted identifier need no escaping.
            c.exec("ALTER TABLE " + q(tableName(t)) + " ALTER COLUMN " + id +
                   " SET DEFAULT nextval(" + "$$" + q(seq) + "$$::regclass)");
        }
        // ANALYZE gives the planner statistics for the freshly loaded table.
        c.exec("ANALYZE " + q(tableName(t)));
    }
    // Foreign keys come only after every table is filled, since each one checks rows of two
    // tables.
    for (const ForeignKey& fk : foreignKeys()) {
        const std::string from = q(tableName(*fk.from)), to = q(tableName(*fk.to));
        const std::string col = q(fk.column), id = q(columnName(fk.to->identifier));
        const std::string key = keyColumn(*fk.from);
        // Lists, in key order, each referring row whose non-NULL reference matches no row of the
        // referred table. Both values are read as text for the summary.
        Result r = c.exec("SELECT r." + q(key) + "::text, r." + col + "::text FROM " + from +
                          " r WHERE r." + col + " IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " + to +
                          " t WHERE t." + id + " = r." + col + ") ORDER BY r." + q(key));
        for (int k = 0; k < r.rows(); ++k)
            summary.orphans.push_back({tableName(*fk.from), key + " " + std::string(r.value(k, 0)),
                                       fk.column, std::string(r.value(k, 1)), tableName(*fk.to)});
        // With any orphan the constraint is added NOT VALID: existing rows are not checked, later
        // writes are.
        c.exec("ALTER TABLE " + from + " ADD CONSTRAINT " + q(fk.name) + " FOREIGN KEY (" + col +
               ") REFERENCES " + to + " (" + id + ") ON DELETE RESTRICT" +
               (r.rows() > 0 ? " NOT VALID" : ""));
    }
    // Other users of the database hear of every stored change.
    for (const std::string& sql : changeNoticeSql()) c.exec(sql);
    // Only this commit makes the tables, rows, sequences and constraints visible, all together.
    tx.commit();
    return summary;
}

}  // namespace pg
