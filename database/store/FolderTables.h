// The data folder's tables as the table cursors open them: each cursor's
// table file, memo file and production index, through the folder's Env (the
// data module's is its rollback journal, which makes a stored change whole).
// Row ids are record numbers; orders are the production index's tags.
#pragma once

#include <memory>
#include <string>

#include "database/dbase/File.h"
#include "database/store/TableStore.h"

namespace corvanel {

class FolderTables : public TableStore {
  public:
    // Before: env outlives the store. dataDir holds the table files under
    // the catalogue's file names.
    FolderTables(dbase::Env& env, std::string dataDir);

    std::unique_ptr<OpenTable> openTable(const TableSchema& t, bool writable) override;
    std::string location(const TableSchema& t) const override;
    void beginChange() override { env_.beginChange(); }
    void commitChange() override { env_.commitChange(); }
    void rollbackChange() noexcept override { env_.rollbackChange(); }

  private:
    dbase::Env& env_;
    std::string dataDir_;
};

}  // namespace corvanel
