/*
 * Finds the table files of DIR/data for the commands that walk an existing data set. The
 * catalogue's tables come first, each looked up by file name without regard to case, and those not
 * found are listed as missing. Then every other regular .dbf file not already matched is added,
 * sorted by name. It also finds a table's production index by replacing the extension with .MDX.
 */
#include "tools/corvanel-data/DataFolder.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "tools/corvanel-data/ToolSupport.h"

namespace corvanel::tool {

namespace {

namespace fs = std::filesystem;

bool hasDbfExtension(const std::string& name) {
    // The name must be longer than four characters, so a file named just ".dbf" is not a table;
    // the comparison ignores case.
    return name.size() > 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".dbf") == 0;
}

}  // namespace

int openDataFolder(const Args& args, const std::string& command, DataFolder& folder) {
    if (args.size() != 1) return usageError(command + " attend un seul argument, le dossier");
    if (!args[0].empty() && args[0][0] == '-') return usageError("option inconnue " + args[0]);
    const fs::path dataDir = fs::path(args[0]) / kDataDir;
    std::error_code ec;
    if (!fs::is_directory(dataDir, ec))
        return failure("le dossier « " + dataDir.string() + " » n'existe pas");
    dbase::Env& env = dbase::Env::posix();
    folder = DataFolder{dataDir.string(), {}, {}};

    std::set<std::string> seen;
    for (const TableSchema& t : schema()) {
        std::string name = env.findNoCase(folder.path, t.fileName);
        if (name.empty()) {
            folder.missing.push_back(t.fileName);
            continue;
        }
        folder.tables.push_back({name, &t});
        seen.insert(name);
    }
    std::vector<std::string> others;
    // Because ec is passed, an unreadable directory yields no entries instead of throwing, and
    // only the catalogue's tables are listed.
    for (const auto& e : fs::directory_iterator(dataDir, ec)) {
        std::string name = e.path().filename().string();
        if (e.is_regular_file() && hasDbfExtension(name) && !seen.count(name))
            others.push_back(name);
    }
    std::sort(others.begin(), others.end());
    for (auto& o : others) folder.tables.push_back({std::move(o), nullptr});
    return kOk;
}

std::string productionIndexOf(dbase::Env& env, const std::string& dir, const std::string& file) {
    // "T_CPVILLE.DBF" looks for "T_CPVILLE.MDX". A name without a dot keeps all of its text and
    // gains ".MDX".
    return env.findNoCase(dir, file.substr(0, file.find_last_of('.')) + ".MDX");
}

}  // namespace corvanel::tool
