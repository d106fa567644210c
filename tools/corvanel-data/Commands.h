// The commands of corvanel-data. Each takes the arguments after its name and
// returns the process's exit code; messages go to stdout and stderr.
#pragma once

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
int runDue(const Args& args);

}  // namespace corvanel::tool
