// corvanel-data reindex DIR: rebuilds the production index of every table of
// DIR/data from its table file.
//
// The tags rebuilt are those of the table's present index when it can be
// read, plus the catalogue's tag when the table is one of the catalogue's and
// its index lacks it. A table whose index is missing or unreadable (written
// by another program, or damaged) gets the catalogue's tag, found by matching
// its file name without regard to case. A tag whose expression or FOR
// condition we do not evaluate is never rebuilt by guesswork: that table is
// left as it is and reported. Exit code 0 when every index was rebuilt, 1
// otherwise, 2 on a wrong command line.
#include <strings.h>

#include <iostream>

#include "database/dbase/DbfTable.h"
#include "database/dbase/Error.h"
#include "database/dbase/KeyExpr.h"
#include "database/dbase/MdxFile.h"
#include "database/dbase/Table.h"
#include "tools/corvanel-data/Commands.h"
#include "tools/corvanel-data/DataFolder.h"
#include "tools/corvanel-data/ToolSupport.h"

namespace corvanel::tool {

namespace {

// Rebuilds the index of one table. Returns "" on success (with what was done
// in done), else the fault.
std::string reindexTable(dbase::Env& env, const std::string& dir, const TableFile& table,
                         std::string& done) {
    const std::string path = dbase::joinPath(dir, table.name);
    const TableSchema* sch = table.schema;
    try {
        auto dbf = dbase::DbfTable::open(env, path, dbase::Access::ReadOnly);
        std::vector<dbase::TagDef> tags;
        const std::string mdxName = productionIndexOf(env, dir, table.name);
        bool fromIndex = false;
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
                if (e.kind() != dbase::Error::Kind::Corrupt &&
                    e.kind() != dbase::Error::Kind::Unsupported)
                    throw;
                tags.clear();  // unreadable: rebuilt from the catalogue below
            }
        }
        if (sch) {
            bool present = false;
            for (const auto& t : tags)
                present = present || ::strcasecmp(t.name.c_str(), sch->tag.name.c_str()) == 0;
            if (!present)
                tags.push_back({sch->tag.name, sch->tag.expression, sch->tag.descending, false});
        }
        if (tags.empty()) {
            done = "aucun index connu pour cette table, laissée telle quelle";
            return "";
        }
        const uint32_t records = dbf->recordCount();
        dbf.reset();
        dbase::buildProductionIndex(env, path, tags);
        std::string names;
        for (const auto& t : tags) names += (names.empty() ? "" : ", ") + t.name;
        done = "index reconstruit (" + names + " ; " + std::to_string(records) +
               " enregistrements" + (fromIndex ? ")" : ", index créé d'après le catalogue)");
        return "";
    } catch (const dbase::Error& e) {
        return e.what();
    }
}

}  // namespace

int runReindex(const Args& args) {
    DataFolder folder;
    if (const int rc = openDataFolder(args, "reindex", folder); rc != kOk) return rc;
    const auto lock = lockDataFolder(folder.path, true);
    if (folder.tables.empty()) return failure("aucune table dans « " + folder.path + " »");
    dbase::Env& env = dbase::Env::posix();

    int faults = 0;
    for (const TableFile& table : folder.tables) {
        std::string done;
        std::string fault = reindexTable(env, folder.path, table, done);
        if (fault.empty()) {
            std::cout << table.name << " : " << done << "\n";
        } else {
            std::cout << table.name << " : ERREUR : " << fault << "\n";
            ++faults;
        }
    }
    std::cout << (faults == 0 ? "Index reconstruits"
                              : std::to_string(faults) + " table(s) en erreur")
              << " (" << folder.tables.size() << " tables).\n";
    return faults == 0 ? kOk : kFailed;
}

}  // namespace corvanel::tool
