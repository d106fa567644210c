// corvanel-data check DIR: checks every table of DIR/data against its
// production index and prints one line per table.
//
// The tables of the catalogue come first, in catalogue order, then any other
// table file found in the directory. A table is faulty when its table file or
// index cannot be read, when its index flag and index file disagree, when the
// catalogue's tag is missing from its index, or when the independent check of
// the index finds anything (tree structure, order, coverage of every record,
// keys equal to their expression, header counts). Exit code 0 when every
// table is sound, 1 otherwise, 2 on a wrong command line.
#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>

#include "database/Schema.h"
#include "database/dbase/DbfTable.h"
#include "database/dbase/Error.h"
#include "database/dbase/MdxCheck.h"
#include "database/dbase/MdxFile.h"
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

// Checks one table; "" when sound, else what is wrong. summary receives the
// details of a sound table.
std::string checkTable(dbase::Env& env, const std::string& dir, const std::string& file,
                       const TableSchema* schema, std::string& summary) {
    const std::string path = dbase::joinPath(dir, file);
    try {
        auto dbf = dbase::DbfTable::open(env, path, dbase::Access::ReadOnly);
        std::string mdxName = env.findNoCase(dir, stemOf(file) + ".MDX");
        if (!dbf->productionIndexFlag()) {
            if (schema)
                return "pas d'index de production (l'index " + schema->tag.name + " manque)";
            if (!mdxName.empty())
                return "index " + mdxName + " présent mais non déclaré par la table";
            summary = std::to_string(dbf->recordCount()) + " enregistrements, sans index";
            return "";
        }
        if (mdxName.empty()) return "index de production " + stemOf(file) + ".MDX introuvable";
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
    if (args.size() != 1) return usageError("check attend un seul argument, le dossier");
    if (!args[0].empty() && args[0][0] == '-') return usageError("option inconnue " + args[0]);
    const fs::path dataDir = fs::path(args[0]) / kDataDir;
    std::error_code ec;
    if (!fs::is_directory(dataDir, ec))
        return failure("le dossier « " + dataDir.string() + " » n'existe pas");
    dbase::Env& env = dbase::Env::posix();
    const std::string dir = dataDir.string();

    std::vector<std::pair<std::string, const TableSchema*>> tables;
    std::set<std::string> seen;
    int faults = 0;
    size_t missing = 0;
    for (const TableSchema& t : schema()) {
        std::string name = env.findNoCase(dir, t.fileName);
        if (name.empty()) {
            std::cout << t.fileName << " : ERREUR : fichier introuvable\n";
            ++faults;
            ++missing;
            continue;
        }
        tables.push_back({name, &t});
        seen.insert(name);
    }
    std::vector<std::string> others;
    for (const auto& e : fs::directory_iterator(dataDir, ec)) {
        std::string name = e.path().filename().string();
        if (e.is_regular_file() && hasDbfExtension(name) && !seen.count(name))
            others.push_back(name);
    }
    std::sort(others.begin(), others.end());
    for (const auto& o : others) tables.push_back({o, nullptr});

    for (const auto& [file, sch] : tables) {
        std::string summary;
        std::string fault = checkTable(env, dir, file, sch, summary);
        if (fault.empty()) {
            std::cout << file << " : correct (" << summary << ")\n";
        } else {
            std::cout << file << " : ERREUR : " << fault << "\n";
            ++faults;
        }
    }
    size_t total = tables.size() + missing;
    std::cout << (faults == 0 ? "Toutes les tables sont correctes"
                              : std::to_string(faults) + " table(s) en erreur")
              << " (" << total << " tables vérifiées).\n";
    if (faults)
        std::cout << "Les index se reconstruisent avec « corvanel-data reindex " << args[0]
                  << " ».\n";
    return faults == 0 ? kOk : kFailed;
}

}  // namespace corvanel::tool
