/*
 * Maps each value of one table field to the record numbers holding it, so lookups need not reread
 * the table. key() turns a value into a byte string tagged by its type. slot() and find() send
 * keys that hold a whole number within ±2^53 to an integer map, and every other key to a string
 * map. This makes the constructor's fast path and key()-based calls meet in the same list. The
 * constructor fills the lists in one scan; add() and remove() keep them current afterwards.
 */
#include "database/store/ValueIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvanel {

namespace {

// Whole numbers a double holds exactly.
constexpr double kWholeLimit = 9007199254740992.0;  // 2^53

// The whole number of a key made by ValueIndex::key, if it is one.
bool wholeOfKey(const std::string& key, int64_t& out) {
    // Only a 9-byte number key from key() qualifies; NaN fails the trunc test and infinities
    // exceed the limit, so both stay string keys.
    if (key.size() != 1 + sizeof(double) || key[0] != 'N') return false;
    double d;
    std::memcpy(&d, key.data() + 1, sizeof d);
    if (std::trunc(d) != d || std::fabs(d) > kWholeLimit) return false;
    out = int64_t(d);
    return true;
}

}  // namespace

std::string ValueIndex::key(const dbase::FieldValue& v) {
    auto number = [](double d) {
        if (d == 0) d = 0;  // -0 and 0 are the same value
        std::string k(1 + sizeof d, 'N');
        std::memcpy(k.data() + 1, &d, sizeof d);
        return k;
    };
    // The leading letter keeps keys of different types apart, so a text key can never equal a
    // number or date key.
    if (const auto* d = std::get_if<double>(&v)) return number(*d);
    if (const auto* i = std::get_if<int64_t>(&v)) return number(double(*i));
    if (const auto* s = std::get_if<std::string>(&v)) return "S" + *s;
    if (const auto* dt = std::get_if<dbase::Date>(&v)) {
        // Packs the date as one integer, e.g. 2026-06-15 becomes 20260615, so equal days give
        // equal bytes.
        const int32_t packed = dt->year * 10000 + dt->month * 100 + dt->day;
        std::string k(1 + sizeof packed, 'D');
        std::memcpy(k.data() + 1, &packed, sizeof packed);
        return k;
    }
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "LT" : "LF";
    if (const auto* ts = std::get_if<dbase::Timestamp>(&v))
        return "T" + ts->date.toDbf() + std::to_string(ts->msOfDay);
    if (const auto* m = std::get_if<dbase::MemoBlock>(&v)) return "M" + std::to_string(m->block);
    return {};
}

ValueIndex::ValueIndex(const dbase::Table& table, int field) : field_(field) {
    const dbase::DbfTable& dbf = table.dbf();
    const dbase::FieldDesc& desc = dbf.fields()[size_t(field)];
    const bool numeric = desc.type == 'N' || desc.type == 'F';
    // Records written one after the other often hold the same value (the
    // readings of one day): the same stored bytes need no decoding again.
    std::string previous;
    // Points into a list held by one of the maps; unordered_map keeps element references valid
    // across rehashing, so the pointer survives later insertions.
    std::vector<uint32_t>* previousRecords = nullptr;
    dbf.scanRecords([&](uint32_t recno, const uint8_t* rec) {
        if (rec[0] == dbase::dbf::kDeleted) return;
        const char* bytes = reinterpret_cast<const char*>(rec + desc.offset);
        // A null pointer forces decoding of the first live record; afterwards, identical raw bytes
        // reuse the previous record's list without decoding.
        if (!previousRecords || previous.compare(0, previous.size(), bytes, desc.length) != 0) {
            previous.assign(bytes, desc.length);
            int64_t whole = 0;
            // The result picks the route: 1 files the record under its integer directly, 0 under
            // the empty key, and anything else, including every non-numeric field, falls back to a
            // full decode.
            const int fast =
                numeric ? dbase::readWholeNumber(rec + desc.offset, desc.length, whole) : -1;
            if (fast == 1)
                previousRecords = &whole_[whole];
            else if (fast == 0)
                previousRecords = &map_[std::string()];
            else
                previousRecords = slot(key(dbf.decode(rec, field)));
        }
        previousRecords->push_back(recno);
    });
}

std::vector<uint32_t>* ValueIndex::slot(const std::string& key) {
    int64_t whole = 0;
    if (wholeOfKey(key, whole)) return &whole_[whole];
    return &map_[key];
}

const std::vector<uint32_t>* ValueIndex::find(const std::string& key) const {
    int64_t whole = 0;
    if (wholeOfKey(key, whole)) {
        auto it = whole_.find(whole);
        // Lists emptied by remove() stay in the map, so an empty list counts as no match.
        return it == whole_.end() || it->second.empty() ? nullptr : &it->second;
    }
    auto it = map_.find(key);
    return it == map_.end() || it->second.empty() ? nullptr : &it->second;
}

void ValueIndex::add(const std::string& key, uint32_t recno) {
    auto& v = *slot(key);
    v.insert(std::lower_bound(v.begin(), v.end(), recno), recno);
}

void ValueIndex::remove(const std::string& key, uint32_t recno) {
    auto& v = *slot(key);
    auto pos = std::lower_bound(v.begin(), v.end(), recno);
    // Erases the entry only when present; for an unknown key, slot() still leaves an empty list
    // behind, which find() ignores.
    if (pos != v.end() && *pos == recno) v.erase(pos);
}

}  // namespace corvanel
