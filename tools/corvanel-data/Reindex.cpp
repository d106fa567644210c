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
#include <iostream>

#include "tools/corvanel-data/Commands.h"
#include "tools/corvanel-data/DataFolder.h"
#include "tools/corvanel-data/TableIndexes.h"
#include "tools/corvanel-data/ToolSupport.h"

namespace corvanel::tool {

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
