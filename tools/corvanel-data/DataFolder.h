// How the commands that work on an existing data set (check, reindex) find
// it and walk it: the one argument DIR, the folder DIR/data, and the table
// files in it: the catalogue's tables first, in catalogue order, each found
// by its file name without regard to case, then every other ".dbf" file (any
// case) in name order.
#pragma once

#include <string>
#include <vector>

#include "database/catalogue/Schema.h"
#include "database/dbase/File.h"
#include "tools/corvanel-data/Commands.h"

namespace corvanel::tool {

// A table file of a data folder.
struct TableFile {
    std::string name;           // as found on disk: "T_CPVILLE.DBF"
    const TableSchema* schema;  // its table in the catalogue; nullptr for another table
};

struct DataFolder {
    std::string path;                  // DIR/data
    std::vector<TableFile> tables;     // the catalogue's first, then the others
    std::vector<std::string> missing;  // the catalogue's file names found nowhere in it
};

// Reads the command line of `command` ("check"): exactly one argument, not
// an option, naming a directory that holds a folder "data". Returns kOk with
// `folder` filled in; otherwise prints why (usageError or failure) and
// returns kUsage or kFailed.
int openDataFolder(const Args& args, const std::string& command, DataFolder& folder);

// The name of the production index file of table file `file` in `dir` (its
// base name with ".MDX", found without regard to case); "" when there is none.
std::string productionIndexOf(dbase::Env& env, const std::string& dir, const std::string& file);

}  // namespace corvanel::tool
