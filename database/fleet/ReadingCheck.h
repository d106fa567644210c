// The check of an odometer reading against the bus's previous reading.
//
// A reading cannot be right when its kilometres are below the bus's previous
// reading (the latest earlier day on which the bus has a reading with
// kilometres), or more than kMaxKilometresPerDay above it for each day since
// that reading. Such a reading is flagged, never refused: an odometer can be
// replaced.
//
// One check serves the mileage grid (its warning colour and tooltip, while
// the user types) and the data tool's "check-km" command.
#pragma once

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

namespace corvanel {

class Conversions;
class TTable;
class RowStore;

inline constexpr double kMaxKilometresPerDay = 2000;

// A bus's previous reading: its day and its kilometres.
struct PreviousReading {
    QDate day;
    double kilometres = 0;
    bool operator==(const PreviousReading&) const = default;
};

enum class ReadingDoubt {
    None,     // no previous reading, or a likely value
    Lower,    // below the previous reading
    TooHigh,  // more than kMaxKilometresPerDay per day above it
};

// Judges `kilometres` read on `day` against `previous` (which is dated
// before `day`). Equal to the previous reading, or exactly at the daily limit,
// is fine.
ReadingDoubt judgeReading(double kilometres, const QDate& day,
                          const std::optional<PreviousReading>& previous);

// The previous reading of bus `busId` for `day`: among the rows of `km` (the
// readings' cursor, open, ordered by tag "IKM_PK", filter off), the row of
// that bus with kilometres whose day is the latest before `day`. nullopt when
// there is none, when `day` is null, or when `km` is closed, filtered or in
// another order (then it cannot tell).
//
// Cost: binary searches in the tag's order (newest day first, then bus),
// about 2 x log2(rows) rows read for each earlier day looked at; the days
// looked at are those from `day` back to the previous reading. A pending new
// row is not a reading yet and is passed over; a row in Edit is read with its
// pending values. Never moves the cursor, never completes anything.
std::optional<PreviousReading> findPreviousReading(const TTable& km, double busId,
                                                   const QDate& day);

// A reading the check flags, with the previous reading it was judged against.
struct DoubtfulReading {
    int row = 0;  // its row in the cursor's order
    double busId = 0;
    QDate day;
    double kilometres = 0;
    PreviousReading previous;
    ReadingDoubt doubt = ReadingDoubt::Lower;
};

// Every reading with kilometres of `km` (as for findPreviousReading) dated
// `since` or later (every dated reading when `since` is null) that
// judgeReading flags, ordered by day, then bus, then row. Empty when `km`
// cannot tell (closed, filtered, another order).
//
// Cost: one read of the rows from `since` on, oldest first, carrying each
// bus's latest reading forward, plus one findPreviousReading per bus for
// the reading before its first row of the range.
std::vector<DoubtfulReading> findDoubtfulReadings(const TTable& km, const QDate& since);
// The same over the readings of a row store (read once): `row` is then the
// reading's place in the order of tag IKM_PK among all of them.
std::vector<DoubtfulReading> findDoubtfulReadings(RowStore& store, const QDate& since);

// The current row of `km` (in Edit or Insert: its pending values; in Browse:
// the stored row) judged against the bus's previous reading: the doubtful
// reading, or nullopt when it has no kilometres, no bus, no day, no
// previous reading or is likely. `km` as for findPreviousReading.
std::optional<DoubtfulReading> judgeCurrentReading(const TTable& km);

// The question asked before a doubtful reading is stored, naming the bus's
// plate, the typed and the previous kilometres and the previous day:
// "Le relevé de 1-ABC-123 semble erroné : 4 095 120 km tapés le 18/12/2026,
// alors que le relevé précédent est de 409 066 km le 17/12/2026 (plus de
// 2 000 km par jour depuis le relevé précédent). ...", on a few lines.
QString doubtfulReadingQuestion(const DoubtfulReading& reading, const QString& plate,
                                const Conversions& conv);
// Its buttons: correcting the reading (the default) and storing it anyway.
inline QString correctReadingButton() {
    return QStringLiteral("Corriger");
}
inline QString storeReadingAnywayButton() {
    return QStringLiteral("Enregistrer quand même");
}

// "Relevé précédent : 245 300 km le 16/12/2026": the kilometres with their
// thousands grouped (Conversions::formatGrouped), the day in the short date
// format.
QString previousReadingText(const PreviousReading& previous, const Conversions& conv);

}  // namespace corvanel
