// The one read path of the fleet's computations: each step (the newest
// readings, the latest inspections, the buses, what is due) is written once
// over FleetRows and runs the same over the data module's cursors and over a
// row store (the folder, a database).
//
// A step names a table and the fields it wants; each row reaches it as a
// RowView, read by the fields' positions in that list. Reads of an empty
// field give nullopt, "" or a null QDate, as the cursors' numberAt, textAt
// and dateAt do.
//
// The two sources differ in what they see, and only there:
//  - over the cursors (cursorRows): the rows "in order" are the visible rows
//    of the cursor, in its current tag and filter, its pending row left
//    out; "every row" is every stored record, whatever the filter; the
//    pending changes are not seen (complete them first);
//  - over a row store (storeRows): the rows in order are the table's rows in
//    the order of its primary tag, every row the store's fastest read.
#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "database/catalogue/Catalogue.h"

namespace corvanel {

class Conversions;
class RowStore;
class TTable;
class Tdata;

class RowView {
  public:
    virtual ~RowView() = default;
    virtual std::optional<double> number(size_t field) const = 0;
    virtual QString text(size_t field) const = 0;
    virtual QDate date(size_t field) const = 0;
    // An identifier or a reference: the number rounded to a whole one.
    std::optional<qint64> ref(size_t field) const;
};

class FleetRows {
  public:
    using Fields = std::vector<cat::Field>;
    using Sink = std::function<void(const RowView&)>;
    // Answers false to stop.
    using Walk = std::function<bool(const RowView&)>;

    virtual ~FleetRows() = default;
    virtual const Conversions& conversions() const = 0;

    // The rows of the table in order, from row `from` on (the first being
    // row 0), until fn answers false. Before: every field belongs to the
    // table.
    virtual void walk(const cat::Table& table, const Fields& fields, const Walk& fn,
                      int from = 0) = 0;
    // The same rows from the last towards the first (the oldest readings
    // first), until fn answers false: the bottom of the order costs what its
    // top costs.
    virtual void walkBack(const cat::Table& table, const Fields& fields, const Walk& fn) = 0;
    // Every row of the table in order.
    void inOrder(const cat::Table& table, const Fields& fields, const Sink& fn);
    // Every stored row of the table, read once in the fastest order.
    virtual void everyRow(const cat::Table& table, const Fields& fields, const Sink& fn) = 0;

    // The rows of the order holding `value` in `field` (the readings of one
    // bus, newest day first), in that order, until fn answers false; a few
    // index searches for each day met, whatever the table's size. False,
    // without calling fn, when the order has no day ahead of the field (a
    // cursor on another tag).
    virtual bool following(const cat::Table& table, const cat::Field& field, qint64 value,
                           const Fields& fields, const Walk& fn) = 0;
    // The first row of the order holding `value` in `field`, through a
    // search; false when there is none.
    virtual bool firstWhere(const cat::Table& table, const cat::Field& field, qint64 value,
                            const Fields& fields, const Sink& fn) = 0;
    // How many buses following() is worth it for, before a search of each
    // and a read further down costs less: a few on the cursors, whose
    // search reads the table once a session; any number on a store.
    virtual size_t followLimit() const = 0;
};

// Over the cursors of `data` (the readings' cursor `km` in its current tag:
// a caller that wants the readings newest first puts it on IKM_PK).
std::unique_ptr<FleetRows> cursorRows(const Tdata& data);
// Over one cursor alone: its table only (the readings, the inspections).
std::unique_ptr<FleetRows> cursorRows(const TTable& table, const Conversions& conv);
// Over a row store.
std::unique_ptr<FleetRows> storeRows(RowStore& store, const Conversions& conv);

}  // namespace corvanel
