// The work of check and reindex on one table (see TableIndexes.h).
#include "tools/corvanel-data/TableIndexes.h"

#include <strings.h>

#include "database/dbase/DbfTable.h"
#include "database/dbase/Error.h"
#include "database/dbase/KeyExpr.h"
#include "database/dbase/MdxCheck.h"
#include "database/dbase/MdxFile.h"
#include "database/dbase/MemoFile.h"
#include "database/dbase/Table.h"

namespace corvanel::tool {

namespace {

// Reads every memo a record of the table points at; "" when all read back,
// else the first fault (the memo file's name and what is wrong).
std::string checkMemos(dbase::Env& env, const std::string& dir, const std::string& file,
                       const dbase::DbfTable& dbf) {
    std::vector<int> memoFields;
    // The memo fields' positions are gathered once, so the record loop below only looks at those
    // fields.
    for (size_t i = 0; i < dbf.fields().size(); ++i)
        if (dbf.fields()[i].isMemo()) memoFields.push_back(int(i));
    // A table with no memo field and no memo-file mark has nothing to read, so no .DBT is looked
    // for.
    if (memoFields.empty() && !dbf.hasMemoFile()) return "";
    // The stem drops the last extension, so "BUS.DBF" gives "BUS". A name with no dot is kept
    // whole.
    const std::string stem = file.substr(0, file.find_last_of('.'));
    const std::string name = env.findNoCase(dir, stem + ".DBT");
    if (name.empty()) {
        // A missing .DBT is a fault only when some field could point into it. A table that only
        // carries the header mark passes.
        if (memoFields.empty()) return "";
        return "fichier mémo " + stem + ".DBT introuvable";
    }
    // The memo file is read in the layout the table header announces: dBase III or dBase IV.
    auto memo = dbase::MemoFile::open(
        env, dbase::joinPath(dir, name), dbase::Access::ReadOnly,
        dbf.dBase3Memo() ? dbase::MemoFile::Style::DBase3 : dbase::MemoFile::Style::DBase4);
    // Records are numbered from 1 to recordCount inclusive. The first memo that cannot be read
    // ends the scan, so at most one fault is reported.
    for (uint32_t r = 1; r <= dbf.recordCount(); ++r) {
        for (int f : memoFields) {
            dbase::FieldValue v = dbf.get(r, f);
            const auto* b = std::get_if<dbase::MemoBlock>(&v);
            // Values that do not refer to a memo block are skipped.
            if (!b) continue;
            try {
                memo->read(b->block);
            } catch (const dbase::Error& e) {
                return "enregistrement " + std::to_string(r) + ", champ " +
                       dbf.fields()[size_t(f)].name + " : " + e.what();
            }
        }
    }
    return "";
}

}  // namespace

std::string checkTable(dbase::Env& env, const std::string& dir, const TableFile& table,
                       std::string& summary) {
    const std::string& file = table.name;
    const TableSchema* schema = table.schema;
    const std::string path = dbase::joinPath(dir, file);
    try {
        auto dbf = dbase::DbfTable::open(env, path, dbase::Access::ReadOnly);
        // Memos are checked first, so a memo fault is reported even when the index is also faulty.
        const std::string memoFault = checkMemos(env, dir, file, *dbf);
        if (!memoFault.empty()) return memoFault;
        const std::string mdxName = productionIndexOf(env, dir, file);
        // The header says there is no production index. A catalogue table must have one, and a
        // stray .MDX beside an unflagged table is also a fault. Only a table with neither passes,
        // with its record count as summary.
        if (!dbf->productionIndexFlag()) {
            if (schema)
                return "pas d'index de production (l'index " + schema->tag.name + " manque)";
            if (!mdxName.empty())
                return "index " + mdxName + " présent mais non déclaré par la table";
            summary = std::to_string(dbf->recordCount()) + " enregistrements, sans index";
            return "";
        }
        if (mdxName.empty())
            return "index de production " + file.substr(0, file.find_last_of('.')) +
                   ".MDX introuvable";
        auto mdx =
            dbase::MdxFile::open(env, dbase::joinPath(dir, mdxName), dbase::Access::ReadOnly);
        if (schema && mdx->findTag(schema->tag.name) < 0)
            return "l'index " + schema->tag.name + " manque dans " + mdxName;
        dbase::IndexCheck c = dbase::checkProductionIndex(*dbf, *mdx, 3);
        // Only the first problem is shown, with a note when there were more.
        if (!c.problems.empty()) {
            std::string s = mdxName + " : " + c.problems.front();
            if (c.problems.size() > 1) s += " (et d'autres défauts)";
            return s;
        }
        std::string tags;
        // The tag names are joined with ", ", for example "A, B".
        for (const auto& t : mdx->tags()) tags += (tags.empty() ? "" : ", ") + t.name;
        summary = std::to_string(dbf->recordCount()) + " enregistrements, index " + tags;
        return "";
    } catch (const dbase::Error& e) {
        return e.what();
    }
}

std::string reindexTable(dbase::Env& env, const std::string& dir, const TableFile& table,
                         std::string& done) {
    const std::string path = dbase::joinPath(dir, table.name);
    const TableSchema* sch = table.schema;
    try {
        // The table is opened only to learn its fields, codepage and record count, and it is
        // closed before the rebuild.
        auto dbf = dbase::DbfTable::open(env, path, dbase::Access::ReadOnly);
        std::vector<dbase::TagDef> tags;
        const std::string mdxName = productionIndexOf(env, dir, table.name);
        bool fromIndex = false;
        // A readable index keeps its own tags. A tag with a FOR condition, or with an expression
        // KeyExpr cannot parse, returns before anything is written, leaving the whole table as it
        // was.
        if (!mdxName.empty()) {
            try {
                auto mdx = dbase::MdxFile::open(env, dbase::joinPath(dir, mdxName),
                                                dbase::Access::ReadOnly);
                for (const dbase::MdxTag& t : mdx->tags()) {
                    if (t.hasFilter)
                        return "l'index " + t.name + " a une condition FOR (" + t.filter +
                               ") que cet outil ne sait pas évaluer ; index laissé tel quel";
                    std::string why;
                    if (!dbase::KeyExpr::parse(t.expression, dbf->fields(), dbf->codepage(), &why))
                        return "index " + t.name + " : " + why + " ; index laissé tel quel";
                    tags.push_back({t.name, t.expression, t.descending, t.unique});
                }
                fromIndex = true;
            } catch (const dbase::Error& e) {
                // Only a corrupt or unsupported index falls back to the catalogue. Any other error
                // reaches the outer catch and is returned, and fromIndex stays false.
                if (e.kind() != dbase::Error::Kind::Corrupt &&
                    e.kind() != dbase::Error::Kind::Unsupported)
                    throw;
                tags.clear();  // unreadable: rebuilt from the catalogue below
            }
        }
        if (sch) {
            bool present = false;
            // Names are compared without case, so a present tag "bus" counts as the catalogue's
            // "BUS" and is not added twice.
            for (const auto& t : tags)
                present = present || ::strcasecmp(t.name.c_str(), sch->tag.name.c_str()) == 0;
            if (!present)
                tags.push_back({sch->tag.name, sch->tag.expression, sch->tag.descending, false});
        }
        // A table with no readable index and no catalogue entry counts as done, not as a fault.
        if (tags.empty()) {
            done = "aucun index connu pour cette table, laissée telle quelle";
            return "";
        }
        // The count is read before the table is closed, since dbf is unusable afterwards.
        const uint32_t records = dbf->recordCount();
        // Closing the table first keeps this handle from being held open on the same path while
        // buildProductionIndex works.
        dbf.reset();
        dbase::buildProductionIndex(env, path, tags);
        std::string names;
        for (const auto& t : tags) names += (names.empty() ? "" : ", ") + t.name;
        // For example, "index reconstruit (A ; 120 enregistrements)", plus a note when the tags
        // came from the catalogue.
        done = "index reconstruit (" + names + " ; " + std::to_string(records) +
               " enregistrements" + (fromIndex ? ")" : ", index créé d'après le catalogue)");
        return "";
    } catch (const dbase::Error& e) {
        return e.what();
    }
}

}  // namespace corvanel::tool
