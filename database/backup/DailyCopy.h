// The program's daily copy of a fleet: at the first start of each day, an
// archive of the data folder (Backup.h) in a copies folder, named as the
// command names them (corvanel-AAAA-MM-JJ-HHMM.zip), and the old copies
// pruned: every copy of the last 14 days is kept, and the first copy of
// each month for a year; the others go.
//
// The program holds its folder and stores changes while the copy is read
// in the background. The copy is sound only when no change touched the
// files meanwhile: the caller stamps the files (size and time of last
// change of each) before and after, between two stored changes, and keeps
// the copy only when both stamps are equal (a write always changes a file's
// time of last change).
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "database/dbase/Dates.h"

namespace corvanel::backup {

// The day of an archive named as defaultArchiveName names them; nothing
// for any other name.
std::optional<dbase::Date> archiveDay(const std::string& name);

// The archives among `names` (file names in the copies folder) that the rule
// drops on day `today`: those of more than 13 days ago, except the first
// copy (by name) of each of the 12 months up to today's; names of other
// files are never dropped.
std::vector<std::string> archivesToPrune(const std::vector<std::string>& names,
                                         const dbase::Date& today);

// The copies in copiesDir: the names archiveDay reads, sorted (oldest first).
std::vector<std::string> copiesIn(const std::string& copiesDir);

// The size and time of last change of each file, in order; equal stamps
// mean that nothing was written meanwhile.
struct FolderStamp {
    std::vector<std::string> files;
    std::vector<long long> sizes;
    std::vector<long long> changed;  // nanoseconds
    bool operator==(const FolderStamp&) const = default;
};
FolderStamp stampFolder(const std::string& dataDir);

// The local day of a moment.
dbase::Date localDay(std::time_t when);

}  // namespace corvanel::backup
