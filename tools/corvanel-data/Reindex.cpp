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

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>

#include "database/Schema.h"
#include "database/dbase/DbfTable.h"
#include "database/dbase/Error.h"
#include "database/dbase/KeyExpr.h"
#include "database/dbase/MdxFile.h"
#include "database/dbase/Table.h"
#include "tools/corvanel-data/Commands.h"
#include "tools/corvanel-data/ToolSupport.h"

namespace corvanel::tool {

namespace {

namespace fs = std::filesystem;

std::string stemOf(const std::string& name) {
    return name.substr(0, name.find_last_of('.'));
}

bool hasDbfExtension(const std::string& name) {
    return name.size() > 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".dbf") == 0;
}

const TableSchema* schemaFor(const std::string& file) {
    for (const TableSchema& t : schema())
        if (::strcasecmp(t.fileName.c_str(), file.c_str()) == 0) return &t;
    return nullptr;
}

// Rebuilds the index of one table. Returns "" on success (with what was done
// in done), else the fault.
std::string reindexTable(dbase::Env& env, const std::string& dir, const std::string& file,
                         std::string& done) {
    const std::string path = dbase::joinPath(dir, file);
    const TableSchema* sch = schemaFor(file);
    try {
        auto dbf = dbase::DbfTable::open(env, path, dbase::Access::ReadOnly);
        std::vector<dbase::TagDef> tags;
        std::string mdxName = env.findNoCase(dir, stemOf(file) + ".MDX");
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
    if (args.size() != 1) return usageError("reindex attend un seul argument, le dossier");
    if (!args[0].empty() && args[0][0] == '-') return usageError("option inconnue " + args[0]);
    const fs::path dataDir = fs::path(args[0]) / kDataDir;
    std::error_code ec;
    if (!fs::is_directory(dataDir, ec))
        return failure("le dossier « " + dataDir.string() + " » n'existe pas");
    dbase::Env& env = dbase::Env::posix();
    const std::string dir = dataDir.string();

    // The catalogue's tables first, in catalogue order, then the others.
    std::vector<std::string> files;
    std::set<std::string> seen;
    for (const TableSchema& t : schema()) {
        std::string name = env.findNoCase(dir, t.fileName);
        if (name.empty()) continue;
        files.push_back(name);
        seen.insert(name);
    }
    std::vector<std::string> others;
    for (const auto& e : fs::directory_iterator(dataDir, ec)) {
        std::string name = e.path().filename().string();
        if (e.is_regular_file() && hasDbfExtension(name) && !seen.count(name))
            others.push_back(name);
    }
    std::sort(others.begin(), others.end());
    files.insert(files.end(), others.begin(), others.end());
    if (files.empty()) return failure("aucune table dans « " + dir + " »");

    int faults = 0;
    for (const auto& f : files) {
        std::string done;
        std::string fault = reindexTable(env, dir, f, done);
        if (fault.empty()) {
            std::cout << f << " : " << done << "\n";
        } else {
            std::cout << f << " : ERREUR : " << fault << "\n";
            ++faults;
        }
    }
    std::cout << (faults == 0 ? "Index reconstruits"
                              : std::to_string(faults) + " table(s) en erreur")
              << " (" << files.size() << " tables).\n";
    return faults == 0 ? kOk : kFailed;
}

}  // namespace corvanel::tool
