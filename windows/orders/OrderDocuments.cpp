/*
 * Turns order data into PrintedDocument objects: orderDocument lays out one purchase order as
 * fields, owner blocks and a line table, and undeliveredDocument puts the rows built by
 * undeliveredRows under the columns of undeliveredColumns. The undelivered orders window fills its
 * grid with the same two functions, so its screen and its print match cell for cell. Every number,
 * date and amount goes through the Conversions object and its locale, and a missing optional value
 * becomes an empty cell.
 */
#include "windows/orders/OrderDocuments.h"

namespace corvanel {

namespace {

using Align = PrintedDocument::Align;

// The text of the delivered cells and fields: true gives "Oui", false gives "Non".
QString yesNo(bool b) {
    return b ? QStringLiteral("Oui") : QStringLiteral("Non");
}

void addOwner(PrintedDocument& doc, const QString& role, const OrderOwner& o) {
    doc.addHeading(role);
    // Without a name the block shows only "(non indiqué)", even when a street or locality is
    // filled in.
    if (o.name.isEmpty()) {
        doc.addParagraph(QStringLiteral("(non indiqué)"));
        return;
    }
    QStringList lines{o.name};
    if (!o.street.isEmpty()) lines << o.street;
    if (!o.locality.isEmpty()) lines << o.locality;
    // The lines are joined with the Unicode line separator, so the name, street and locality stay
    // in one paragraph. An empty street or locality is left out, so a name with only a locality
    // prints as two lines.
    doc.addParagraph(lines.join(QChar::LineSeparator));
}

}  // namespace

PrintedDocument orderDocument(const OrderSheet& s, const Conversions& conv) {
    const QLocale& loc = conv.locale();
    // An absent price or amount prints as an empty cell, not as zero.
    auto money = [&](const std::optional<double>& v) {
        return v ? loc.toCurrencyString(*v) : QString();
    };
    PrintedDocument doc(QStringLiteral("Bon de commande n° ") + s.number);
    doc.addField(QStringLiteral("Date"), conv.formatDate(s.date));
    doc.addField(QStringLiteral("Livrée"), yesNo(s.delivered));
    addOwner(doc, QStringLiteral("Livraison"), s.delivery);
    addOwner(doc, QStringLiteral("Facturation"), s.invoicing);
    if (!s.remarks.isEmpty()) {
        doc.addHeading(QStringLiteral("Remarques"));
        doc.addParagraph(s.remarks);
    }
    if (!s.comment.isEmpty()) doc.addField(QStringLiteral("Commentaires"), s.comment);

    // Each row gives its cells in the same order as the columns passed to setTable below.
    std::vector<QStringList> rows;
    for (const OrderSheetLine& l : s.lines)
        rows.push_back({conv.formatNumber(l.quantity), l.article, l.reference, l.supplier,
                        money(l.unitPrice), money(l.amount), l.bus, yesNo(l.delivered)});
    // Figures, amounts and codes on one line each; the supplier's name on
    // two lines at most; the article and the reference share what is left.
    doc.setTable({{QStringLiteral("Quantité"), Align::Right, 0, 1},
                  {QStringLiteral("Article"), Align::Left},
                  {QStringLiteral("Référence"), Align::Left},
                  {QStringLiteral("Fournisseur"), Align::Left, 0, 2},
                  {QStringLiteral("Prix unitaire"), Align::Right, 0, 1},
                  {QStringLiteral("Montant"), Align::Right, 0, 1},
                  {QStringLiteral("Bus"), Align::Left, 0, 1},
                  {QStringLiteral("Livré"), Align::Center, 0, 1}},
                 std::move(rows));
    doc.setEmptyTableText(QStringLiteral("Cette commande n'a aucune ligne."));
    // The total comes from the sheet as given and is not summed from the rows here. It is printed
    // even when the order has no lines.
    doc.addField(QStringLiteral("Total"), loc.toCurrencyString(s.total));
    return doc;
}

std::vector<PrintedDocument::Column> undeliveredColumns() {
    // As on the order: figures, dates and codes on one line each, the
    // supplier's name on two lines at most.
    return {{QStringLiteral("Commande"), Align::Right, 0, 1},
            {QStringLiteral("Date"), Align::Left, 0, 1},
            {QStringLiteral("Âge (jours)"), Align::Right, 0, 1},
            {QStringLiteral("Bus"), Align::Left, 0, 1},
            {QStringLiteral("Article"), Align::Left},
            {QStringLiteral("Fournisseur"), Align::Left, 0, 2},
            {QStringLiteral("Quantité"), Align::Right, 0, 1}};
}

std::vector<QStringList> undeliveredRows(const std::vector<UndeliveredLine>& lines,
                                         const Conversions& conv) {
    std::vector<QStringList> rows;
    rows.reserve(lines.size());
    for (const UndeliveredLine& l : lines)
        rows.push_back({l.number, conv.formatDate(l.date),
                        l.ageDays ? QString::number(*l.ageDays) : QString(), l.bus, l.article,
                        l.supplier, conv.formatNumber(l.quantity)});
    return rows;
}

PrintedDocument undeliveredDocument(const std::vector<UndeliveredLine>& lines, const QDate& today,
                                    const Conversions& conv) {
    PrintedDocument doc(QStringLiteral("Commandes non livrées"));
    doc.addField(QStringLiteral("Au"), conv.formatDate(today));
    // This counts lines, not orders: two undelivered lines of one order give 2.
    doc.addField(QStringLiteral("Lignes à livrer"), QString::number(lines.size()));
    doc.setTable(undeliveredColumns(), undeliveredRows(lines, conv));
    doc.setEmptyTableText(QStringLiteral("Toutes les commandes sont livrées."));
    return doc;
}

}  // namespace corvanel
