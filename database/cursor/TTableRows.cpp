// Table cursor: the visible rows and their positions.
//
// The base order is the current tag's (tag_, positions and ids read from the
// store's order, by pages on the server) or, without a tag, the table
// file's: the live ids in ascending order (natural_, read once when the
// table opens without a tag or the tag is cleared, kept in step by each
// write). The filter, when on, lets through the rows whose field equals its
// number (ValueIndex keys compared): filteredRows_ holds them in base order,
// found through the field's lookup structure and ranked by their base
// positions, rebuilt after each write and each change of tag or filter.
// The visible rows are the filtered rows when the filter is on, else the
// base order; the grid's rows number them from 0, the pending new row of
// Insert taking its own number (insertRow_) and moving the rows after it
// down by one. Positions are answered without loading the whole order
// where the store reads it by pages: idAtOrNone for "is there a row here".
#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "database/cursor/TTable.h"
#include "database/dbase/Error.h"
#include "database/store/ValueIndex.h"

namespace corvanel {

namespace {

constexpr uint32_t npos = TableOrder::npos;

}  // namespace

// ---- Orders ----------------------------------------------------------------

uint32_t TTable::baseCount() const {
    if (!table_) return 0;
    return tag_ ? tag_->size() : uint32_t(natural_.size());
}

uint32_t TTable::baseRecnoAt(uint32_t pos) const {
    return tag_ ? tag_->idAt(pos) : natural_[pos];
}

uint32_t TTable::basePositionOf(uint32_t recno) const {
    if (!table_ || recno == 0) return npos;
    if (tag_) return tag_->positionOf(recno);
    auto it = std::lower_bound(natural_.begin(), natural_.end(), recno);
    if (it == natural_.end() || *it != recno) return npos;
    return uint32_t(it - natural_.begin());
}

uint32_t TTable::visibleCount() const {
    if (!table_) return 0;
    return filterActive_ ? uint32_t(filteredRows_.size()) : baseCount();
}

uint32_t TTable::visibleRecnoAt(uint32_t pos) const {
    return filterActive_ ? filteredRows_[pos] : baseRecnoAt(pos);
}

uint32_t TTable::visibleRecnoOrNone(uint32_t pos) const {
    if (!table_) return 0;
    if (filterActive_) return pos < filteredRows_.size() ? filteredRows_[pos] : 0;
    if (tag_) return tag_->idAtOrNone(pos);
    return pos < natural_.size() ? natural_[pos] : 0;
}

uint32_t TTable::visiblePositionOf(uint32_t recno) const {
    if (!filterActive_) return basePositionOf(recno);
    const uint32_t bp = basePositionOf(recno);
    if (bp == npos) return npos;
    auto it = std::lower_bound(filteredRows_.begin(), filteredRows_.end(), bp,
                               [this](uint32_t r, uint32_t p) { return basePositionOf(r) < p; });
    if (it == filteredRows_.end() || *it != recno) return npos;
    return uint32_t(it - filteredRows_.begin());
}

uint32_t TTable::recnoAtRow(int row) const {
    if (row < 0) return 0;
    uint32_t r = uint32_t(row);
    if (state_ == DataSetState::Insert) {
        if (row == insertRow_) return 0;
        if (row > insertRow_) --r;
    }
    return visibleRecnoOrNone(r);
}

uint32_t TTable::recnoNear(uint32_t pos) const {
    const uint32_t n = visibleCount();
    if (n == 0) return 0;
    return visibleRecnoAt(std::min(pos, n - 1));
}

void TTable::buildNatural() {
    natural_.clear();
    try {
        natural_ = table_->liveIds();
    } catch (const dbase::Error& e) {
        natural_.clear();
        rethrow(e);
    }
    naturalBuilt_ = true;
}

const TableOrder* TTable::findTag(const QString& name) const {
    return table_->order(name.toStdString());
}

// ---- Filter ----------------------------------------------------------------

TTable::Filter TTable::parseFilter(const QString& text) const {
    Filter f;
    const QString t = text.trimmed();
    if (t.isEmpty()) return f;  // every row passes
    static const QRegularExpression re(
        QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)\\s*=\\s*([+-]?[0-9]+(?:[.,][0-9]+)?)$"));
    const auto m = re.match(t);
    if (!m.hasMatch())
        fail(QStringLiteral("Filtre '%1' refusé : seul un filtre de la forme « champ =nombre » "
                            "est accepté")
                 .arg(text));
    TField* field = findField(m.captured(1));
    if (!field || !field->isData())
        fail(QStringLiteral("Champ '%1' non trouvé").arg(m.captured(1)));
    if (field->type() != FieldType::Float && field->type() != FieldType::SmallInt)
        fail(QStringLiteral("Filtre '%1' refusé : le champ '%2' n'est pas numérique")
                 .arg(text, field->fieldName()));
    std::string number = m.captured(2).replace(u',', u'.').toStdString();
    if (!number.empty() && number[0] == '+') number.erase(0, 1);
    double v = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(v))
        fail(QStringLiteral("Filtre '%1' refusé : nombre incorrect").arg(text));
    f.field = field->fieldIndex();
    f.value = v == 0 ? 0 : v;
    return f;
}

bool TTable::passesFilter(uint32_t recno) const {
    if (!filterActive_) return true;
    return ValueIndex::key(storedValue(recno, filter_.field)) ==
           ValueIndex::key(dbase::FieldValue(filter_.value));
}

void TTable::rebuildFilteredRows() {
    filteredRows_.clear();
    if (!filterActive_) return;
    const auto* candidates =
        valueIndex(filter_.field).find(ValueIndex::key(dbase::FieldValue(filter_.value)));
    if (!candidates) return;
    std::vector<std::pair<uint32_t, uint32_t>> byPosition;
    byPosition.reserve(candidates->size());
    for (uint32_t r : *candidates) {
        const uint32_t p = basePositionOf(r);
        if (p != npos) byPosition.emplace_back(p, r);
    }
    std::sort(byPosition.begin(), byPosition.end());
    filteredRows_.reserve(byPosition.size());
    for (const auto& [p, r] : byPosition) filteredRows_.push_back(r);
}

// ---- Rows ------------------------------------------------------------------

int TTable::rowCount() const {
    if (!table_) return 0;
    return int(visibleCount()) + (state_ == DataSetState::Insert ? 1 : 0);
}

int TTable::currentRow() const {
    if (!table_) return -1;
    if (state_ == DataSetState::Insert) return insertRow_;
    if (cur_ == 0) return -1;
    const uint32_t p = visiblePositionOf(cur_);
    return p == npos ? -1 : int(p);
}

bool TTable::isPendingRow(int row) const {
    return table_ && state_ == DataSetState::Insert && row == insertRow_;
}

bool TTable::hasRow(int row) const {
    if (!table_ || row < 0) return false;
    return isPendingRow(row) || recnoAtRow(row) != 0;
}

bool TTable::isEmpty() const {
    return !table_ || visibleRecnoOrNone(0) == 0;
}

}  // namespace corvanel
