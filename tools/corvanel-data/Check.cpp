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

#include "tools/corvanel-data/Commands.h"
#include "tools/corvanel-data/DataFolder.h"
#include "tools/corvanel-data/TableIndexes.h"
#include "tools/corvanel-data/ToolSupport.h"

namespace corvanel::tool {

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
        std::string fault = checkTable(env, folder.path, table, summary);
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
