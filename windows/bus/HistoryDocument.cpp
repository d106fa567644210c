/*
 * Turns a bus's history into the texts the history window shows and into its printed document.
 * Small formatters turn months, entry kinds and kilometres into text. Paired builders give each
 * table's columns and its rows; every row holds one text per column, in the same order.
 * historyDocument puts the identity, status, chart and the month, time line, order and yearly
 * tables together in a fixed order. An unknown value gives an empty cell rather than a
 * placeholder, except where a row says otherwise.
 */
#include "windows/bus/HistoryDocument.h"

#include <cmath>

namespace corvanel {

namespace {

using Align = PrintedDocument::Align;

const QLocale& french() {
    // Built once on the first call. Month names are French whatever locale the conversions use.
    static const QLocale locale(QLocale::French, QLocale::Belgium);
    return locale;
}

QString money(const Conversions& conv, double v) {
    // Amounts use the conversions' locale, not the French one used for month names.
    return conv.locale().toCurrencyString(v);
}

QString joinKnown(const QStringList& parts, const QString& separator) {
    // Each part is trimmed and blank ones are dropped, so no separator is doubled: {"1-ABC", "", "
    // X "} gives "1-ABC — X".
    QStringList known;
    for (const QString& p : parts)
        if (!p.trimmed().isEmpty()) known << p.trimmed();
    return known.join(separator);
}

}  // namespace

QString monthText(const QDate& month) {
    return french().monthName(month.month(), QLocale::LongFormat) + u' ' +
           QString::number(month.year());
}

QString monthDigits(const QDate& month) {
    // Zero-padded month and two-digit year: June 2026 gives "06/26", and 2005 gives "05".
    return QStringLiteral("%1/%2")
        .arg(month.month(), 2, 10, QLatin1Char('0'))
        .arg(month.year() % 100, 2, 10, QLatin1Char('0'));
}

QString timelineKindText(TimelineEntry::Kind kind) {
    switch (kind) {
        case TimelineEntry::Kind::Inspection:
            return QStringLiteral("Contrôle technique");
        case TimelineEntry::Kind::Analysis:
            return QStringLiteral("Analyse");
        case TimelineEntry::Kind::Visit:
            // Visit leaves the switch and falls through to the return below, as any value not
            // listed would.
            break;
    }
    return QStringLiteral("Entretien");
}

QString kilometresText(const std::optional<double>& km, const Conversions& conv) {
    if (!km) return QString();
    // Rounded before grouping, so 12345.6 reads "12 346" with the conversions' grouping.
    return conv.formatGrouped(std::round(*km));
}

QString historyIdentity(const BusStory& h) {
    return joinKnown({h.plate, h.number, h.model, h.owner}, QStringLiteral(" — "));
}

QString historyStatus(const BusStory& h, const Conversions& conv) {
    QStringList parts;
    if (h.commissioned.isValid())
        parts << QStringLiteral("Mis en service le ") + conv.formatDate(h.commissioned);
    if (h.kilometres.latestKilometres)
        parts << kilometresText(h.kilometres.latestKilometres, conv) + QStringLiteral(" km au ") +
                     conv.formatDate(h.kilometres.latestDay);
    // With neither a commissioning date nor a reading the result is empty, and historyDocument
    // then leaves the paragraph out.
    return parts.join(QStringLiteral(" · "));
}

QString monthlySummary(const MonthlyKilometres& m, const Conversions& conv) {
    // The span counts every month in the list, including months without readings.
    const QString span = QStringLiteral("%1 mois").arg(m.months.size());
    const auto average = m.dailyAverage();
    if (!average) return QStringLiteral("Aucun relevé kilométrique sur ") + span;
    return QStringLiteral("%1 km sur %2, moyenne : %3 km par jour relevé")
        .arg(kilometresText(m.kilometres, conv), span, kilometresText(*average, conv));
}

std::vector<PrintedDocument::Column> monthColumns() {
    // The width shares add up to 100.
    return {{QStringLiteral("Mois"), Align::Left, 28},
            {QStringLiteral("Kilomètres"), Align::Right, 24},
            {QStringLiteral("Jours relevés"), Align::Right, 24},
            {QStringLiteral("Moyenne par jour"), Align::Right, 24}};
}

std::vector<QStringList> monthRows(const MonthlyKilometres& m, const Conversions& conv) {
    std::vector<QStringList> rows;
    // One row per month, in the order the list holds them. A month without kilometres shows empty
    // figure cells but still its day count.
    for (const MonthKilometres& month : m.months)
        rows.push_back({monthText(month.month), kilometresText(month.kilometres, conv),
                        QString::number(month.daysCovered),
                        kilometresText(month.dailyAverage(), conv)});
    return rows;
}

std::vector<PrintedDocument::Column> timelineColumns() {
    // Sized from their texts: the date, the kind and the kilometres whole on
    // one line, the detail takes the rest.
    return {{QStringLiteral("Date"), Align::Left, 0, 1},
            {QStringLiteral("Type"), Align::Left, 0, 1},
            {QStringLiteral("Km"), Align::Right, 0, 1},
            {QStringLiteral("Détail"), Align::Left}};
}

QString timelineDetail(const TimelineEntry& e, const Conversions& conv) {
    QStringList lines;
    // Each case gathers lines that are joined with line breaks into one cell.
    switch (e.kind) {
        case TimelineEntry::Kind::Visit:
            for (const TimelineEntry::Operation& op : e.operations) {
                const QString label =
                    op.label.isEmpty() ? QStringLiteral("(opération inconnue)") : op.label;
                // A blank comment is left off, so the line is just the label.
                lines << (op.comment.trimmed().isEmpty()
                              ? label
                              : label + QStringLiteral(" : ") + op.comment.trimmed());
            }
            if (!e.comment.trimmed().isEmpty())
                lines << QStringLiteral("Commentaire : ") + e.comment.trimmed();
            // A visit with no operations and no comment still gets a line, so its cell is never
            // empty.
            if (lines.isEmpty()) lines << QStringLiteral("(aucune opération notée)");
            break;
        case TimelineEntry::Kind::Inspection:
            // With neither a result nor a validity date the cell is left empty.
            lines << joinKnown(
                {e.result.isEmpty() ? QString() : QStringLiteral("Résultat : ") + e.result,
                 e.limit.isValid() ? QStringLiteral("valable jusqu'au ") + conv.formatDate(e.limit)
                                   : QString()},
                QStringLiteral(" — "));
            break;
        case TimelineEntry::Kind::Analysis:
            // An analysis always has a result part, so its cell is never empty.
            lines << joinKnown(
                {e.result.isEmpty() ? QStringLiteral("Résultat en attente")
                                    : QStringLiteral("Résultat : ") + e.result,
                 e.resultDate.isValid() ? QStringLiteral("reçu le ") + conv.formatDate(e.resultDate)
                                        : QString()},
                QStringLiteral(" — "));
            break;
    }
    return lines.join(u'\n');
}

std::vector<QStringList> timelineRows(const std::vector<TimelineEntry>& entries,
                                      const Conversions& conv) {
    std::vector<QStringList> rows;
    // One row per entry, in the order of the entries given.
    rows.reserve(entries.size());
    for (const TimelineEntry& e : entries)
        rows.push_back({conv.formatDate(e.date), timelineKindText(e.kind),
                        kilometresText(e.kilometres, conv), timelineDetail(e, conv)});
    return rows;
}

std::vector<PrintedDocument::Column> orderColumns() {
    // Sized from their texts, as the printed order's are: dates, numbers and
    // amounts whole on one line, names on two at most.
    return {{QStringLiteral("Date"), Align::Left, 0, 1},
            {QStringLiteral("Commande"), Align::Right, 0, 1},
            {QStringLiteral("Article"), Align::Left, 0, 2},
            {QStringLiteral("Référence"), Align::Left},
            {QStringLiteral("Fournisseur"), Align::Left, 0, 2},
            {QStringLiteral("Quantité"), Align::Right, 0, 1},
            {QStringLiteral("Prix unitaire"), Align::Right, 0, 1},
            {QStringLiteral("Montant"), Align::Right, 0, 1},
            {QStringLiteral("Livré"), Align::Center, 0, 1}};
}

std::vector<QStringList> orderRows(const BusOrders& orders, const Conversions& conv) {
    std::vector<QStringList> rows;
    rows.reserve(orders.lines.size());
    // Missing prices and amounts leave their cells empty. The quantity is always formatted, and
    // delivery always reads "Oui" or "Non".
    for (const BusOrderLine& l : orders.lines)
        rows.push_back({conv.formatDate(l.orderDate), l.orderNumber, l.line.article,
                        l.line.reference, l.line.supplier, conv.formatNumber(l.line.quantity),
                        l.line.unitPrice ? money(conv, *l.line.unitPrice) : QString(),
                        l.line.amount ? money(conv, *l.line.amount) : QString(),
                        l.line.delivered ? QStringLiteral("Oui") : QStringLiteral("Non")});
    return rows;
}

std::vector<PrintedDocument::Column> yearColumns() {
    // The width shares add up to 100.
    return {{QStringLiteral("Année"), Align::Left, 40},
            {QStringLiteral("Lignes"), Align::Right, 25},
            {QStringLiteral("Montant"), Align::Right, 35}};
}

std::vector<QStringList> yearRows(const BusOrders& orders, const Conversions& conv) {
    std::vector<QStringList> rows;
    for (const YearTotal& y : orders.years)
        rows.push_back({y.year ? QString::number(y.year) : QStringLiteral("Sans date"),
                        QString::number(y.lines), money(conv, y.amount)});
    // The total row counts every order line and shows the orders' total. It appears only when
    // there is at least one year.
    if (!orders.years.empty())
        rows.push_back({QStringLiteral("Total"), QString::number(orders.lines.size()),
                        money(conv, orders.total)});
    return rows;
}

// Sections come in a fixed order. The month table has no empty-table text, unlike the time line
// and the orders. The yearly totals appear only when the bus has order lines.
PrintedDocument historyDocument(const BusStory& h, const QImage& chart, const Conversions& conv) {
    PrintedDocument doc(QStringLiteral("Historique du bus ") + h.plate);
    doc.addParagraph(historyIdentity(h));
    const QString status = historyStatus(h, conv);
    // An empty status adds no blank paragraph.
    if (!status.isEmpty()) doc.addParagraph(status);
    doc.addField(QStringLiteral("Imprimé le"), conv.formatDate(h.today));

    doc.addHeading(QStringLiteral("Kilomètres par mois"));
    doc.addParagraph(monthlySummary(h.kilometres, conv));
    // A null image leaves the chart out and puts nothing in its place.
    if (!chart.isNull()) doc.addImage(chart);
    doc.addTable(monthColumns(), monthRows(h.kilometres, conv));

    doc.addHeading(QStringLiteral("Chronologie"));
    doc.addTable(timelineColumns(), timelineRows(h.timeline, conv),
                 QStringLiteral("Aucun entretien, contrôle ni analyse n'est enregistré."));

    doc.addHeading(QStringLiteral("Commandes"));
    doc.addTable(orderColumns(), orderRows(h.orders, conv),
                 QStringLiteral("Aucune ligne de commande pour ce bus."));
    if (!h.orders.lines.empty()) {
        doc.addHeading(QStringLiteral("Total par année"));
        doc.addTable(yearColumns(), yearRows(h.orders, conv));
    }
    return doc;
}

}  // namespace corvanel
