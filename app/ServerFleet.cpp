/*
 * Opens a fleet stored in PostgreSQL and wires it into the program. Opening connects, opens every
 * catalogue table over the connection, and asks the server which tables this role may not change.
 * A failure at any of these steps ends in a single error box and no fleet. `watchServerFleet` then
 * starts a change watch that recomputes the main window's overview after each refresh.
 * `applyServerRights` turns the list of unwritable tables into read-only flags on the data module,
 * for the whole module or table by table.
 */
#include "app/ServerFleet.h"

#include "app/Application.h"
#include "database/Boxes.h"
#include "database/Udata.h"
#include "database/catalogue/Schema.h"
#include "database/pg/ServerSchema.h"
#include "database/store/RowConflict.h"

namespace corvanel {

std::optional<ServerFleet> openServerFleet(const QString& conninfo, Boxes& boxes) {
    const std::string text = conninfo.toStdString();
    // The name is taken from the text alone first, so a connection that fails can still name its
    // database and server in the box. Once connected, the connection's own description replaces
    // it.
    std::string name = pg::Connection::describe(text);
    try {
        ServerFleet fleet;
        fleet.connection = std::make_unique<pg::Connection>(text);
        name = fleet.connection->describe();
        fleet.tables = std::make_unique<pg::ServerTables>(*fleet.connection);
        // Every table there, with the catalogue's columns: a database the
        // fleet was not exported to is told now, not at the first window.
        for (const TableSchema& t : schema()) fleet.tables->openTable(t, false);
        fleet.unwritable = pg::unwritableTables(*fleet.connection);
        fleet.name = QString::fromStdString(name);
        return fleet;
    } catch (const std::exception& e) {
        // An empty name gives no parentheses: "…PostgreSQL : <why>".
        const QString where =
            name.empty() ? QString() : QStringLiteral(" (%1)").arg(QString::fromStdString(name));
        boxes.error(QStringLiteral("Impossible d'ouvrir la flotte du serveur PostgreSQL%1 : %2")
                        .arg(where, QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

std::unique_ptr<pg::ChangeWatch> watchServerFleet(ServerFleet& fleet, Application& app,
                                                  Boxes& boxes) {
    try {
        auto watch =
            std::make_unique<pg::ChangeWatch>(*fleet.connection, *fleet.tables, app.data());
        Forms& forms = app.forms();
        // The list of refreshed tables is ignored: every refresh recomputes the whole overview.
        // `forms` is captured by reference, so it must outlive the watch.
        watch->onRefreshed = [&forms](const std::vector<std::string>&) {
            forms.CalculEntretienControle();
        };
        return watch;
    } catch (const std::exception& e) {
        boxes.error(QStringLiteral("Les modifications des autres postes ne s'afficheront qu'à "
                                   "la prochaine ouverture des listes : %1")
                        .arg(QString::fromUtf8(e.what())));
        return nullptr;
    }
}

void applyServerRights(const ServerFleet& fleet, Tdata& data) {
    // The role can change nothing when the count of unwritable tables equals the catalogue's
    // count. The whole data module then becomes read-only under a single notice.
    if (fleet.unwritable.size() == schema().size()) {
        data.setReadOnly(true, QString::fromUtf8(kReadOnlyAccount),
                         QStringLiteral("Les données sont ouvertes en lecture seule : "
                                        "l'administrateur du serveur peut donner à ce compte "
                                        "le droit de modifier la flotte."));
        return;
    }
    // Each unwritable schema is matched to its cursor by address, not by name. Only that cursor
    // refuses stores, with a message naming its table.
    for (const TableSchema* t : fleet.unwritable)
        for (TTable* cursor : data.tables())
            if (&cursor->schema() == t)
                cursor->setReadOnly(
                    true, QStringLiteral("Lecture seule : ce compte ne peut pas modifier %1 ; "
                                         "l'administrateur du serveur peut lui en donner le "
                                         "droit")
                              .arg(QString::fromUtf8(recordNoun(*t).thisOne)));
}

QString serverTitle(const QString& title, const QString& name) {
    return title + QStringLiteral(" — ") + name;
}

}  // namespace corvanel
