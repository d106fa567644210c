#include "database/dbase/TagOrder.h"

#include <algorithm>
#include <cstring>

#include "database/dbase/Error.h"

namespace dbase {

const char* const kReindexHint = " ; reconstruisez les index avec « corvanel-data reindex »";

namespace {
constexpr uint32_t kFirstStep = 512;        // entries read by the first step
constexpr uint32_t kWholeAfter = 1u << 18;  // past this, the whole tag is read
}  // namespace

TagOrder::TagOrder(MdxFile& mdx, int tag, std::string name, KeyOrder order,
                   OrderIndex::KeySource keys, const OrderSource& table, bool everyRecord)
    : mdx_(mdx),
      tag_(tag),
      name_(std::move(name)),
      ord_(order),
      keys_(keys),
      table_(table),
      lazy_(everyRecord),
      index_(order, std::move(keys)),
      boundKey_(order.length),
      scratch_(order.length) {}

void TagOrder::corrupt(const std::string& what) const {
    throw Error::corrupt(mdx_.path(), "index " + name_ + " : " + what + kReindexHint);
}

void TagOrder::start() {
    if (started_) return;
    const uint32_t count = table_.records();
    const uint32_t deleted = table_.deletedRecords();
    if (!lazy_ || deleted == MdxFile::kUnknown || deleted > count) {
        loadAll();
        return;
    }
    started_ = true;
    rest_ = count - deleted;
    index_.reserveRecords(count);
    if (rest_ == 0) complete_ = true;
}

bool TagOrder::afterBoundary(const uint8_t* key, uint32_t recno) const {
    return !bounded_ || ord_.entries(key, recno, boundKey_.data(), boundRecno_) > 0;
}

void TagOrder::step(uint32_t target) {
    const bool checkDeleted = table_.deletedRecords() != 0;
    const uint32_t count = table_.records();
    bool stopped = false;
    mdx_.scanAfter(
        tag_, bounded_ ? boundKey_.data() : nullptr, boundRecno_,
        [&](const uint8_t* key, uint32_t recno) {
            if (recno < 1 || recno > count)
                corrupt("entrée pour l'enregistrement " + std::to_string(recno) + " inexistant");
            std::memcpy(boundKey_.data(), key, ord_.length);
            boundRecno_ = recno;
            bounded_ = true;
            if (checkDeleted && table_.recordDeleted(recno)) return true;
            if (index_.contains(recno))
                corrupt("enregistrement " + std::to_string(recno) + " présent deux fois");
            index_.append(recno);
            if (rest_ > 0) --rest_;
            stopped = index_.size() >= target;
            return !stopped;
        });
    if (!stopped) {
        // The tag's end: whatever the count said, the order is what was read.
        complete_ = true;
        rest_ = 0;
    }
}

void TagOrder::more() {
    // Each step reads half again what is read (the first kFirstStep): a
    // reader that stops somewhere in the order has read at most a half more
    // than it used, in a few dozen steps for the largest tables.
    const uint32_t n = index_.size();
    if (n >= kWholeAfter)
        loadAll();
    else
        step(n + std::max(kFirstStep, n / 2));
}

void TagOrder::loadAll() {
    started_ = true;
    index_.clear();
    const uint32_t count = table_.records();
    const uint32_t deleted = table_.deletedRecords();
    const std::vector<uint8_t>* flags = deleted == 0 ? nullptr : &table_.deletedFlags();
    index_.reserveRecords(count);
    mdx_.scan(tag_, [&](const uint8_t*, uint32_t recno) {
        if (recno < 1 || recno > count)
            corrupt("entrée pour l'enregistrement " + std::to_string(recno) + " inexistant");
        if (flags && (*flags)[recno]) return;
        if (index_.contains(recno))
            corrupt("enregistrement " + std::to_string(recno) + " présent deux fois");
        index_.append(recno);
    });
    complete_ = true;
    rest_ = 0;
}

uint32_t TagOrder::size() {
    start();
    return index_.size() + rest_;
}

uint32_t TagOrder::recnoAt(uint32_t pos) {
    start();
    if (pos >= index_.size() && !complete_) {
        if (pos >= kWholeAfter) loadAll();
        while (pos >= index_.size() && !complete_) more();
    }
    if (pos >= index_.size())
        throw Error::invalid("Index " + name_ + " : position " + std::to_string(pos) +
                             " hors de l'ordre (" + std::to_string(index_.size()) + " lignes)");
    return index_.recnoAt(pos);
}

uint32_t TagOrder::positionOf(uint32_t recno) {
    start();
    uint32_t p = index_.positionOf(recno);
    if (p != OrderIndex::npos || complete_) return p;
    if (recno < 1 || recno > table_.records() || table_.recordDeleted(recno))
        return OrderIndex::npos;
    keys_(recno, scratch_.data());
    while (!complete_ && afterBoundary(scratch_.data(), recno)) more();
    return index_.positionOf(recno);
}

uint32_t TagOrder::lowerBound(const uint8_t* key) {
    start();
    for (;;) {
        const uint32_t p = index_.lowerBound(key);
        if (p < index_.size() || complete_) return p;
        // Every entry after the boundary comes after it: when the boundary's
        // key is not before key, none of them is before key either.
        if (bounded_ && ord_.keys(boundKey_.data(), key) >= 0) return p;
        more();
    }
}

void TagOrder::insert(const uint8_t* key, uint32_t recno) {
    if (!started_) return;  // the count is taken from the table when it starts
    if (complete_ || !afterBoundary(key, recno))
        index_.insert(key, recno);
    else
        ++rest_;
}

bool TagOrder::erase(const uint8_t* key, uint32_t recno) {
    if (!started_) return true;
    if (index_.erase(recno)) return true;
    if (complete_ || !afterBoundary(key, recno)) return false;
    if (rest_ > 0) --rest_;
    return true;
}

}  // namespace dbase
