// The data folder as a row store: the dBase files of the catalogue's tables,
// opened as they are first asked for, their production indexes giving the
// orders. Row ids are record numbers.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "database/dbase/File.h"
#include "database/dbase/Table.h"
#include "database/store/RowStore.h"

namespace corvanel {

class FolderStore : public RowStore {
  public:
    // Before: env and the folder outlive the store; for apply() to store
    // whole or nothing, env is the folder's dbase::JournalEnv (its stored
    // change), as the data module's is. With Access::ReadOnly every apply()
    // throws.
    FolderStore(dbase::Env& env, std::string dataDir, dbase::Access access);
    ~FolderStore() override;

    std::unique_ptr<RowOrder> order(const TableSchema& t, const std::string& tag,
                                    const std::vector<std::string>& fields) override;
    std::unique_ptr<RowOrder> orderReversed(const TableSchema& t, const std::string& tag,
                                            const std::vector<std::string>& fields) override;
    void forEachWhere(const TableSchema& t, const std::string& tag, const std::string& field,
                      const Value& value, const std::vector<std::string>& fields,
                      const std::function<bool(const Row&)>& fn) override;
    std::optional<Row> seek(const TableSchema& t, const std::string& tag, const Value& value,
                            const std::vector<std::string>& fields) override;
    std::optional<Row> row(const TableSchema& t, RowId id,
                           const std::vector<std::string>& fields) override;
    void scan(const TableSchema& t, const std::vector<std::string>& fields,
              const std::function<void(const Row&)>& fn) override;
    std::vector<RowId> apply(const std::vector<RowWrite>& writes) override;

    // The open table file of t (opened on first use). Throws dbase::Error
    // naming the file when it cannot be opened.
    dbase::Table& table(const TableSchema& t);

  private:
    const dbase::Tag& tagOf(const TableSchema& t, const std::string& tag);
    std::unique_ptr<RowOrder> tagOrder(const TableSchema& t, const std::string& tag,
                                       const std::vector<std::string>& fields, bool reversed);
    std::vector<int> fileFields(const TableSchema& t, const std::vector<std::string>& fields);
    Row read(dbase::Table& table, uint32_t recno, const std::vector<int>& fields) const;

    dbase::Env& env_;
    std::string dataDir_;
    dbase::Access access_;
    std::map<const TableSchema*, std::unique_ptr<dbase::Table>> tables_;
};

}  // namespace corvanel
