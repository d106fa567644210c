/*
 * Keeps a data source's binding to one table and the links of its bound controls. Binding and
 * unbinding go through the table's attach and detach, so the table can reach this source; the
 * table calls updateRecord to flush typed text.
 */
#include "database/cursor/TDataSource.h"

#include <algorithm>

#include "database/cursor/TTable.h"

namespace corvanel {

TDataSource::TDataSource(const QString& name, TTable* dataSet, QObject* parent)
    : QObject(parent), name_(name) {
    setObjectName(name);
    setDataSet(dataSet);
}

TDataSource::~TDataSource() {
    // Unbinding here means the table never calls a destroyed source.
    setDataSet(nullptr);
}

void TDataSource::setDataSet(TTable* dataSet) {
    // Rebinding the same table emits no signals.
    if (dataSet == dataSet_) return;
    if (dataSet_) dataSet_->detach(this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->attach(this);
    // Both signals fire so that bound controls re-read their rows and state from the new table, or
    // find it empty.
    emit dataSetChanged();
    emit stateChanged();
}

void TDataSource::addLink(DataLink* link) {
    // Adding a link twice has no effect, so each link is updated once.
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TDataSource::removeLink(DataLink* link) {
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TDataSource::edit() {
    if (!dataSet_ || !autoEdit_) return;
    dataSet_->edit();
}

void TDataSource::updateRecord() {
    // Iterating a copy keeps the loop valid if updateData adds or removes links. A DataError
    // thrown by one link stops the links after it.
    for (DataLink* link : std::vector<DataLink*>(links_)) link->updateData();
}

}  // namespace corvanel
