// The commands of corvanel-data. Each takes the arguments after its name and
// returns the process's exit code; messages go to stdout and stderr.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvanel::tool {

using Args = std::vector<std::string>;

int runCreate(const Args& args);
int runDemo(const Args& args);
int runCheck(const Args& args);
int runReindex(const Args& args);
int runOverview(const Args& args);
int runCheckKm(const Args& args);
int runExport(const Args& args);
int runImport(const Args& args);
int runBackup(const Args& args);
int runRestore(const Args& args);

// The command line of the commands that reach a PostgreSQL server: DIR,
// --database URL (or --database=URL), and --replace where allowed.
struct ServerArgs {
    std::string dir;
    std::optional<std::string> database;
    bool replace = false;
};
// kOk with `out` filled, else the usage error's code (printed).
int parseServerArgs(const Args& args, const std::string& command, ServerArgs& out,
                    bool allowReplace);
// For the reading commands: either DIR or --database URL, not both.
int parseStoreArgs(const Args& args, const std::string& command, ServerArgs& out);
int runDue(const Args& args);

}  // namespace corvanel::tool
