#include "database/fleet/ReadingCheck.h"

#include <QVariant>
#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "database/cursor/Conversions.h"
#include "database/cursor/TTable.h"
#include "database/store/RowStore.h"

namespace corvanel {

namespace {

// The stored rows of the readings' cursor in the order of tag IKM_PK:
// newest day first (rows without a day last), then bus. A pending new row
// stands outside that order and is passed over.
class ReadingRows {
  public:
    explicit ReadingRows(const TTable& km)
        : date_(km.findField(cat::km::KM_DATE)),
          bus_(km.findField(cat::km::KM_BUS_ID)),
          km_(km.findField(cat::km::KM_KM)) {
        ok_ = date_ && bus_ && km_ && km.active() && cat::km::IKM_PK.is(km.indexName()) &&
              !(km.filtered() && !km.filter().trimmed().isEmpty());
        if (!ok_) return;
        count_ = km.rowCount();
        if (km.state() == DataSetState::Insert) {
            pending_ = km.currentRow();
            --count_;
        }
    }

    bool usable() const { return ok_; }
    int size() const { return count_; }
    QDate day(int i) const { return date_->valueAt(row(i)).toDate(); }
    QVariant busValue(int i) const { return bus_->valueAt(row(i)); }
    // An empty bus stands before every bus of its day.
    double bus(int i) const {
        const QVariant v = busValue(i);
        return v.isValid() ? v.toDouble() : -1;
    }
    QVariant kilometres(int i) const { return km_->valueAt(row(i)); }

    // The first i in [from, size()) for which `after(i)` holds, `after`
    // being false then true along the order.
    template <class Pred>
    int firstWhere(int from, Pred after) const {
        int lo = from, hi = count_;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (after(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }

    // The cursor's row of the i-th stored row.
    int row(int i) const { return pending_ >= 0 && i >= pending_ ? i + 1 : i; }

  private:
    TField* date_;
    TField* bus_;
    TField* km_;
    bool ok_ = false;
    int count_ = 0;
    int pending_ = -1;
};

// The readings of a row store, read once and put in the order of tag
// IKM_PK (newest day first, rows without a day last, then bus, empty bus
// first, then the order they were stored in): the same rows ReadingRows
// gives over a cursor on that store's folder.
class StoreRows {
  public:
    explicit StoreRows(RowStore& store) {
        namespace k = cat::km;
        store.scan(tableSchema(k::table), {k::KM_DATE.name, k::KM_BUS_ID.name, k::KM_KM.name},
                   [this](const Row& r) {
                       Reading x;
                       x.id = r.id;
                       if (const auto* d = std::get_if<dbase::Date>(&r.values[0]))
                           x.day = QDate(d->year, d->month, d->day);
                       if (const auto* b = std::get_if<double>(&r.values[1])) x.bus = *b;
                       if (const auto* v = std::get_if<double>(&r.values[2])) x.km = *v;
                       rows_.push_back(x);
                   });
        auto key = [](const Reading& x) {
            return std::make_tuple(!x.day.isValid(), -(x.day.isValid() ? x.day.toJulianDay() : 0),
                                   x.bus ? *x.bus : -1.0, x.id);
        };
        std::sort(rows_.begin(), rows_.end(),
                  [&key](const Reading& a, const Reading& b) { return key(a) < key(b); });
    }

    bool usable() const { return true; }
    int size() const { return int(rows_.size()); }
    QDate day(int i) const { return rows_[size_t(i)].day; }
    QVariant busValue(int i) const {
        return rows_[size_t(i)].bus ? QVariant(*rows_[size_t(i)].bus) : QVariant();
    }
    double bus(int i) const { return rows_[size_t(i)].bus.value_or(-1); }
    QVariant kilometres(int i) const {
        return rows_[size_t(i)].km ? QVariant(*rows_[size_t(i)].km) : QVariant();
    }
    template <class Pred>
    int firstWhere(int from, Pred after) const {
        return int(
            std::partition_point(rows_.begin() + from, rows_.end(),
                                 [&](const Reading& x) { return !after(int(&x - rows_.data())); }) -
            rows_.begin());
    }
    // Its place in that order.
    int row(int i) const { return i; }

  private:
    struct Reading {
        QDate day;
        std::optional<double> bus, km;
        RowId id = 0;
    };
    std::vector<Reading> rows_;
};

// The previous reading of a bus for a day among the rows (see
// findPreviousReading).
template <class Rows>
std::optional<PreviousReading> previousIn(const Rows& rows, double busId, const QDate& day) {
    if (!day.isValid() || !rows.usable()) return std::nullopt;
    const int n = rows.size();
    // Rows of an earlier day: the first whose day is before `day`, or none.
    auto before = [&](const QDate& d) {
        return [&rows, d](int i) {
            const QDate di = rows.day(i);
            return !di.isValid() || di < d;
        };
    };
    int p = rows.firstWhere(0, before(day));
    while (p < n) {
        const QDate earlier = rows.day(p);
        if (!earlier.isValid()) break;  // rows without a day end the order
        // Within that day, the bus's rows, if any.
        int q = rows.firstWhere(p, [&rows, &earlier, busId](int i) {
            const QDate di = rows.day(i);
            return !di.isValid() || di < earlier || rows.bus(i) >= busId;
        });
        for (; q < n && rows.day(q) == earlier && rows.bus(q) == busId; ++q) {
            const QVariant v = rows.kilometres(q);
            if (v.isValid()) return PreviousReading{earlier, v.toDouble()};
        }
        p = rows.firstWhere(q, before(earlier));
    }
    return std::nullopt;
}

// The doubtful readings among the rows (see findDoubtfulReadings).
template <class Rows>
std::vector<DoubtfulReading> doubtfulIn(const Rows& rows, const QDate& since) {
    std::vector<DoubtfulReading> out;
    if (!rows.usable()) return out;
    // The rows of the range: those before the first row of a day before
    // `since` (rows without a day stand last and are left out).
    const int end = rows.firstWhere(0, [&rows, &since](int i) {
        const QDate di = rows.day(i);
        return !di.isValid() || (since.isValid() && di < since);
    });
    // Each bus's latest day met so far, its reading before that day and its
    // latest reading up to that day.
    struct Carried {
        QDate day;
        std::optional<PreviousReading> before;
        std::optional<PreviousReading> latest;
    };
    std::unordered_map<double, Carried> buses;
    for (int i = end - 1; i >= 0; --i) {
        const QDate day = rows.day(i);
        const QVariant bus = rows.busValue(i);
        if (!bus.isValid()) continue;
        const double busId = bus.toDouble();
        auto [it, first] = buses.try_emplace(busId);
        Carried& c = it->second;
        if (first) {
            c.day = day;
            c.before = c.latest = previousIn(rows, busId, day);
        } else if (day > c.day) {
            c.before = c.latest;
            c.day = day;
        }
        const QVariant v = rows.kilometres(i);
        if (!v.isValid()) continue;
        const double kilometres = v.toDouble();
        // Of several readings of one bus on one day, the first in the order
        // is the day's, as findPreviousReading takes it.
        c.latest = PreviousReading{day, kilometres};
        const ReadingDoubt doubt = judgeReading(kilometres, day, c.before);
        if (doubt != ReadingDoubt::None)
            out.push_back(DoubtfulReading{rows.row(i), busId, day, kilometres, *c.before, doubt});
    }
    std::sort(out.begin(), out.end(), [](const DoubtfulReading& a, const DoubtfulReading& b) {
        return std::tie(a.day, a.busId, a.row) < std::tie(b.day, b.busId, b.row);
    });
    return out;
}

}  // namespace

ReadingDoubt judgeReading(double kilometres, const QDate& day,
                          const std::optional<PreviousReading>& previous) {
    if (!previous) return ReadingDoubt::None;
    if (kilometres < previous->kilometres) return ReadingDoubt::Lower;
    const qint64 days = previous->day.daysTo(day);
    if (kilometres - previous->kilometres > kMaxKilometresPerDay * double(days))
        return ReadingDoubt::TooHigh;
    return ReadingDoubt::None;
}

std::optional<PreviousReading> findPreviousReading(const TTable& km, double busId,
                                                   const QDate& day) {
    return previousIn(ReadingRows(km), busId, day);
}

std::vector<DoubtfulReading> findDoubtfulReadings(const TTable& km, const QDate& since) {
    return doubtfulIn(ReadingRows(km), since);
}

std::vector<DoubtfulReading> findDoubtfulReadings(RowStore& store, const QDate& since) {
    return doubtfulIn(StoreRows(store), since);
}

std::optional<DoubtfulReading> judgeCurrentReading(const TTable& km) {
    const TField* bus = km.findField(cat::km::KM_BUS_ID);
    const TField* date = km.findField(cat::km::KM_DATE);
    const TField* kilometres = km.findField(cat::km::KM_KM);
    if (!km.active() || !bus || !date || !kilometres || bus->isNull() || date->isNull() ||
        kilometres->isNull())
        return std::nullopt;
    DoubtfulReading r;
    r.row = km.currentRow();
    r.busId = bus->value().toDouble();
    r.day = date->value().toDate();
    r.kilometres = kilometres->value().toDouble();
    const std::optional<PreviousReading> previous = findPreviousReading(km, r.busId, r.day);
    r.doubt = judgeReading(r.kilometres, r.day, previous);
    if (r.doubt == ReadingDoubt::None) return std::nullopt;
    r.previous = *previous;
    return r;
}

QString doubtfulReadingQuestion(const DoubtfulReading& reading, const QString& plate,
                                const Conversions& conv) {
    const QString bus = plate.trimmed().isEmpty()
                            ? QStringLiteral("du bus %1").arg(conv.formatNumber(reading.busId))
                            : QStringLiteral("de %1").arg(plate.trimmed());
    const QString why = reading.doubt == ReadingDoubt::Lower
                            ? QStringLiteral("moins que le relevé précédent")
                            : QStringLiteral("plus de %1 km par jour depuis le relevé précédent")
                                  .arg(conv.formatGrouped(kMaxKilometresPerDay));
    return QStringLiteral(
               "Le relevé %1 semble erroné : %2 km tapés le %3,\nalors que le relevé précédent "
               "est de %4 km le %5\n(%6).\n\nCorriger le relevé, ou l'enregistrer quand même ?")
        .arg(bus, conv.formatGrouped(reading.kilometres), conv.formatDate(reading.day),
             conv.formatGrouped(reading.previous.kilometres), conv.formatDate(reading.previous.day),
             why);
}

QString previousReadingText(const PreviousReading& previous, const Conversions& conv) {
    return QStringLiteral("Relevé précédent : %1 km le %2")
        .arg(conv.formatGrouped(previous.kilometres), conv.formatDate(previous.day));
}

}  // namespace corvanel
