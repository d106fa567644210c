/*
 * Decides whether the pending change on the bus table may be stored: an empty string lets it
 * through, a French message says why not. It checks in order the table's state, a filled
 * identifier, that no other stored row holds the same identifier, and, for an edited bus whose
 * identifier changed, that none of five referring tables locates the old one.
 */
#include "windows/bus/BusIdentifier.h"

#include "database/Udata.h"

namespace corvanel::bus {

QString busIdentifierProblem(Tdata& data, const QVariant& shownId) {
    TTable& bus = data.Tbus;
    const DataSetState state = bus.state();
    if (state == DataSetState::Browse || state == DataSetState::Inactive) return {};
    // An insert nobody touched is left to completing, which discards it, so it gets no message.
    if (state == DataSetState::Insert && !bus.modified()) return {};

    TField& idField = bus.fieldByName(QStringLiteral("BUS_ID"));
    const QVariant id = idField.value();
    if (!id.isValid()) return QStringLiteral("L'identifiant du bus doit être rempli");

    const double value = id.toDouble();
    const QString text = idField.asString();
    const int current = bus.currentRow();
    // The row being checked and rows not yet stored are skipped. Values compare as doubles, so a
    // stored 12 matches a typed "12".
    for (int row = 0, n = bus.rowCount(); row < n; ++row) {
        if (row == current || bus.isPendingRow(row)) continue;
        const QVariant other = idField.valueAt(row);
        if (other.isValid() && other.toDouble() == value)
            return QStringLiteral("L'identifiant %1 est déjà celui d'un autre bus").arg(text);
    }

    // Only a stored bus whose identifier changed is checked against the other tables: shown 12 and
    // typed 14 means each table is searched for 12.
    if (state == DataSetState::Edit && shownId.isValid() && shownId.toDouble() != value) {
        struct Reference {
            TTable* table;
            const char* field;
        };
        const Reference refs[] = {{&data.Tanalyse, "ANA_BUS_ID"},
                                  {&data.Tentretien, "ENT_BUS_ID"},
                                  {&data.Tkm, "KM_BUS_ID"},
                                  {&data.Tcontrole, "CONT_BUSID"},
                                  {&data.Tdetailcommande, "DET_BUS_ID"}};
        for (const Reference& r : refs) {
            // A table that is not active is not searched, so it never blocks the change.
            if (!r.table->active()) continue;
            if (r.table->locate(QString::fromLatin1(r.field), QVariant(shownId.toDouble())))
                return QStringLiteral(
                           "L'identifiant du bus %1 ne peut pas être changé : d'autres tables "
                           "s'y rapportent")
                    .arg(data.conversions().formatNumber(shownId.toDouble()));
        }
    }
    return {};
}

}  // namespace corvanel::bus
