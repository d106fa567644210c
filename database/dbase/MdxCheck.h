// Verification of a production index against its table file.
//
// Everything is read from the files, nothing is trusted and nothing is
// written: the file header (version, block size, page count against the file
// size), every tag's tree (pages inside the file and used once across all
// tags, entry counts, leaves all at one depth, entries strictly in the tag's
// order, every key within the bounds its ancestors give, no interior key
// above the largest of its subtree where the entries after it start with
// that key, as a search by value would then miss them), and coverage: every
// record of the table, deleted ones included, appears exactly once per tag
// with the key its expression gives (for a unique tag: one entry per
// distinct key, on the lowest record having it), and no entry points past
// the table's end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/dbase/DbfTable.h"
#include "database/dbase/MdxFile.h"

namespace dbase {

struct IndexCheck {
    std::vector<std::string> problems;  // French, one line each; empty when sound
    uint64_t entries = 0;               // leaf entries seen over all tags
};

// Checks mdx against dbf. Stops collecting after maxProblems problems.
// Throws only Error (Io) when a file cannot be read.
IndexCheck checkProductionIndex(const DbfTable& dbf, MdxFile& mdx, size_t maxProblems = 10);

}  // namespace dbase
