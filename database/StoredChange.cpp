#include "database/StoredChange.h"

#include "database/Udata.h"
#include "database/dbase/Error.h"

namespace corvanel {

StoredChange::StoredChange(Tdata& data) : data_(data) {
    data_.store().beginChange();
}

StoredChange::~StoredChange() {
    if (done_) return;
    data_.store().rollbackChange();
    reloadTables();
}

void StoredChange::commit() {
    done_ = true;
    try {
        data_.store().commitChange();
    } catch (const dbase::Error& e) {
        reloadTables();
        throw DataError(QString::fromUtf8(e.what()));
    }
}

void StoredChange::reloadTables() noexcept {
    for (TTable* t : data_.tables()) t->reloadFiles();
}

}  // namespace corvanel
