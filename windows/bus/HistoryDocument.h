// The texts of a bus's history (database/fleet/BusHistoryReport.h) as the history window
// shows them and as it prints them: the identity line, the months'
// kilometres, the time line, the order lines and the totals per year.
// Kilometres with their thousands grouped, dates in the conversions' short
// format, amounts in its currency format; month names in French.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <vector>

#include "controls/PrintedDocument.h"
#include "database/cursor/Conversions.h"
#include "database/fleet/BusHistoryReport.h"

namespace corvanel {

// "juin 2026".
QString monthText(const QDate& month);
// "06/26": a month as short as it reads whole under a bar of a chart.
QString monthDigits(const QDate& month);
// "Entretien", "Contrôle technique", "Analyse".
QString timelineKindText(TimelineEntry::Kind kind);
// The kilometres of a month or a day, rounded to whole ones and grouped:
// "12 345"; "" for none.
QString kilometresText(const std::optional<double>& km, const Conversions& conv);

// "1-ABC-234 — FL-10001 — Van Hool A330 — TEC Charleroi", the parts that
// are known.
QString historyIdentity(const BusStory& h);
// "Mis en service le 3/04/2018 · 245 300 km au 15/06/2026", the parts that
// are known.
QString historyStatus(const BusStory& h, const Conversions& conv);
// "Moyenne : 245 km par jour relevé sur 24 mois", or "Aucun relevé
// kilométrique sur 24 mois".
QString monthlySummary(const MonthlyKilometres& m, const Conversions& conv);

// Each table's columns and rows, one text per column.
std::vector<PrintedDocument::Column> monthColumns();
std::vector<QStringList> monthRows(const MonthlyKilometres& m, const Conversions& conv);
std::vector<PrintedDocument::Column> timelineColumns();
// The detail of an entry: a visit's operations (one line each, the label
// and its comment), then its comment; an inspection's or an analysis's
// result and dates.
QString timelineDetail(const TimelineEntry& e, const Conversions& conv);
std::vector<QStringList> timelineRows(const std::vector<TimelineEntry>& entries,
                                      const Conversions& conv);
std::vector<PrintedDocument::Column> orderColumns();
std::vector<QStringList> orderRows(const BusOrders& orders, const Conversions& conv);
std::vector<PrintedDocument::Column> yearColumns();
std::vector<QStringList> yearRows(const BusOrders& orders, const Conversions& conv);

// "Historique du bus <plate>": the identity, the status, the chart (when
// `chart` is not null), the months' table, the time line, the order lines
// and the totals per year.
PrintedDocument historyDocument(const BusStory& h, const QImage& chart, const Conversions& conv);

}  // namespace corvanel
