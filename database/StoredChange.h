// One stored change made of several writes: the rows one operation makes
// (the day's mileage rows, say) reach the files all together or not at all.
#pragma once

#include <functional>

namespace corvanel {

class Tdata;

// Every post and deletion made through the data module's tables while the
// scope lives joins one stored change of their store (the data folder's
// journal).
//
// Before: no other scope of the same data module is nested inside out of
// order (scopes nest like blocks). After commit(): the writes are stored
// whole. Otherwise (an exception leaves the block, or commit fails) nothing
// of them is stored and every open table shows its files again (see
// TTable::reloadFiles): a table left in Insert keeps its pending record.
class StoredChange {
  public:
    explicit StoredChange(Tdata& data);
    ~StoredChange();
    StoredChange(const StoredChange&) = delete;
    StoredChange& operator=(const StoredChange&) = delete;

    // Stores the writes (the outermost scope) or hands them to the scope
    // around. Throws DataError with the storage layer's French message when
    // storing fails; the change is then rolled back.
    void commit();

  private:
    Tdata& data_;
    bool done_ = false;
};

// After a change was stored (commit() returned): runs place, what places the
// cursors on what was stored. A failure there (the connection lost right
// after the COMMIT) is no failure of the change: every open table reads its
// store again (connecting again; while the server is away, the
// reconnection refreshes them) and nothing is thrown.
void placeAfterStored(Tdata& data, const std::function<void()>& place) noexcept;

// Every open table shows its store again (TTable::reloadFiles).
void reloadTables(Tdata& data) noexcept;

}  // namespace corvanel
