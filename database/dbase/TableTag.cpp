// A tag of a table's production index: the order of its live records, read
// from the index file as far as it is asked for, and the searches in it.
#include <algorithm>
#include <cstring>

#include "database/dbase/Error.h"
#include "database/dbase/TableImpl.h"

namespace dbase::detail {

// ---- Tag --------------------------------------------------------------------

TagOrder& TagImpl::order() const {
    // Built lazily: the key source computes a record's key from its bytes, or throws Unsupported
    // for a tag this layer cannot evaluate, which only fails when TagOrder actually needs a key.
    if (order_) return *order_;
    OrderIndex::KeySource keys;
    if (expr_)
        keys = [this](uint32_t recno, uint8_t* out) { keyOf(table_.dbf().record(recno), out); };
    else
        keys = [this](uint32_t, uint8_t*) {
            throw Error(Error::Kind::Unsupported,
                        "Index " + name_ + " : clés non calculables (" + expression_ + ")");
        };
    order_ = std::make_unique<TagOrder>(table_.mdx(), mdxIndex_, name_, keyOrder(), std::move(keys),
                                        table_, everyRecord_ && table_.indexTrusted());
    return *order_;
}

double TagImpl::blankDate() const {
    // Non-date tags never read the file here and keep the initial kBlankDateHigh.
    if (keyType_ != 'D' || blankKnown_) return blank_;
    // Blank dates are stored the way the tag already stores them, if any.
    uint8_t k[8];
    MdxFile& m = table_.mdx();
    // An end that an empty tag does not give stays at 1.
    double ends[2] = {1, 1};
    if (m.firstKey(mdxIndex_, k)) ends[0] = decodeDateKey(k);
    if (m.lastKey(mdxIndex_, k)) ends[1] = decodeDateKey(k);
    blank_ = kBlankDateHigh;
    // If either end key is one of the other blank encodings, that encoding is used; Huge is tested
    // after Low, so it wins when both ends show a blank.
    for (double e : ends) {
        if (e == kBlankDateLow) blank_ = kBlankDateLow;
        if (e == kBlankDateHuge) blank_ = kBlankDateHuge;
    }
    blankKnown_ = true;
    return blank_;
}

uint32_t TagImpl::lowerBound(const FieldValue& v) const {
    int f = singleField();
    if (f < 0)
        throw Error::invalid("L'index " + name_ + " ne porte pas sur un seul champ (" +
                             expression_ + ")");
    // Space padding makes a short text match a blank-padded key: "BUS" under a 10-byte key
    // searches "BUS" plus seven spaces; a longer text is cut at keyLength_.
    std::vector<uint8_t> key(keyLength_, ' ');
    const FieldDesc& fd = table_.dbf().fields()[static_cast<size_t>(f)];
    auto wrong = [&]() -> uint32_t {
        throw Error::invalid("Valeur d'un type incompatible avec l'index " + name_);
    };
    switch (keyType_) {
        case 'C': {
            if (isNull(v)) break;
            const auto* s = std::get_if<std::string>(&v);
            if (!s) return wrong();
            auto enc = encodeText(*s, table_.dbf().codepage());
            // A text the table's code page cannot hold is searched by its UTF-8 bytes as they are.
            std::string bytes = enc ? *enc : *s;
            std::memcpy(key.data(), bytes.data(), std::min<size_t>(bytes.size(), keyLength_));
            break;
        }
        case 'N': {
            // Null searches as 0.
            double d = 0;
            if (const auto* x = std::get_if<double>(&v))
                d = *x;
            else if (const auto* i = std::get_if<int64_t>(&v))
                d = static_cast<double>(*i);
            else if (!isNull(v))
                return wrong();
            encodeNumericKey(d, key.data());
            break;
        }
        // Covers 'D' keys; a Null date searches where the tag stores blank dates.
        default: {
            if (isNull(v)) {
                encodeDateKey(blankDate(), key.data());
                break;
            }
            const auto* d = std::get_if<Date>(&v);
            if (!d || !d->valid()) return wrong();
            encodeDateKey(static_cast<double>(d->julianDay()), key.data());
            break;
        }
    }
    (void)fd;
    return order().lowerBound(key.data());
}

std::pair<uint32_t, uint32_t> TagImpl::leadingRange(const FieldValue& v) const {
    const int f = leadingField();
    if (f < 0)
        throw Error::invalid("L'index " + name_ + " ne commence pas par un seul champ (" +
                             expression_ + ")");
    // The value goes through the field's own encoding and the tag's expression, so the leading
    // part matches stored keys byte for byte.
    std::vector<uint8_t> rec = table_.dbf().blankRecord();
    table_.dbf().encode(rec, f, v);
    const uint16_t width = expr_->leadingWidth();
    std::vector<uint8_t> low(keyLength_), high(keyLength_), k(keyLength_);
    keyOf(rec.data(), low.data());
    high = low;
    // Keeps the first width bytes and opens the rest to both extremes: part "ABC" of a 6-byte key
    // gives ABC 00 00 00 as low and ABC FF FF FF as high. A descending tag sorts them the other
    // way round, hence the swap.
    std::fill(low.begin() + width, low.end(), uint8_t(0x00));
    std::fill(high.begin() + width, high.end(), uint8_t(0xFF));
    if (descending_) std::swap(low, high);
    TagOrder& o = order();
    const uint32_t first = o.lowerBound(low.data());
    uint32_t last = o.lowerBound(high.data());
    // Keys equal to the high end itself belong to the range too.
    const uint32_t n = o.size();
    // lowerBound stops before keys equal to high in their leading part; this extends last over
    // them, one record key evaluated per entry.
    for (; last < n; ++last) {
        keyOf(table_.dbf().record(o.recnoAt(last)), k.data());
        if (std::memcmp(k.data(), high.data(), width) != 0) break;
    }
    return {first, last};
}

void TagImpl::forEachBefore(uint32_t recno, const std::function<bool(uint32_t recno)>& fn) const {
    std::vector<uint8_t> key(keyLength_);
    if (recno != 0) keyOf(table_.dbf().record(recno), key.data());
    table_.mdx().scanBefore(
        mdxIndex_, recno != 0 ? key.data() : nullptr, recno,
        [&](const uint8_t*, uint32_t r) { return table_.recordDeleted(r) || fn(r); });
}

void TagImpl::forEachWithRest(const uint8_t* probe,
                              const std::function<bool(uint32_t recno)>& fn) const {
    if (leadingField() < 0)
        throw Error::invalid("L'index " + name_ + " ne commence pas par un seul champ (" +
                             expression_ + ")");
    const size_t width = expr_->leadingWidth();
    MdxFile& mdx = table_.mdx();
    // want: a leading part, then the probe's rest. past: the same leading
    // part, then a rest that comes after every other in the tag's order.
    std::vector<uint8_t> want(keyLength_), past(keyLength_);
    // The first key of the tree seeds the leading part; the rest always comes from the probe's
    // key.
    if (!mdx.firstKey(mdxIndex_, want.data())) return;  // an empty tag
    std::vector<uint8_t> rest(keyLength_);
    keyOf(probe, rest.data());
    std::copy(rest.begin() + std::ptrdiff_t(width), rest.end(),
              want.begin() + std::ptrdiff_t(width));
    // A rest of all 0xFF bytes (0x00 when descending) sorts after every rest of the same leading
    // part.
    std::fill(past.begin() + std::ptrdiff_t(width), past.end(), descending_ ? 0x00 : 0xFF);
    for (;;) {
        // The entries of this leading part with the probe's rest, then what
        // follows them: another leading part, or the same with another rest.
        enum { End, NextPart, SkipPart, Stopped } then = End;
        // Entries equal to want in full go to fn; the first other entry decides what follows: the
        // same leading part means other rests of it remain, and a new leading part is copied into
        // want and searched with the same rest.
        mdx.scanAfter(mdxIndex_, want.data(), 0, [&](const uint8_t* key, uint32_t recno) {
            if (std::memcmp(key, want.data(), keyLength_) == 0) {
                if (table_.recordDeleted(recno) || fn(recno)) return true;
                then = Stopped;
                return false;
            }
            if (std::memcmp(key, want.data(), width) == 0) {
                then = SkipPart;
            } else {
                std::copy_n(key, width, want.begin());
                then = NextPart;
            }
            return false;
        });
        // End: the scan ran off the tree; Stopped: fn answered false.
        if (then == End || then == Stopped) return;
        if (then == SkipPart) {
            // The second search jumps past every remaining entry of this leading part; the first
            // entry after it gives the next part, for example "DAY2" after the last key of "DAY1".
            std::copy_n(want.begin(), width, past.begin());
            then = End;
            mdx.scanAfter(mdxIndex_, past.data(), UINT32_MAX, [&](const uint8_t* key, uint32_t) {
                std::copy_n(key, width, want.begin());
                then = NextPart;
                return false;
            });
            if (then == End) return;
        }
    }
}

}  // namespace dbase::detail
