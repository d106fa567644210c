// A PostgreSQL database holding the catalogue's tables (as the export makes
// them, see ServerSchema.h) as a row store. Row ids are the identifier, or
// the rowid of a table without one. Orders are the tags' indexes, read a
// page at a time (pages growing fourfold from 256 rows); a stored change is
// one transaction; identifiers come from the tables' sequences.
#pragma once

#include "database/pg/Connection.h"
#include "database/store/RowStore.h"

namespace pg {

using corvanel::TableSchema;

class ServerStore : public corvanel::RowStore {
  public:
    // Before: c outlives the store and has no transaction open between
    // calls.
    explicit ServerStore(Connection& c) : c_(c) {}

    std::unique_ptr<corvanel::RowOrder> order(const TableSchema& t, const std::string& tag,
                                              const std::vector<std::string>& fields) override;
    std::unique_ptr<corvanel::RowOrder> orderReversed(
        const TableSchema& t, const std::string& tag,
        const std::vector<std::string>& fields) override;
    void forEachWhere(const TableSchema& t, const std::string& tag, const std::string& field,
                      const corvanel::Value& value, const std::vector<std::string>& fields,
                      const std::function<bool(const corvanel::Row&)>& fn) override;
    std::optional<corvanel::Row> seek(const TableSchema& t, const std::string& tag,
                                      const corvanel::Value& value,
                                      const std::vector<std::string>& fields) override;
    std::optional<corvanel::Row> row(const TableSchema& t, corvanel::RowId id,
                                     const std::vector<std::string>& fields) override;
    void scan(const TableSchema& t, const std::vector<std::string>& fields,
              const std::function<void(const corvanel::Row&)>& fn) override;
    void scanValues(const TableSchema& t, const std::vector<std::string>& fields,
                    const std::function<void(const corvanel::Row&)>& fn) override;
    std::vector<corvanel::RowId> apply(const std::vector<corvanel::RowWrite>& writes) override;

  private:
    // scan() and scanValues(): with the identity column or without.
    void read(const TableSchema& t, const std::vector<std::string>& fields, bool withId,
              const std::function<void(const corvanel::Row&)>& fn);

    Connection& c_;
};

}  // namespace pg
