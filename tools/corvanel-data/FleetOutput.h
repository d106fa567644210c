// What the reading commands of corvanel-data share (overview, check-km): the
// fleet's tables opened read-only as the program opens them, and their
// output as tab-separated lines or as CSV.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "database/Udata.h"
#include "database/dbase/FolderLock.h"

namespace corvanel::tool {

// The data module over DIR/data, read-only, with its sixteen tables open in
// the main window's order; nothing asks a question (SilentBoxes). Throws the program's own
// message for the first table that cannot be opened.
class ReadOnlyFleet {
  public:
    explicit ReadOnlyFleet(const std::string& dir);
    ~ReadOnlyFleet();
    Tdata& data() { return *data_; }

  private:
    // Held shared while the tables are read: the program, or a command that
    // writes, cannot change them meanwhile.
    std::unique_ptr<dbase::FolderLock> lock_;
    std::unique_ptr<Boxes> boxes_;
    Conversions conv_;
    std::unique_ptr<Tdata> data_;
};

// Writes `rows` on stdout: one line of tab-separated cells per row (tabs and
// line breaks inside a cell become blanks), or, with `csv`, the `titles`
// line then one line per row, comma-separated, a cell quoted when it holds a
// comma, a quote or a line break (quotes doubled), lines ended by CR LF.
// Returns kOk, or kFailed when stdout could not be written.
int writeRows(const std::vector<QString>& titles, const std::vector<std::vector<QString>>& rows,
              bool csv);

}  // namespace corvanel::tool
