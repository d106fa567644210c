#include "tools/corvanel-data/FleetOutput.h"

#include <iostream>

#include "database/Schema.h"
#include "database/dbase/File.h"
#include "tools/corvanel-data/ToolSupport.h"

namespace corvanel::tool {

namespace {

QString csvField(const QString& s) {
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) &&
        !s.contains(QLatin1Char('\n')) && !s.contains(QLatin1Char('\r')))
        return s;
    QString q = s;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString tsvField(const QString& s) {
    QString t = s;
    for (QChar& c : t)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return t;
}

std::string line(const std::vector<QString>& cells, bool csv) {
    QString out;
    for (size_t c = 0; c < cells.size(); ++c) {
        if (c) out += csv ? QLatin1Char(',') : QLatin1Char('\t');
        out += csv ? csvField(cells[c]) : tsvField(cells[c]);
    }
    return out.toStdString() + (csv ? "\r\n" : "\n");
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
