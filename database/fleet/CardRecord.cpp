/*
 * Helpers for card windows: one stores the shown record and finds it again by its identifier, and
 * the other restores the earlier record when a new card is dropped.
 */
#include "database/fleet/CardRecord.h"

namespace corvanel {

bool storeShownRecord(TTable& table, const QString& idField, const cat::Tag& tag) {
    const bool untouchedNew = table.state() == DataSetState::Insert && !table.modified();
    // This is read before setFiltered moves to the first row. An untouched new record gets no
    // value, so no locate follows.
    const QVariant shown = untouchedNew ? QVariant() : table.fieldByName(idField).value();
    table.setFiltered(false);
    table.setIndexName(tag);
    table.postIfEditing();
    return shown.isValid() && table.locate(idField, shown);
}

void appendAndShowCard(TTable& table, const QString& idField,
                       const std::function<bool()>& showCard) {
    const QVariant before = table.isEmpty() ? QVariant() : table.fieldByName(idField).value();
    table.append();
    if (!showCard() && before.isValid()) table.locate(idField, before);
}

}  // namespace corvanel
