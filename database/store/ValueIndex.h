// A lookup structure over one field of an open table: for each value, the
// live records holding it, in ascending record number.
//
// Table cursors use it to answer searches on fields that no tag of the
// current order is keyed on, without reading the whole table each time: it is
// built once, by one pass over the table file, and kept current by the
// cursor on every write it makes.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/dbase/FieldCodec.h"
#include "database/dbase/Table.h"

namespace corvanel {

class ValueIndex {
  public:
    // A byte string equal for two values exactly when the values are equal:
    // numbers compare as doubles (whole numbers stored as integers included),
    // text byte for byte, dates by day. "" for an empty value.
    static std::string key(const dbase::FieldValue& v);

    // Builds the structure for field `field` (not a memo field) over every
    // live record of `table`. Throws dbase::Error when a record cannot be
    // read or decoded.
    ValueIndex(const dbase::Table& table, int field);
    // An empty structure for field `field`, filled by add() (a store that
    // reads the field's values itself).
    explicit ValueIndex(int field) : field_(field) {}

    int field() const { return field_; }
    // The records holding the value of that key, ascending; nullptr when none.
    const std::vector<uint32_t>* find(const std::string& key) const;
    // Record recno now holds the value of key / no longer holds it.
    void add(const std::string& key, uint32_t recno);
    void remove(const std::string& key, uint32_t recno);
    void clear() {
        map_.clear();
        whole_.clear();
    }

  private:
    std::vector<uint32_t>* slot(const std::string& key);

    int field_;
    // Whole numbers (identifiers, references) by their value; every other
    // value by its key.
    std::unordered_map<int64_t, std::vector<uint32_t>> whole_;
    std::unordered_map<std::string, std::vector<uint32_t>> map_;
};

}  // namespace corvanel
