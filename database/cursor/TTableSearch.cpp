// Table cursor: searching, and the upkeep of the lookup structures after
// each write (the visible rows are in TTableRows.cpp).
#include <algorithm>

#include "database/cursor/TTable.h"
#include "database/dbase/Error.h"
#include "database/store/ValueIndex.h"

namespace corvanel {

namespace {

constexpr uint32_t npos = TableOrder::npos;

// Candidate sets up to this size are ranked by their positions directly.
constexpr size_t kSmallCandidates = 64;
// On tables larger than this, a search first reads the top of the order
// before building a lookup structure: most searches of the program look for
// a row near the top (the first reading of a bus is among the newest day's).
constexpr uint32_t kProbeTableSize = 65536;
// A probe reads at most this many visible rows: on a table of 100000 rows with no lookup structure
// for the searched fields, only rows 0 to 4095 are read before one is built.
constexpr uint32_t kProbeRows = 4096;

}  // namespace

// ---- Lookup structures -----------------------------------------------------

ValueIndex& TTable::valueIndex(int field) const {
    // Each field's lookup structure is built on first use and cached in valueIndexes_, even from
    // const methods. afterWrite keeps every cached one in step. If the store throws, the error
    // goes through rethrow and nothing is cached.
    auto it = valueIndexes_.find(field);
    if (it != valueIndexes_.end()) return *it->second;
    std::unique_ptr<ValueIndex> index;
    try {
        index = table_->valueIndex(field);
    } catch (const dbase::Error& e) {
        rethrow(e);
    }
    return *valueIndexes_.emplace(field, std::move(index)).first->second;
}

// Records the current keys of only those fields that already have a cached structure. Take this
// before a write and pass it to afterWrite as before, so the old keys can be removed.
std::unordered_map<int, std::string> TTable::indexedKeys(uint32_t recno) const {
    std::unordered_map<int, std::string> keys;
    for (const auto& [field, index] : valueIndexes_)
        keys.emplace(field, ValueIndex::key(table_->get(recno, field)));
    return keys;
}

// For each cached structure, a removed record drops its old key. Otherwise the new key is read
// from the store and replaces the old one. Without before, as for a new record, the new key is
// only added. natural_ stays sorted by inserting or erasing at lower_bound.
void TTable::afterWrite(uint32_t recno, const std::unordered_map<int, std::string>* before,
                        bool removed) {
    for (auto& [field, index] : valueIndexes_) {
        const std::string* old = nullptr;
        if (before) {
            const auto it = before->find(field);
            if (it != before->end()) old = &it->second;
        }
        if (removed) {
            if (old) index->remove(*old, recno);
            continue;
        }
        const std::string now = ValueIndex::key(table_->get(recno, field));
        if (old) {
            // The key is unchanged: the record already sits under it.
            if (now == *old) continue;
            index->remove(*old, recno);
        }
        index->add(now, recno);
    }
    // natural_ is only kept in step once buildNatural has run; until then there is nothing to
    // update.
    if (naturalBuilt_) {
        auto it = std::lower_bound(natural_.begin(), natural_.end(), recno);
        const bool present = it != natural_.end() && *it == recno;
        if (removed && present) natural_.erase(it);
        if (!removed && !present) natural_.insert(it, recno);
    }
    // Rebuilt after every write, even when the filter's field was not touched, because a write can
    // move rows in the base order that filteredRows_ follows.
    rebuildFilteredRows();
}

// ---- Searching -------------------------------------------------------------

bool TTable::rowMatches(uint32_t recno, const std::vector<int>& fields,
                        const std::vector<std::string>& keys) const {
    // Compares keys, not raw values, so a row matches exactly when the lookup structures would
    // file it under the same key. keys must have at least as many entries as fields.
    for (size_t i = 0; i < fields.size(); ++i)
        if (ValueIndex::key(storedValue(recno, fields[i])) != keys[i]) return false;
    return true;
}

// Returns the first matching record in visible order, or 0. It tries, in this order: a seek in a
// tag keyed on the one field, a scan of the tag's leading-field range, a probe of the top rows of
// a large table, and finally the candidate sets from the lookup structures.
uint32_t TTable::findFirst(const std::vector<int>& fields,
                           const std::vector<dbase::FieldValue>& values) const {
    const uint32_t count = visibleCount();
    if (count == 0) return 0;
    std::vector<std::string> keys;
    keys.reserve(values.size());
    for (const auto& v : values) keys.push_back(ValueIndex::key(v));

    // The current tag is keyed on the one field searched: seek.
    if (fields.size() == 1 && tag_ && tag_->singleField() == fields[0] && !keys[0].empty()) {
        uint32_t p = npos;
        try {
            // Seeking runs in base order, so each match is also checked against the filter. The
            // first match that passes is then the first visible one.
            p = tag_->lowerBound(values[0]);
        } catch (const dbase::Error&) {
            p = npos;  // a key the tag cannot compare: search without it
        }
        if (p != npos) {
            for (; p < tag_->size(); ++p) {
                const uint32_t r = tag_->idAt(p);
                if (!rowMatches(r, fields, keys)) {
                    // An empty field is keyed as zero, so rows holding
                    // nothing stand among the zeros: they hold no value.
                    if (dbase::isNull(storedValue(r, fields[0]))) continue;
                    // A non-empty row that does not match has passed the run of equal keys, so no
                    // later row can match.
                    return 0;
                }
                // A match the filter hides does not end the search: the scan goes on within the
                // run.
                if (passesFilter(r)) return r;
            }
            return 0;
        }
    }

    // The current tag's key begins with the field searched: the entries
    // whose key begins as the value's.
    if (fields.size() == 1 && tag_ && tag_->leadingField() == fields[0] && !keys[0].empty()) {
        std::pair<uint32_t, uint32_t> range{npos, npos};
        try {
            range = tag_->leadingRange(values[0]);
        } catch (const dbase::Error&) {
            range = {npos, npos};  // a value the field cannot hold: search without it
        }
        if (range.first != npos) {
            for (uint32_t p = range.first; p < range.second; ++p) {
                const uint32_t r = tag_->idAt(p);
                // Each row in the range is checked in full, because the range is chosen by the
                // start of the key only.
                if (rowMatches(r, fields, keys) && passesFilter(r)) return r;
            }
            // Once a range is found, the search ends here, whether or not a row in it matched.
            return 0;
        }
    }

    // A large table without the lookup structures yet: look at the top first.
    bool built = true;
    // The probe is skipped only when every searched field already has a cached structure.
    for (int f : fields) built = built && valueIndexes_.count(f) != 0;
    // The size test uses the base count, but the probe reads visible rows, which respect the
    // filter. If the probe covered every visible row, then 0 is the final answer.
    if (!built && baseCount() > kProbeTableSize) {
        const uint32_t n = std::min(count, kProbeRows);
        for (uint32_t v = 0; v < n; ++v) {
            const uint32_t r = visibleRecnoAt(v);
            if (rowMatches(r, fields, keys)) return r;
        }
        if (n == count) return 0;
    }

    // The smallest candidate set among the searched fields.
    const std::vector<uint32_t>* candidates = nullptr;
    // If any searched field's structure lacks its key, no row can match and 0 comes back at once.
    // The smallest set is kept so that the fewest rows are checked.
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto* c = valueIndex(fields[i]).find(keys[i]);
        if (!c) return 0;
        if (!candidates || c->size() < candidates->size()) candidates = c;
    }

    // Each candidate is checked against every field and the one at the lowest visible position
    // wins. A row the filter hides gets npos, which is never below bestPos's starting npos, so it
    // is never chosen.
    auto bestByPosition = [&]() -> uint32_t {
        uint32_t best = 0, bestPos = npos;
        for (uint32_t r : *candidates) {
            if (!rowMatches(r, fields, keys)) continue;
            const uint32_t p = visiblePositionOf(r);
            if (p < bestPos) best = r, bestPos = p;
        }
        return best;
    };
    if (candidates->size() <= kSmallCandidates) return bestByPosition();

    // Many candidates: the first of them is usually near the top of the order.
    const uint64_t expected = uint64_t(count) / candidates->size();
    const uint32_t limit = uint32_t(std::min<uint64_t>(count, 16 * expected + 1024));
    for (uint32_t v = 0; v < limit; ++v) {
        const uint32_t r = visibleRecnoAt(v);
        if (std::binary_search(candidates->begin(), candidates->end(), r) &&
            rowMatches(r, fields, keys))
            return r;
    }
    if (limit == count) return 0;
    // The top rows held no match, so every candidate is ranked by position.
    return bestByPosition();
}

// Turns a QVariant into the stored value whose key the search compares. Invalid or null input
// becomes Null. Text that cannot be read as the field's type throws DataError.
dbase::FieldValue TTable::convertForSearch(const TField& f, const QVariant& v) const {
    if (!v.isValid() || v.isNull()) return dbase::Null{};
    const int typeId = v.metaType().id();
    const bool isText = typeId == QMetaType::QString || typeId == QMetaType::QByteArray ||
                        typeId == QMetaType::QChar;
    switch (f.type()) {
        case FieldType::Float:
        case FieldType::SmallInt:
        case FieldType::Integer: {
            if (isText) {
                const QString text = v.toString();
                const auto n = conv_.readNumber(text);
                if (!n) throw DataError(Conversions::notAFloatMessage(text, f.displayLabel()));
                // Maps -0 to 0 so that it keys the same as 0.
                return *n == 0 ? 0.0 : *n;
            }
            // Booleans and dates are refused, even where the variant could convert them to a
            // number.
            if (typeId == QMetaType::Bool || typeId == QMetaType::QDate ||
                typeId == QMetaType::QDateTime || !v.canConvert<double>())
                throw DataError(Conversions::notAFloatMessage(v.toString(), f.displayLabel()));
            const double d = v.toDouble();
            return d == 0 ? 0.0 : d;
        }
        case FieldType::String:
        case FieldType::Memo: {
            QString s = v.toString();
            if (!isText && (typeId == QMetaType::Double || typeId == QMetaType::Float))
                s = conv_.formatNumber(v.toDouble());
            while (!s.isEmpty() && s.back() == u' ') s.chop(1);  // as stored
            if (s.isEmpty()) return dbase::Null{};
            return s.toStdString();
        }
        case FieldType::Date: {
            QDate d;
            if (typeId == QMetaType::QDate) {
                d = v.toDate();
            } else if (typeId == QMetaType::QDateTime) {
                d = v.toDateTime().date();
            } else {
                const QString text = v.toString();
                const auto r = conv_.readDate(text);
                if (!r) throw DataError(Conversions::notADateMessage(text));
                d = *r;
            }
            if (!d.isValid()) return dbase::Null{};
            return dbase::Date{d.year(), d.month(), d.day()};
        }
        case FieldType::Boolean: {
            if (typeId == QMetaType::Bool) return v.toBool();
            const QString text = v.toString();
            switch (Conversions::readBoolean(text)) {
                case Conversions::BooleanText::False:
                    return false;
                case Conversions::BooleanText::True:
                    return true;
                default:
                    throw DataError(Conversions::notABooleanMessage(text, f.displayLabel()));
            }
        }
    }
    // Reached only for a field type that no case handles.
    return dbase::Null{};
}

bool TTable::locate(const QString& fieldNames, const QVariant& value) {
    return locate(fieldNames, QVariantList{value});
}

// fieldNames are separated by ';' and each one is trimmed. Memo fields and a mismatched count of
// values fail. On a match, eof_ is cleared and the cursor moves. When nothing matches, it returns
// false and the cursor stays where it was.
bool TTable::locate(const QString& fieldNames, const QVariantList& values) {
    requireActive();
    checkBrowseMode();
    const QStringList names = fieldNames.split(u';');
    std::vector<int> fields;
    std::vector<const TField*> fieldObjects;
    for (const QString& raw : names) {
        const QString n = raw.trimmed();
        TField* f = findField(n);
        if (!f) fail(QStringLiteral("Champ '%1' non trouvé").arg(n));
        if (!f->isData() || f->type() == FieldType::Memo)
            fail(QStringLiteral("Recherche impossible sur le champ '%1'").arg(f->fieldName()));
        fields.push_back(f->fieldIndex());
        fieldObjects.push_back(f);
    }
    if (values.size() != qsizetype(fields.size()))
        fail(QStringLiteral("Recherche sur %1 champ(s) avec %2 valeur(s)")
                 .arg(fields.size())
                 .arg(values.size()));
    std::vector<dbase::FieldValue> converted;
    for (size_t i = 0; i < fields.size(); ++i)
        converted.push_back(convertForSearch(*fieldObjects[i], values[qsizetype(i)]));
    const uint32_t r = findFirst(fields, converted);
    if (r == 0) return false;
    eof_ = false;
    moveCurrent(r);
    return true;
}

bool TTable::holds(const QString& fieldName, const QVariant& value) const {
    if (!table_) return false;
    const TField& f = fieldByName(fieldName);
    if (!f.isData()) return false;
    // While editing or inserting, the pending value counts first. After that, any stored row
    // holding the key counts, whether or not the filter shows it. The field's structure is built
    // if it is absent.
    const std::string key = ValueIndex::key(convertForSearch(f, value));
    if ((state_ == DataSetState::Edit || state_ == DataSetState::Insert) &&
        ValueIndex::key(pendingValue(f.index_)) == key)
        return true;
    return valueIndex(f.index_).find(key) != nullptr;
}

bool TTable::forEachWithKeyRest(const QString& fieldName, const QVariant& value,
                                const std::function<bool(const StoredFields&)>& fn) const {
    requireActive();
    // Returns false when it cannot walk the rows: there is no tag, or the tag has no leading
    // field. It returns true otherwise, however many rows fn saw.
    if (!tag_ || tag_->leadingField() < 0) return false;
    const TField& f = fieldByName(fieldName);
    if (!f.isData())
        fail(QStringLiteral("Recherche impossible sur le champ '%1'").arg(f.fieldName()));
    try {
        table_->forEachWithKeyRest(*tag_, f.fieldIndex(), convertForSearch(f, value),
                                   [&](const StoredRecord& r) { return fn(StoredFields(r)); });
    } catch (const dbase::Error& e) {
        rethrow(e);
    }
    return true;
}

bool TTable::forEachFromLast(const std::function<bool(const StoredFields&)>& fn) const {
    requireActive();
    // Refused while the filter is on, since the store's walk from the last entry does not apply
    // it.
    if (!tag_ || filterActive_) return false;
    try {
        table_->forEachFromLast(*tag_, [&](const StoredRecord& r) { return fn(StoredFields(r)); });
    } catch (const dbase::Error& e) {
        rethrow(e);
    }
    return true;
}

int TTable::findRow(const QString& fieldName, const QVariant& value) const {
    requireActive();
    const TField* f = findField(fieldName.trimmed());
    if (!f) fail(QStringLiteral("Champ '%1' non trouvé").arg(fieldName.trimmed()));
    if (!f->isData() || f->type() == FieldType::Memo)
        fail(QStringLiteral("Recherche impossible sur le champ '%1'").arg(f->fieldName()));
    const uint32_t r = findFirst({f->fieldIndex()}, {convertForSearch(*f, value)});
    if (r == 0) return -1;
    const uint32_t p = visiblePositionOf(r);
    if (p == npos) return -1;
    int row = int(p);
    // Grid rows number the pending row too. For example, with insertRow_ 3 and a match at position
    // 3, the answer is row 4, which is the inverse of recnoAtRow.
    if (state_ == DataSetState::Insert && row >= insertRow_) ++row;
    return row;
}

}  // namespace corvanel
