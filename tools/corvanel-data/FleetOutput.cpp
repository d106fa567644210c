#include "tools/corvanel-data/FleetOutput.h"

#include <iostream>

#include "database/CsvText.h"
#include "database/Schema.h"
#include "database/dbase/File.h"
#include "tools/corvanel-data/ToolSupport.h"

namespace corvanel::tool {

namespace {

std::string line(const std::vector<QString>& cells, bool csv) {
    const QStringList list(cells.begin(), cells.end());
    return (csv ? csvLine(list, QLatin1Char(',')) : tsvLine(list)).toStdString();
}

}  // namespace

ReadOnlyFleet::ReadOnlyFleet(const std::string& dir)
    : lock_(lockDataFolder(dbase::joinPath(dir, kDataDir), false)),
      boxes_(std::make_unique<SilentBoxes>()),
      conv_(Conversions::forSystem()) {
    data_ = std::make_unique<Tdata>(dbase::Env::posix(), dbase::joinPath(dir, kDataDir), *boxes_,
                                    conv_);
    data_->setReadOnly(true);
    Tdata& d = *data_;
    for (TTable* t : {&d.Tanalyse, &d.Tarticle, &d.Tbus, &d.Tbusoperation, &d.Tcontrole,
                      &d.Tcpville, &d.Tdetailcommande, &d.Tentretien, &d.Tfournisseur, &d.Theader,
                      &d.Tkm, &d.Toperation, &d.Tproprietaire, &d.Ttypebus, &d.Ttypeop, &d.Ttempo})
        t->open();
}

ReadOnlyFleet::~ReadOnlyFleet() = default;

int writeRows(const std::vector<QString>& titles, const std::vector<std::vector<QString>>& rows,
              bool csv) {
    std::string out;
    if (csv) out += line(titles, true);
    for (const auto& row : rows) out += line(row, csv);
    std::cout << out << std::flush;
    return std::cout ? kOk : kFailed;
}

}  // namespace corvanel::tool
