/*
 * Builds the printed side of the "Échéances" list. dueSheets groups the chosen items by their bus
 * index, keeping the order in which each bus first appears. It writes one sheet per bus: header
 * fields, a table, then a remarks and signature block. The table takes some of dueCells' texts,
 * adds the state in words and an empty "Fait" column. With no items it yields one sheet with the
 * date, the horizon and a sentence instead.
 */
#include "windows/bus/DueSheets.h"

#include <unordered_map>

namespace corvanel {

namespace {

using Align = PrintedDocument::Align;

}  // namespace

std::vector<PrintedDocument::Column> dueListColumns() {
    const QStringList t = dueColumnTitles();
    // Built in kDue index order, so t[kDue…] and dueCells' cells line up. The third numbers are
    // width shares that add up to 100.
    return {{t[kDuePlate], Align::Left, 9},      {t[kDueNumber], Align::Left, 9},
            {t[kDueModel], Align::Left, 11},     {t[kDueWhat], Align::Left, 12},
            {t[kDueCurrentKm], Align::Right, 9}, {t[kDueKm], Align::Right, 9},
            {t[kDueDate], Align::Left, 9},       {t[kDueKmLeft], Align::Right, 9},
            {t[kDueDaysLeft], Align::Right, 8},  {t[kDueDrive], Align::Left, 5},
            {t[kDueLast], Align::Left, 10}};
}

QString dueStateText(const DueItem& item) {
    return item.past ? QStringLiteral("En retard") : QStringLiteral("À faire");
}

QString horizonText(const DueHorizon& horizon, const Conversions& conv) {
    // The plural follows the day count: 1 gives "1 jour", 0 gives "0 jour", 30 gives "30 jours".
    return QStringLiteral("%1 jour%2 ou %3 km")
        .arg(horizon.days)
        .arg(horizon.days > 1 ? QStringLiteral("s") : QString())
        .arg(conv.formatGrouped(horizon.km));
}

PrintedDocument dueSheets(const DueList& list, const std::vector<const DueItem*>& items,
                          const DueHorizon& horizon, const Conversions& conv) {
    // The buses in the order they first appear, each with its items.
    std::vector<size_t> buses;
    std::unordered_map<size_t, std::vector<const DueItem*>> ofBus;
    for (const DueItem* i : items) {
        // The map's vector is empty only on a bus's first item, which records its place. Items of
        // buses 3, 1, 3 give buses [3, 1], and bus 3 holds two items.
        auto& mine = ofBus[i->bus];
        if (mine.empty()) buses.push_back(i->bus);
        mine.push_back(i);
    }

    const QString title = QStringLiteral("Fiche atelier");
    PrintedDocument doc(title);
    // No item within the horizon: a single sheet saying so, with no table.
    if (buses.empty()) {
        doc.addField(QStringLiteral("Date"), conv.formatDate(list.today));
        doc.addField(QStringLiteral("Horizon"), horizonText(horizon, conv));
        doc.addParagraph(QStringLiteral("Aucune échéance dans l'horizon."));
        return doc;
    }
    // Used only for its titles, so the sheets name their columns as the list does.
    const std::vector<PrintedDocument::Column> all = dueListColumns();
    // Sized from their texts: states, figures and dates whole on one line,
    // what is due takes the width left, room to tick what was done.
    const std::vector<PrintedDocument::Column> columns{
        {all[kDueWhat].title, Align::Left},          {QStringLiteral("État"), Align::Left, 0, 1},
        {all[kDueKm].title, Align::Right, 0, 1},     {all[kDueDate].title, Align::Left, 0, 1},
        {all[kDueKmLeft].title, Align::Right, 0, 1}, {all[kDueDaysLeft].title, Align::Right, 0, 1},
        {all[kDueDrive].title, Align::Left, 0, 1},   {all[kDueLast].title, Align::Left, 0, 1},
        {QStringLiteral("Fait"), Align::Center, 8}};
    bool first = true;
    for (const size_t b : buses) {
        // The document starts with its first sheet, so only the following buses open a new one.
        if (!first) doc.addSheet(title);
        first = false;
        const DueBus& bus = list.buses[b];
        doc.addField(QStringLiteral("Bus"), bus.bus.plate + QStringLiteral(" — ") + bus.bus.number);
        doc.addField(QStringLiteral("Modèle"), bus.bus.modelName.value_or(QString()));
        QString km = conv.formatGrouped(bus.currentKm) + QStringLiteral(" km");
        // The reading's day is shown only when the bus has a pace.
        if (bus.pace) km += QStringLiteral(" (relevé du ") + conv.formatDate(bus.pace->day) + ')';
        doc.addField(QStringLiteral("Kilométrage"), km);
        doc.addField(QStringLiteral("Date"), conv.formatDate(list.today));
        doc.addField(QStringLiteral("Horizon"), horizonText(horizon, conv));
        std::vector<QStringList> rows;
        for (const DueItem* i : ofBus[b]) {
            // Each row picks cells by their kDue index. The final empty text is the "Fait" cell,
            // left blank for ticking by hand.
            const QStringList cells = dueCells(list, *i, conv, true);
            rows.push_back({cells[kDueWhat], dueStateText(*i), cells[kDueKm], cells[kDueDate],
                            cells[kDueKmLeft], cells[kDueDaysLeft], cells[kDueDrive],
                            cells[kDueLast], QString()});
        }
        doc.setTable(columns, std::move(rows));
        doc.addHeading(QStringLiteral("Remarques"));
        // Three blank lines leave room to write remarks by hand.
        doc.addParagraph(QStringLiteral("\n\n\n"));
        doc.addParagraph(
            QStringLiteral("Date : ____________    Mécanicien : ______________________"
                           "    Signature : ______________________"));
    }
    return doc;
}

}  // namespace corvanel
