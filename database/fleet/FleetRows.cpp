/*
 * Implements the two sources behind FleetRows. CursorRows reads the data module's TTable cursors,
 * either as visible rows by number (CursorRow) or as stored records (CursorRecord). StoreRows
 * reads a RowStore's ordered or scanned rows, each a Row of variant values (StoreRow). On every
 * call, the step's field list is first turned into the source's own handles: TField pointers for a
 * cursor, field names for a store. A row view holds only references to those handles and to the
 * current row, so it is valid only inside the callback that receives it.
 */
#include "database/fleet/FleetRows.h"

#include <cstdint>

#include "database/Udata.h"
#include "database/cursor/RowReading.h"
#include "database/fleet/FleetOverview.h"
#include "database/store/RowStore.h"

namespace corvanel {

// Built on number(), so each source only has to supply the three typed reads.
std::optional<qint64> RowView::ref(size_t field) const {
    return reference(number(field));
}

// The callback always answers true, so the walk runs from row 0 to the last row.
void FleetRows::inOrder(const cat::Table& table, const Fields& fields, const Sink& fn) {
    walk(table, fields, [&](const RowView& r) {
        fn(r);
        return true;
    });
}

namespace {

// ---- Over the cursors ------------------------------------------------------

std::vector<const TField*> fieldsOf(const TTable& t, const FleetRows::Fields& fields) {
    std::vector<const TField*> out;
    out.reserve(fields.size());
    // The handles keep the order of `fields`, so position k in a RowView reads field k.
    for (const cat::Field& f : fields) out.push_back(&t.fieldByName(f));
    return out;
}

// Row `row` of the cursor's visible rows.
class CursorRow final : public RowView {
  public:
    // Holds a reference to the vector built inside the walk, so it must not outlive that call.
    CursorRow(const std::vector<const TField*>& fields, int row) : fields_(fields), row_(row) {}
    std::optional<double> number(size_t k) const override { return fields_[k]->numberAt(row_); }
    QString text(size_t k) const override { return fields_[k]->textAt(row_); }
    QDate date(size_t k) const override { return fields_[k]->dateAt(row_); }

  private:
    const std::vector<const TField*>& fields_;
    int row_;
};

// A stored record of the cursor's table.
class CursorRecord final : public RowView {
  public:
    CursorRecord(const std::vector<const TField*>& fields, const StoredFields& r)
        : fields_(fields), r_(r) {}
    std::optional<double> number(size_t k) const override { return r_.number(*fields_[k]); }
    QString text(size_t k) const override { return r_.text(*fields_[k]); }
    QDate date(size_t k) const override { return r_.date(*fields_[k]); }

  private:
    const std::vector<const TField*>& fields_;
    const StoredFields& r_;
};

class CursorRows final : public FleetRows {
  public:
    CursorRows(std::function<const TTable&(const cat::Table&)> tableOf, const Conversions& conv)
        : tableOf_(std::move(tableOf)), conv_(conv) {}
    const Conversions& conversions() const override { return conv_; }

    void walk(const cat::Table& table, const Fields& fields, const Walk& fn, int from) override {
        const TTable& t = tableOf_(table);
        const auto f = fieldsOf(t, fields);
        // The walk ends where the rows do, without counting them (a long
        // table on a server); the pending row is no row given.
        int given = 0;
        for (int r = 0; t.hasRow(r); ++r) {
            // The pending row is skipped before `given` counts it, so `from` counts only given
            // rows. With from = 2 and row 1 pending, rows 0 and 2 are skipped and row 3 is the
            // first passed to fn.
            if (t.isPendingRow(r) || given++ < from) continue;
            if (!fn(CursorRow(f, r))) return;
        }
    }

    void walkBack(const cat::Table& table, const Fields& fields, const Walk& fn) override {
        const TTable& t = tableOf_(table);
        const auto f = fieldsOf(t, fields);
        // Every stored row in the tag's order: read from its end. Otherwise
        // (a filter) the visible rows, counted.
        if (t.forEachFromLast([&](const StoredFields& r) { return fn(CursorRecord(f, r)); }))
            return;
        // Here rowCount() is needed because the visible rows are read from their end.
        for (int r = t.rowCount() - 1; r >= 0; --r)
            if (!t.isPendingRow(r) && !fn(CursorRow(f, r))) return;
    }

    void everyRow(const cat::Table& table, const Fields& fields, const Sink& fn) override {
        const TTable& t = tableOf_(table);
        const auto f = fieldsOf(t, fields);
        t.forEachStoredRecord([&](const StoredFields& r) { fn(CursorRecord(f, r)); });
    }

    bool following(const cat::Table& table, const cat::Field& field, qint64 value,
                   const Fields& fields, const Walk& fn) override {
        const TTable& t = tableOf_(table);
        const auto f = fieldsOf(t, fields);
        // The key is given as a double in a QVariant. The answer, false when the tag does not lead
        // with `field`, is passed back to the caller.
        return t.forEachWithKeyRest(field, QVariant(double(value)),
                                    [&](const StoredFields& r) { return fn(CursorRecord(f, r)); });
    }

    bool firstWhere(const cat::Table& table, const cat::Field& field, qint64 value,
                    const Fields& fields, const Sink& fn) override {
        const TTable& t = tableOf_(table);
        // findRow answers a negative row when no row matches. The field handles are resolved only
        // once a row is found.
        const int row = t.findRow(field, QVariant(double(value)));
        if (row < 0) return false;
        fn(CursorRow(fieldsOf(t, fields), row));
        return true;
    }

    // Past this many buses, a search and a read further down cost less on the cursors.
    size_t followLimit() const override { return kBusesFollowed; }

  private:
    std::function<const TTable&(const cat::Table&)> tableOf_;
    const Conversions& conv_;
};

// ---- Over a row store ------------------------------------------------------

class StoreRow final : public RowView {
  public:
    explicit StoreRow(const Row& r) : r_(r) {}
    std::optional<double> number(size_t k) const override {
        const Value& v = r_.values[k];
        // Stored numbers come as double or as int64, and an int64 is converted to double. Any
        // other value, an empty one included, reads as nullopt.
        if (const double* d = std::get_if<double>(&v)) return *d;
        if (const int64_t* i = std::get_if<int64_t>(&v)) return double(*i);
        return std::nullopt;
    }
    QString text(size_t k) const override {
        // A value that is not a string reads as an empty QString.
        if (const std::string* s = std::get_if<std::string>(&r_.values[k]))
            return QString::fromStdString(*s);
        return {};
    }
    QDate date(size_t k) const override {
        if (const dbase::Date* d = std::get_if<dbase::Date>(&r_.values[k]))
            return QDate(d->year, d->month, d->day);
        return {};
    }

  private:
    const Row& r_;
};

std::vector<std::string> namesOf(const FleetRows::Fields& fields) {
    std::vector<std::string> out;
    out.reserve(fields.size());
    for (const cat::Field& f : fields) out.emplace_back(f.name);
    return out;
}

class StoreRows final : public FleetRows {
  public:
    StoreRows(RowStore& store, const Conversions& conv) : store_(store), conv_(conv) {}
    const Conversions& conversions() const override { return conv_; }

    void walk(const cat::Table& table, const Fields& fields, const Walk& fn, int from) override {
        const TableSchema& t = tableSchema(table);
        // Ordered on the table's primary tag and limited to the named fields, so values[k] matches
        // fields[k].
        auto order = store_.order(t, t.tag.name, namesOf(fields));
        Row row;
        // Rows before `from` are still read from the order and then dropped.
        for (int r = 0; order->next(row); ++r)
            if (r >= from && !fn(StoreRow(row))) return;
    }

    void walkBack(const cat::Table& table, const Fields& fields, const Walk& fn) override {
        const TableSchema& t = tableSchema(table);
        auto order = store_.orderReversed(t, t.tag.name, namesOf(fields));
        Row row;
        while (order->next(row))
            if (!fn(StoreRow(row))) return;
    }

    void everyRow(const cat::Table& table, const Fields& fields, const Sink& fn) override {
        store_.scanValues(tableSchema(table), namesOf(fields),
                          [&](const Row& r) { fn(StoreRow(r)); });
    }

    bool following(const cat::Table& table, const cat::Field& field, qint64 value,
                   const Fields& fields, const Walk& fn) override {
        const TableSchema& t = tableSchema(table);
        // The store answers for any field, so this always returns true, even when no row matched.
        store_.forEachWhere(t, t.tag.name, field.name, double(value), namesOf(fields),
                            [&](const Row& r) { return fn(StoreRow(r)); });
        return true;
    }

    bool firstWhere(const cat::Table& table, const cat::Field& field, qint64 value,
                    const Fields& fields, const Sink& fn) override {
        bool found = false;
        // Stops after the first matching row by answering false, and records that a row was seen.
        following(table, field, value, fields, [&](const RowView& r) {
            fn(r);
            found = true;
            return false;
        });
        return found;
    }

    // On a store, following() is worth it for every bus.
    size_t followLimit() const override { return SIZE_MAX; }

  private:
    RowStore& store_;
    const Conversions& conv_;
};

}  // namespace

std::unique_ptr<FleetRows> cursorRows(const Tdata& data) {
    // Captures `data` by reference, so the returned object must not outlive it.
    return std::make_unique<CursorRows>(
        [&data](const cat::Table& t) -> const TTable& { return data.table(t); },
        data.conversions());
}

std::unique_ptr<FleetRows> cursorRows(const TTable& table, const Conversions& conv) {
    // Every table asked for resolves to this one cursor, so steps run through it may name only its
    // table.
    return std::make_unique<CursorRows>(
        [&table](const cat::Table&) -> const TTable& { return table; }, conv);
}

std::unique_ptr<FleetRows> storeRows(RowStore& store, const Conversions& conv) {
    return std::make_unique<StoreRows>(store, conv);
}

}  // namespace corvanel
