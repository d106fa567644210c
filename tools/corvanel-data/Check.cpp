// corvanel-data check DIR: checks every table of DIR/data against its
// production index and prints one line per table.
//
// The tables of the catalogue come first, in catalogue order, then any other
// table file found in the directory. A table is faulty when its table file or
// index cannot be read, when its index flag and index file disagree, when the
// catalogue's tag is missing from its index, or when the independent check of
// the index finds anything (tree structure, order, coverage of every record,
// keys equal to their expression, header counts), or when a memo that a
// record points at cannot be read back whole. Exit code 0 when every
// table is sound, 1 otherwise, 2 on a wrong command line.
#include <iostream>

#include "database/dbase/DbfTable.h"
#include "database/dbase/Error.h"
#include "database/dbase/MdxCheck.h"
#include "database/dbase/MdxFile.h"
#include "database/dbase/MemoFile.h"
#include "tools/corvanel-data/Commands.h"
#include "tools/corvanel-data/DataFolder.h"
#include "tools/corvanel-data/ToolSupport.h"

namespace corvanel::tool {

namespace {

// Reads every memo a record of the table points at; "" when all read back,
// else the first fault (the memo file's name and what is wrong).
std::string checkMemos(dbase::Env& env, const std::string& dir, const std::string& file,
                       const dbase::DbfTable& dbf) {
    std::vector<int> memoFields;
    for (size_t i = 0; i < dbf.fields().size(); ++i)
        if (dbf.fields()[i].isMemo()) memoFields.push_back(int(i));
    if (memoFields.empty() && !dbf.hasMemoFile()) return "";
    const std::string stem = file.substr(0, file.find_last_of('.'));
    const std::string name = env.findNoCase(dir, stem + ".DBT");
    if (name.empty()) {
        if (memoFields.empty()) return "";
        return "fichier mémo " + stem + ".DBT introuvable";
    }
    auto memo = dbase::MemoFile::open(
        env, dbase::joinPath(dir, name), dbase::Access::ReadOnly,
        dbf.dBase3Memo() ? dbase::MemoFile::Style::DBase3 : dbase::MemoFile::Style::DBase4);
    for (uint32_t r = 1; r <= dbf.recordCount(); ++r) {
        for (int f : memoFields) {
            dbase::FieldValue v = dbf.get(r, f);
            const auto* b = std::get_if<dbase::MemoBlock>(&v);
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

// Checks one table; "" when sound, else what is wrong. summary receives the
// details of a sound table.
std::string checkTable(dbase::Env& env, const std::string& dir, const std::string& file,
                       const TableSchema* schema, std::string& summary) {
    const std::string path = dbase::joinPath(dir, file);
    try {
        auto dbf = dbase::DbfTable::open(env, path, dbase::Access::ReadOnly);
        const std::string memoFault = checkMemos(env, dir, file, *dbf);
        if (!memoFault.empty()) return memoFault;
        const std::string mdxName = productionIndexOf(env, dir, file);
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
        if (!c.problems.empty()) {
            std::string s = mdxName + " : " + c.problems.front();
            if (c.problems.size() > 1) s += " (et d'autres défauts)";
            return s;
        }
        std::string tags;
        for (const auto& t : mdx->tags()) tags += (tags.empty() ? "" : ", ") + t.name;
        summary = std::to_string(dbf->recordCount()) + " enregistrements, index " + tags;
        return "";
    } catch (const dbase::Error& e) {
        return e.what();
    }
}

}  // namespace

int runCheck(const Args& args) {
    DataFolder folder;
    if (const int rc = openDataFolder(args, "check", folder); rc != kOk) return rc;
    const auto lock = lockDataFolder(folder.path, false);
    dbase::Env& env = dbase::Env::posix();

    int faults = 0;
    for (const std::string& name : folder.missing) {
        std::cout << name << " : ERREUR : fichier introuvable\n";
        ++faults;
    }
    for (const TableFile& table : folder.tables) {
        const std::string& file = table.name;
        std::string summary;
        std::string fault = checkTable(env, folder.path, file, table.schema, summary);
        if (fault.empty()) {
            std::cout << file << " : correct (" << summary << ")\n";
        } else {
            std::cout << file << " : ERREUR : " << fault << "\n";
            ++faults;
        }
    }
    const size_t total = folder.tables.size() + folder.missing.size();
    std::cout << (faults == 0 ? "Toutes les tables sont correctes"
                              : std::to_string(faults) + " table(s) en erreur")
              << " (" << total << " tables vérifiées).\n";
    if (faults)
        std::cout << "Les index se reconstruisent avec « corvanel-data reindex " << args[0]
                  << " ».\n";
    return faults == 0 ? kOk : kFailed;
}

}  // namespace corvanel::tool
