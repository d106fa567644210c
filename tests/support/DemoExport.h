// A demo fleet made in a folder and exported to a database, as
// `corvanel-data demo` and `corvanel-data export` do: the fleet the server
// tests start from.
#pragma once

#include <string>

#include "database/dbase/File.h"
#include "database/demo/DemoFleet.h"
#include "database/pg/Connection.h"
#include "database/pg/FolderExport.h"

namespace corvanel::test {

// Makes a demo fleet of `buses` buses over `years` years in dataDir (a
// directory that does not exist yet) and exports it to the database of
// `conninfo`, whose catalogue tables do not exist yet.
inline void exportDemo(const std::string& dataDir, const std::string& conninfo, int buses,
                       int years = 1) {
    DemoOptions o;
    o.buses = buses;
    o.years = years;
    createDemo(dbase::Env::posix(), dataDir, o);
    pg::Connection c(conninfo);
    pg::exportFolder(dbase::Env::posix(), dataDir, c, false);
}

}  // namespace corvanel::test
