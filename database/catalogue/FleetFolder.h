// The folder of a fleet: a folder DIR whose subfolder DIR/data (kDataDir)
// holds the fleet's data set. The program and the data tool name a fleet by
// DIR; both look at a folder before writing anything in it, and both make a
// new data set in it the same way: whole or not at all.
#pragma once

#include <functional>
#include <string>

namespace corvanel {

// What a folder holds, as seen without writing anything in it.
enum class FleetFolderState {
    Fleet,      // DIR/data holds at least one of the catalogue's table files
    Missing,    // DIR does not exist, or is not a folder, or cannot be read
    NoDataSet,  // DIR holds no folder "data"
    NotAFleet,  // DIR/data holds none of the catalogue's table files
};

struct FleetFolder {
    FleetFolderState state = FleetFolderState::Missing;
    // The fleet's folder, absolute: DIR, or DIR's parent when DIR is itself
    // a data set named "data" (the user picked the data folder rather than
    // the folder that holds it). Empty unless state is Fleet.
    std::string folder;
    // Why DIR is not a fleet, in French, without a final full stop ("le
    // dossier « /tmp/x » ne contient pas de flotte : ..."); empty for Fleet.
    std::string why;
};

// Looks at dir and says whether it is a fleet's folder. A data set with some
// tables missing is still a fleet (opening it names the missing table); one
// without any of the catalogue's tables is another program's folder. Reads
// directory listings only: nothing is created, locked or written.
FleetFolder inspectFleetFolder(const std::string& dir);

// The outcome of makeDataSet.
enum class MadeDataSet {
    Made,    // dir/data is complete
    Exists,  // dir already held an entry named "data", left untouched
    Failed,  // the set could not be made; nothing of it is left
};

struct MakeResult {
    MadeDataSet outcome = MadeDataSet::Failed;
    std::string why;  // French, without a final full stop; empty when Made
};

// Makes dir/data. fill(scratch) receives a path that does not exist yet, in
// dir, and must create the data set there (createTables, createDemo). When it
// returns, every file is flushed to disk and the scratch directory is renamed
// to dir/data in one step that never replaces anything.
//
// Before: dir is a directory or does not exist (it is then created with its
// parents); dir is not empty text. After: Made with dir/data complete; Exists
// when dir already holds an entry named "data" (checked first, and again at
// the rename), which is then left as it was; Failed when fill throws or a
// file operation fails. In both failure cases nothing of the scratch
// directory remains.
MakeResult makeDataSet(const std::string& dir, const std::function<void(const std::string&)>& fill);

}  // namespace corvanel
