/*
 * Gives the reading commands a fleet opened read-only and a writer for their rows. ReadOnlyFleet
 * builds the data module over the data folder, under a folder lock taken first, or over PostgreSQL
 * tables reached through a connection. It then marks the module read-only and opens its tables.
 * RowsOutput gathers CSV or tab-separated lines in one buffer and writes them to stdout as UTF-8
 * whenever the buffer reaches kOutputBlock characters. finish must be called to write the rest and
 * to learn whether stdout failed.
 */
#include "tools/corvanel-data/FleetOutput.h"

#include <iostream>

#include "database/catalogue/Schema.h"
#include "database/cursor/CsvText.h"
#include "database/dbase/File.h"
#include "database/pg/Connection.h"
#include "database/pg/ServerTables.h"
#include "tools/corvanel-data/ToolSupport.h"

namespace corvanel::tool {

namespace {

// The data module's tables, in the main window's order.
void openTables(Tdata& d) {
    for (TTable* t : {&d.Tanalyse, &d.Tarticle, &d.Tbus, &d.Tbusoperation, &d.Tcontrole,
                      &d.Tcpville, &d.Tdetailcommande, &d.Tentretien, &d.Tfournisseur, &d.Theader,
                      &d.Tkm, &d.Toperation, &d.Tproprietaire, &d.Ttypebus, &d.Ttypeop, &d.Ttempo})
        t->open();
}

}  // namespace

// An empty database makes the other constructor take its folder branch.
ReadOnlyFleet::ReadOnlyFleet(const std::string& dir) : ReadOnlyFleet(ServerArgs{dir, {}, false}) {}

ReadOnlyFleet::ReadOnlyFleet(const ServerArgs& where)
    : boxes_(std::make_unique<SilentBoxes>()), conv_(Conversions::forSystem()) {
    if (!where.database) {
        // The lock is taken before the data module is built over the folder.
        lock_ = lockDataFolder(dbase::joinPath(where.dir, kDataDir), false);
        data_ = std::make_unique<Tdata>(dbase::Env::posix(), dbase::joinPath(where.dir, kDataDir),
                                        *boxes_, conv_);
    } else {
        server_ = std::make_unique<pg::Connection>(*where.database);
        serverTables_ = std::make_unique<pg::ServerTables>(*server_);
        data_ = std::make_unique<Tdata>(*serverTables_, *boxes_, conv_);
    }
    // Read-only is set before openTables, so every table is opened under it.
    data_->setReadOnly(true);
    openTables(*data_);
}

// Members are destroyed in reverse order of declaration: the data module first, then the server
// tables and the connection, and the folder lock last.
ReadOnlyFleet::~ReadOnlyFleet() = default;

namespace {

// Characters gathered before they are written.
constexpr qsizetype kOutputBlock = 1 << 16;

}  // namespace

RowsOutput::RowsOutput(const QStringList& titles, bool csv) : csv_(csv) {
    // The extra room holds a full block plus the line that crosses it, so the buffer need not grow
    // before the flush.
    text_.reserve(kOutputBlock + 4096);
    // Only CSV gets a title line; tab-separated output has none.
    if (csv_) add(titles);
}

void RowsOutput::add(const QStringList& cells) {
    if (csv_)
        appendCsvLine(text_, cells, QLatin1Char(','));
    else
        appendTsvLine(text_, cells);
    if (text_.size() >= kOutputBlock) flush();
}

void RowsOutput::flush() {
    const QByteArray bytes = text_.toUtf8();
    std::cout.write(bytes.constData(), bytes.size());
    text_.resize(0);  // keeps its room
}

int RowsOutput::finish() {
    flush();
    std::cout.flush();
    return std::cout ? kOk : kFailed;
}

int writeRows(const std::vector<QString>& titles, const std::vector<std::vector<QString>>& rows,
              bool csv) {
    RowsOutput out(QStringList(titles.begin(), titles.end()), csv);
    for (const auto& row : rows) out.add(QStringList(row.begin(), row.end()));
    return out.finish();
}

}  // namespace corvanel::tool
