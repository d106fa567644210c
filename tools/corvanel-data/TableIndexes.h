// The work of the data tool's check and reindex commands on one table of a
// data folder, through any file system: the real one in the commands, one in
// memory in tests that cut the work short at every step.
#pragma once

#include <string>

#include "database/dbase/File.h"
#include "tools/corvanel-data/DataFolder.h"

namespace corvanel::tool {

// Checks one table of the folder dir. The table is faulty when its table
// file or index cannot be read, when its index flag and index file disagree,
// when the catalogue's tag is missing from its index, when the independent
// check of the index finds anything (tree structure, order, coverage of
// every record, keys equal to their expression, header counts), or when a
// memo that a record points at cannot be read back whole. Returns "" when
// the table is sound, with its details in summary; else what is wrong.
std::string checkTable(dbase::Env& env, const std::string& dir, const TableFile& table,
                       std::string& summary);

// Rebuilds the production index of one table of the folder dir (see
// dbase::buildProductionIndex: the old index is replaced in one step, a
// crash leaves the old one or the new one). The tags rebuilt are those of
// the table's present index when it can be read, plus the catalogue's tag
// when the table is one of the catalogue's and its index lacks it; a table
// whose index is missing or unreadable gets the catalogue's tag. A tag whose
// expression or FOR condition is not evaluated here leaves the table as it
// is. Returns "" on success, with what was done in done; else the fault.
// Before: the caller holds the folder's lock alone.
std::string reindexTable(dbase::Env& env, const std::string& dir, const TableFile& table,
                         std::string& done);

}  // namespace corvanel::tool
