// What the reading commands of corvanel-data share (overview, check-km, due): the
// fleet's tables opened read-only as the program opens them, and their
// output as tab-separated lines or as CSV.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "database/Udata.h"
#include "database/dbase/FolderLock.h"
#include "tools/corvanel-data/Commands.h"

namespace pg {
class Connection;
}

namespace corvanel::tool {

// The data module over DIR/data, read-only, with its sixteen tables open in
// the main window's order; nothing asks a question (SilentBoxes). Throws the program's own
// message for the first table that cannot be opened.
class ReadOnlyFleet {
  public:
    explicit ReadOnlyFleet(const std::string& dir);
    // The same over a PostgreSQL database (`where.database`, a connection
    // string) when given, else over where.dir. Throws pg::Error when the
    // server cannot be reached (the message names no password).
    explicit ReadOnlyFleet(const ServerArgs& where);
    ~ReadOnlyFleet();
    Tdata& data() { return *data_; }

  private:
    // Held shared while the tables are read: the program, or a command that
    // writes, cannot change them meanwhile.
    std::unique_ptr<dbase::FolderLock> lock_;
    // On a server: the connection and its tables, before the data module.
    std::unique_ptr<pg::Connection> server_;
    std::unique_ptr<TableStore> serverTables_;
    std::unique_ptr<Boxes> boxes_;
    Conversions conv_;
    std::unique_ptr<Tdata> data_;
};

// The output of a reading command on stdout: one line of tab-separated
// cells per row (tabs and line breaks inside a cell become blanks), or, with
// `csv`, the `titles` line then one line per row, comma-separated, a cell
// quoted when it holds a comma, a quote or a line break (quotes doubled),
// lines ended by CR LF. Lines gather in a buffer written as UTF-8 each time
// it fills, whatever the number of rows.
class RowsOutput {
  public:
    RowsOutput(const QStringList& titles, bool csv);
    void add(const QStringList& cells);
    // Writes what is left. Returns kOk, or kFailed when stdout could not be
    // written (now or before).
    int finish();

  private:
    void flush();

    bool csv_;
    QString text_;
};

// The same for rows gathered first.
int writeRows(const std::vector<QString>& titles, const std::vector<std::vector<QString>>& rows,
              bool csv);

}  // namespace corvanel::tool
