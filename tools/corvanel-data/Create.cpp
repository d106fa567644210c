// corvanel-data create DIR: DIR/data with the sixteen tables, empty.
#include <iostream>

#include "database/catalogue/DataSet.h"
#include "database/catalogue/Schema.h"
#include "tools/corvanel-data/Commands.h"
#include "tools/corvanel-data/ToolSupport.h"

namespace corvanel::tool {

int runCreate(const Args& args) {
    if (args.size() != 1) return usageError("create attend un seul argument, le dossier");
    // A single argument starting with '-' is reported as an unknown option, not taken for a
    // folder.
    if (!args[0].empty() && args[0][0] == '-') return usageError("option inconnue " + args[0]);
    // makeDataDir gives the lambda a scratch folder to fill with the catalogue's empty tables. The
    // table count is printed only when it returns kOk.
    int rc = makeDataDir(
        args[0], [](const std::string& scratch) { createTables(dbase::Env::posix(), scratch); });
    if (rc == kOk)
        std::cout << "Tables vides créées dans " << args[0] << "/" << kDataDir << " ("
                  << schema().size() << " tables).\n";
    return rc;
}

}  // namespace corvanel::tool
