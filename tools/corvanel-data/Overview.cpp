// corvanel-data overview DIR [--csv]: the fleet overview of DIR/data, as the
// main window shows it, for spreadsheets, e-mails and scripts.
#include <QDate>
#include <QLocale>
#include <QString>
#include <iostream>
#include <memory>

#include "database/FleetOverview.h"
#include "database/Schema.h"
#include "database/Udata.h"
#include "database/dbase/File.h"
#include "tools/corvanel-data/Commands.h"
#include "tools/corvanel-data/ToolSupport.h"

namespace corvanel::tool {

namespace {

// Nothing asks a question while the overview is computed.
class NoBoxes : public Boxes {
  public:
    void message(const QString&) override {}
    void error(const QString&) override {}
    BoxAnswer confirm(const QString&, ConfirmStyle) override { return BoxAnswer::Closed; }
    BoxAnswer confirmGridDeletion() override { return BoxAnswer::Closed; }
};

// A CSV field: quoted when it holds a comma, a quote or a line break, with
// quotes doubled.
QString csvField(const QString& s) {
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) &&
        !s.contains(QLatin1Char('\n')) && !s.contains(QLatin1Char('\r')))
        return s;
    QString q = s;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// A tab-separated cell: tabs and line breaks inside a cell would break the
// line's shape, so they become blanks.
QString tsvField(const QString& s) {
    QString t = s;
    for (QChar& c : t)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return t;
}

}  // namespace

int runOverview(const Args& args) {
    std::string dir;
    bool csv = false;
    for (const std::string& a : args) {
        if (a == "--csv")
            csv = true;
        else if (!a.empty() && a[0] == '-')
            return usageError("option inconnue " + a);
        else if (dir.empty())
            dir = a;
        else
            return usageError("overview attend un seul dossier");
    }
    if (dir.empty()) return usageError("overview attend le dossier qui contient « data »");

    NoBoxes boxes;
    Conversions conv = Conversions::forSystem();
    const auto lock = lockDataFolder(dbase::joinPath(dir, kDataDir), false);
    Tdata data(dbase::Env::posix(), dbase::joinPath(dir, kDataDir), boxes, conv);
    data.setReadOnly(true);
    // The tables open in the main window's order; the first that cannot be
    // opened stops with the program's own message.
    for (TTable* t : {&data.Tanalyse, &data.Tarticle, &data.Tbus, &data.Tbusoperation,
                      &data.Tcontrole, &data.Tcpville, &data.Tdetailcommande, &data.Tentretien,
                      &data.Tfournisseur, &data.Theader, &data.Tkm, &data.Toperation,
                      &data.Tproprietaire, &data.Ttypebus, &data.Ttypeop, &data.Ttempo})
        t->open();
    std::vector<OverviewRow> rows = computeFleetOverview(data, QDate::currentDate());

    std::string out;
    const char* eol = csv ? "\r\n" : "\n";
    if (csv)
        out += std::string(
                   "Plaque,Identification,Modèle,Contrôle technique,Kilomètres,"
                   "Prochaine opération") +
               eol;
    for (const OverviewRow& row : rows) {
        QString line;
        for (size_t c = 0; c < row.cells.size(); ++c) {
            if (c) line += csv ? QLatin1Char(',') : QLatin1Char('\t');
            line += csv ? csvField(row.cells[c]) : tsvField(row.cells[c]);
        }
        out += line.toStdString();
        out += eol;
    }
    std::cout << out << std::flush;
    return std::cout ? kOk : kFailed;
}

}  // namespace corvanel::tool
