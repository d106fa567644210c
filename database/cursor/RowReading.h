// Reading a table's rows by position, without moving its current row and
// without completing anything: for computations that look over whole tables
// (the fleet overview, the orders' documents).
#pragma once

#include <QVariant>
#include <cmath>
#include <initializer_list>
#include <optional>

#include "database/cursor/DataError.h"
#include "database/cursor/TField.h"
#include "database/cursor/TTable.h"

namespace corvanel {

// Identifiers and references are whole numbers; an empty one reads 0, as
// reading a field "as an integer" does.
inline qint64 idAt(const TField& f, int row) {
    QVariant v = f.valueAt(row);
    if (!v.isValid()) return 0;
    return static_cast<qint64>(std::llround(v.toDouble()));
}

// An identifier or a reference; nullopt when empty: it refers to no row.
inline std::optional<qint64> reference(std::optional<double> v) {
    if (!v) return std::nullopt;
    return static_cast<qint64>(std::llround(*v));
}
inline std::optional<qint64> refAt(const TField& f, int row) {
    return reference(f.numberAt(row));
}
inline std::optional<qint64> refIn(const StoredFields& r, const TField& f) {
    return r.reference(f);
}

// A number, or nothing when the field is empty.
inline std::optional<double> numberAt(const TField& f, int row) {
    QVariant v = f.valueAt(row);
    if (!v.isValid()) return std::nullopt;
    return v.toDouble();
}

// Calls fn(row) for every stored visible row of the table (a pending new
// row is not data yet).
template <class Fn>
void forEachRow(const TTable& t, Fn fn) {
    const int n = t.rowCount();
    for (int r = 0; r < n; ++r)
        if (!t.isPendingRow(r)) fn(r);
}

// Throws the closed-table message of the first table of `tables` that is
// closed: a computation over several tables checks them all first.
inline void requireOpen(std::initializer_list<const TTable*> tables) {
    for (const TTable* t : tables)
        if (!t->active())
            throw DataError(t->name() + QStringLiteral(": Impossible d'effectuer cette opération "
                                                       "sur un ensemble de données fermé"));
}

}  // namespace corvanel
