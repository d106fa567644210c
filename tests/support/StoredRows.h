// Rows of the catalogue's tables as tests write and read them: a row added
// through its cursor (so that the table's record rules run, as in the
// program), and what the table file holds, read through a second, read-only
// opening: what is stored, not what is pending.
#pragma once

#include <QDate>
#include <QString>
#include <QVariant>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "database/cursor/TTable.h"
#include "database/dbase/Table.h"

namespace corvanel::test {

// Field name -> value, as TField::setValue takes it.
using Values = std::vector<std::pair<const char*, QVariant>>;
// Rows as texts, one per row, cells joined by "|".
using Rows = std::vector<std::string>;

// Appends a row (the table's handlers run), writes the values and posts.
inline void addRow(TTable& table, const Values& values) {
    table.append();
    for (const auto& [name, v] : values) table.fieldByName(QString::fromLatin1(name)).setValue(v);
    table.post();
}

// A stored value as text: numbers in the general format, dates yyyy-mm-dd,
// booleans T or F, empty as "".
inline std::string storedText(const dbase::FieldValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* d = std::get_if<double>(&v)) return QString::number(*d, 'g', 15).toStdString();
    if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "T" : "F";
    if (const auto* d = std::get_if<dbase::Date>(&v))
        return QDate(d->year, d->month, d->day).toString(Qt::ISODate).toStdString();
    return "";
}

// The live records of the table's file, in record order, each as the texts
// of the given fields joined by "|".
inline Rows stored(const TTable& table, const std::vector<std::string>& fields) {
    auto file = dbase::Table::open(dbase::Env::posix(), table.filePath(), dbase::Access::ReadOnly);
    Rows rows;
    for (uint32_t r = 1; r <= file->recordCount(); ++r) {
        if (file->isDeleted(r)) continue;
        std::string row;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i) row += "|";
            row += storedText(file->get(r, file->dbf().fieldIndex(fields[i])));
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace corvanel::test
