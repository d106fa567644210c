// corvanel-data: creates, fills, checks and reindexes Corvanel data sets
// from the command line. See usageText() for the commands.
#include <exception>
#include <iostream>
#include <string>

#include "database/dbase/Error.h"
#include "tools/corvanel-data/Commands.h"
#include "tools/corvanel-data/ToolSupport.h"

namespace {

using namespace corvanel::tool;

// The commands about a folder's files (tables, memos, indexes) have no
// meaning on a server.
bool aboutFolderFiles(const std::string& command) {
    return command == "create" || command == "demo" || command == "check" || command == "reindex";
}

int dispatch(const std::string& command, const Args& args) {
    // Every command answers --help (-h) with its own lines of the usage,
    // whatever else the line holds.
    for (const std::string& a : args)
        if (a == "-h" || a == "--help") {
            const std::string usage = commandUsage(command);
            if (usage.empty()) break;
            std::cout << usage;
            return kOk;
        }
    if (aboutFolderFiles(command))
        for (const std::string& a : args)
            if (a.rfind("--database", 0) == 0)
                return usageError(command +
                                  " porte sur les fichiers d'un dossier : --database ne s'y "
                                  "applique pas (export et import passent d'un dossier à une "
                                  "base et retour)");
    if (command == "create") return runCreate(args);
    if (command == "demo") return runDemo(args);
    if (command == "overview") return runOverview(args);
    if (command == "check-km") return runCheckKm(args);
    if (command == "export") return runExport(args);
    if (command == "import") return runImport(args);
    if (command == "due") return runDue(args);
    if (command == "backup") return runBackup(args);
    if (command == "restore") return runRestore(args);
    if (command == "check") return runCheck(args);
    if (command == "reindex") return runReindex(args);
    if (command == "-h" || command == "--help" || command == "aide") {
        std::cout << usageText();
        return kOk;
    }
    if (command == "--version") {
        std::cout << "corvanel-data " << CORVANEL_VERSION << "\n";
        return kOk;
    }
    return usageError("commande inconnue « " + command + " »");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usageError("commande manquante");
    try {
        return dispatch(argv[1], Args(argv + 2, argv + argc));
    } catch (const std::exception& e) {
        return failure(dbase::errorText(e));
    }
}
