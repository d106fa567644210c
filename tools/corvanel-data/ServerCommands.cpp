// corvanel-data export DIR --database URL [--replace] and
// corvanel-data import --database URL DIR: a data folder onto a PostgreSQL
// server and back. The connection string is never printed (it may hold a
// password).
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>

#include "database/catalogue/Schema.h"
#include "database/dbase/Error.h"
#include "database/pg/Connection.h"
#include "database/pg/FolderExport.h"
#include "tools/corvanel-data/Commands.h"
#include "tools/corvanel-data/ToolSupport.h"

namespace corvanel::tool {

// Fills out from options and at most one folder. --database takes its string from the next
// argument or from after '=', and may be given once. --replace counts only when allowReplace;
// otherwise it falls through to the unknown-option error. The folder may stay empty here, so
// callers must check it.
int parseServerArgs(const Args& args, const std::string& command, ServerArgs& out,
                    bool allowReplace) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--database" || a.rfind("--database=", 0) == 0) {
            if (out.database) return usageError("--database donné deux fois");
            if (a == "--database") {
                if (i + 1 >= args.size())
                    return usageError("--database attend une chaîne de connexion");
                out.database = args[++i];
            } else {
                // 11 is the length of "--database=", so "--database=host=db" gives "host=db".
                out.database = a.substr(11);
            }
        } else if (a == "--replace" && allowReplace) {
            out.replace = true;
        } else if (!a.empty() && a[0] == '-') {
            return usageError("option inconnue " + a);
        } else if (out.dir.empty()) {
            out.dir = a;
        } else {
            return usageError(command + " attend un seul dossier");
        }
    }
    if (!out.database) return usageError(command + " attend --database suivi de la connexion");
    return kOk;
}

// Any argument starting with "--database" selects the server form, which is parsed without
// --replace and refused together with a folder. Otherwise the only argument allowed is one folder,
// and it is required.
int parseStoreArgs(const Args& args, const std::string& command, ServerArgs& out) {
    const bool server = std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return a.rfind("--database", 0) == 0;
    });
    if (server) {
        if (int rc = parseServerArgs(args, command, out, false); rc != kOk) return rc;
        if (!out.dir.empty())
            return usageError(command + " attend un dossier ou --database, pas les deux");
        return kOk;
    }
    for (const std::string& a : args) {
        if (!a.empty() && a[0] == '-') return usageError("option inconnue " + a);
        if (!out.dir.empty()) return usageError(command + " attend un seul dossier");
        out.dir = a;
    }
    if (out.dir.empty())
        return usageError(command + " attend le dossier qui contient « data », ou --database");
    return kOk;
}

namespace {

void printRows(const pg::MoveSummary& s) {
    // Prints one line per table with its row count, in the summary's order.
    for (const auto& [table, rows] : s.rows) std::cout << "  " << table << " : " << rows << "\n";
}

}  // namespace

int runExport(const Args& args) {
    ServerArgs a;
    if (int rc = parseServerArgs(args, "export", a, true); rc != kOk) return rc;
    if (a.dir.empty()) return usageError("export attend le dossier qui contient « data »");
    const std::filesystem::path dataDir = std::filesystem::path(a.dir) / kDataDir;
    std::error_code ec;
    // The error_code overload reports a missing or unreadable folder as false instead of throwing.
    if (!std::filesystem::is_directory(dataDir, ec))
        return failure("le dossier « " + dataDir.string() + " » n'existe pas");
    pg::MoveSummary summary;
    try {
        // Nothing writes the folder while it is read.
        auto lock = lockDataFolder(dataDir.string(), false);
        pg::Connection c(*a.database);
        summary = pg::exportFolder(dbase::Env::posix(), dataDir.string(), c, a.replace);
    } catch (const pg::TablesExist& e) {
        std::cerr << "corvanel-data : " << e.what()
                  << " ; rien n'a été modifié (--replace les remplace).\n";
        return kDataExists;
    } catch (const std::exception& e) {
        return failure(std::string(e.what()) + " ; la base n'a pas été modifiée");
    }
    std::cout << "Données de " << dataDir.string() << " exportées vers la base ("
              << summary.rows.size() << " tables, lignes par table) :\n";
    printRows(summary);
    if (!summary.orphans.empty()) {
        std::cout << summary.orphans.size()
                  << " référence(s) vers des lignes qui n'existent plus : leurs clés étrangères "
                     "sont ajoutées NOT VALID (les lignes anciennes restent, toute nouvelle "
                     "écriture est vérifiée) :\n";
        for (const pg::Orphan& o : summary.orphans)
            std::cout << "  " << o.table << " " << o.key << " : " << o.column << " = " << o.value
                      << " absent de " << o.referred << "\n";
    }
    return kOk;
}

int runImport(const Args& args) {
    ServerArgs a;
    if (int rc = parseServerArgs(args, "import", a, false); rc != kOk) return rc;
    if (a.dir.empty()) return usageError("import attend le dossier où créer « data »");
    pg::MoveSummary summary;
    // makeDataDir runs the import as a callback given a scratch path, and the connection is opened
    // inside it. summary is filled only if the callback ran, so rc is checked before anything is
    // printed.
    const int rc = makeDataDir(a.dir, [&](const std::string& scratch) {
        pg::Connection c(*a.database);
        summary = pg::importFolder(c, dbase::Env::posix(), scratch);
    });
    if (rc != kOk) return rc;
    // The path is printed from the folder argument as given, joined to kDataDir with '/'.
    std::cout << "Base importée dans " << a.dir << "/" << kDataDir << " :\n";
    printRows(summary);
    return kOk;
}

}  // namespace corvanel::tool
