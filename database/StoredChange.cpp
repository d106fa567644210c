/*
 * Wraps several writes into one store change. The constructor begins it, and commit() commits it.
 * The destructor rolls it back and makes every table read its files again when commit() was never
 * reached.
 */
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
    reloadTables(data_);
}

void StoredChange::commit() {
    // done_ is set before committing, so a failed commit is not rolled back a second time by the
    // destructor.
    done_ = true;
    try {
        data_.store().commitChange();
    } catch (const dbase::Error& e) {
        reloadTables(data_);
        throw DataError(QString::fromUtf8(e.what()));
    }
}

void reloadTables(Tdata& data) noexcept {
    for (TTable* t : data.tables()) t->reloadFiles();
}

void placeAfterStored(Tdata& data, const std::function<void()>& place) noexcept {
    try {
        place();
    } catch (const std::exception&) {
        reloadTables(data);
    }
}

}  // namespace corvanel
