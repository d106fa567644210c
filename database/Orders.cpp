/*
 * Builds the order documents from the open tables: the current order's sheet with its priced
 * lines, the list of lines still awaited across all orders, and the next free order number. Each
 * computation first maps the tables it joins from identifier to row position with rowsById, so
 * each join step is a hash-map find instead of a scan. OrderLineLookups keeps those maps for
 * articles, suppliers and buses and turns one detail line into bus, article, reference, supplier
 * and price. requireOpen is called on every joined table, and checkBrowseMode on both order
 * tables, before any row is read.
 */
#include "database/Orders.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "database/RowReading.h"
#include "database/Udata.h"

namespace corvanel {

namespace {

// Row positions of a table's stored rows by identifier (the first row of
// each identifier).
std::unordered_map<qint64, int> rowsById(const TTable& t, const char* idField) {
    // emplace leaves an existing key untouched, so when identifiers repeat, the first row visited
    // keeps the entry.
    std::unordered_map<qint64, int> rows;
    const TField& id = t.fieldByName(QString::fromLatin1(idField));
    forEachRow(t, [&](int r) { rows.emplace(idAt(id, r), r); });
    return rows;
}

template <class Map>
int rowOf(const Map& rows, qint64 id) {
    // Identifier 0 stands for no reference and gives -1, the same as an unknown identifier, which
    // textAt then turns into an empty text.
    if (id == 0) return -1;
    auto it = rows.find(id);
    return it == rows.end() ? -1 : it->second;
}

QString textAt(const TTable& t, const char* field, int row) {
    // A negative row means nothing was found, and gives an empty text without reading the field.
    return row < 0 ? QString() : t.fieldByName(QString::fromLatin1(field)).textAt(row);
}

// An unknown or zero owner gives a default OrderOwner. Each call rebuilds the identifier maps of
// Tproprietaire and Tcpville, so it scans both tables.
OrderOwner owner(Tdata& d, qint64 id) {
    OrderOwner o;
    const int row = rowOf(rowsById(d.Tproprietaire, "PRO_ID"), id);
    if (row < 0) return o;
    const TTable& p = d.Tproprietaire;
    o.name = textAt(p, "PRO_NOM", row);
    // Trimming removes the joining space when a part is empty: "Rue Haute" + ' ' + "" gives "Rue
    // Haute". With no postal-code row, the locality becomes "" + ' ' + "", which trims to "".
    o.street = (textAt(p, "PRO_RUE", row) + ' ' + textAt(p, "PRO_NUM", row)).trimmed();
    const qint64 cp = idAt(p.fieldByName(QStringLiteral("PRO_CP_ID")), row);
    const int cpRow = rowOf(rowsById(d.Tcpville, "CP_ID"), cp);
    o.locality =
        (textAt(d.Tcpville, "CP_NUM", cpRow) + ' ' + textAt(d.Tcpville, "CP_LOC", cpRow)).trimmed();
    return o;
}

// An invalid value counts as false, so a line with no delivery flag counts as not delivered.
bool isTrue(const QVariant& v) {
    return v.isValid() && v.toBool();
}

}  // namespace

// The maps hold row positions taken now, so they match the tables only while those tables keep the
// same rows.
OrderLineLookups::OrderLineLookups(Tdata& d)
    : data_(d),
      articles_(rowsById(d.Tarticle, "ART_ID")),
      suppliers_(rowsById(d.Tfournisseur, "FOUR_ID")),
      buses_(rowsById(d.Tbus, "BUS_ID")) {}

int OrderLineLookups::articleRow(qint64 id) const {
    return rowOf(articles_, id);
}

QString OrderLineLookups::bus(qint64 id) const {
    return textAt(data_.Tbus, "BUS_NUMID", rowOf(buses_, id));
}

QString OrderLineLookups::article(qint64 id) const {
    return textAt(data_.Tarticle, "ART_LIB", articleRow(id));
}

// Takes two hops: from the article row to its ART_FOURID, then to the supplier row's FOUR_SOC. An
// unknown article or supplier gives an empty text.
QString OrderLineLookups::supplierOfArticle(qint64 id) const {
    const int a = articleRow(id);
    if (a < 0) return QString();
    const qint64 fid = idAt(data_.Tarticle.fieldByName(QStringLiteral("ART_FOURID")), a);
    return textAt(data_.Tfournisseur, "FOUR_SOC", rowOf(suppliers_, fid));
}

// An unknown article leaves article, reference, supplier and unit price empty. The bus is still
// filled in from busId.
OrderSheetLine OrderLineLookups::line(double quantity, qint64 articleId, qint64 busId,
                                      bool delivered) const {
    OrderSheetLine line;
    line.quantity = quantity;
    line.delivered = delivered;
    line.bus = bus(busId);
    const int a = articleRow(articleId);
    if (a >= 0) {
        line.article = textAt(data_.Tarticle, "ART_LIB", a);
        line.reference = textAt(data_.Tarticle, "ART_REF", a);
        line.supplier = supplierOfArticle(articleId);
        line.unitPrice = numberAt(data_.Tarticle.fieldByName(QStringLiteral("ART_PXUNI")), a);
    }
    // The amount exists only when a unit price was read. For example, 3 × 12.5 gives 37.5.
    if (line.unitPrice) line.amount = quantity * *line.unitPrice;
    return line;
}

// Reads the header at Theader's current record, plus its detail lines in DET_ID order.
OrderSheet currentOrderSheet(Tdata& d) {
    requireOpen({&d.Theader, &d.Tdetailcommande, &d.Tarticle, &d.Tfournisseur, &d.Tbus,
                 &d.Tproprietaire, &d.Tcpville});
    d.Tdetailcommande.checkBrowseMode();
    d.Theader.checkBrowseMode();
    const TTable& h = d.Theader;
    auto f = [&](const char* name) -> TField& { return h.fieldByName(QString::fromLatin1(name)); };
    OrderSheet s;
    s.id = f("HEA_ID").asInteger();
    s.number = f("HEA_NUM").asString();
    s.date = f("HEA_DATE").asDate();
    s.delivered = f("HEA_LIV").asBoolean();
    s.delivery = owner(d, f("HEA_PROIDL").asInteger());
    s.invoicing = owner(d, f("HEA_PROIDF").asInteger());
    s.remarks = f("HEA_REM").asString();
    s.comment = f("HEA_COM").asString();

    const OrderLineLookups lookups(d);
    const TTable& det = d.Tdetailcommande;
    const TField& order = det.fieldByName(QStringLiteral("DET_HEA_ID"));
    std::vector<std::pair<qint64, int>> rows;  // (DET_ID, row)
    forEachRow(det, [&](int r) {
        // A header whose identifier is 0 gets no lines, so detail lines whose DET_HEA_ID is 0 are
        // never gathered under it.
        if (s.id != 0 && idAt(order, r) == s.id)
            rows.emplace_back(idAt(det.fieldByName(QStringLiteral("DET_ID")), r), r);
    });
    // The stable sort keeps visiting order among lines that share a DET_ID.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [id, r] : rows) {
        const OrderSheetLine line =
            lookups.line(numberAt(det.fieldByName(QStringLiteral("DET_QTT")), r).value_or(0),
                         idAt(det.fieldByName(QStringLiteral("DET_ART_ID")), r),
                         idAt(det.fieldByName(QStringLiteral("DET_BUS_ID")), r),
                         isTrue(det.fieldByName(QStringLiteral("DET_LIV")).valueAt(r)));
        // Lines with no amount add nothing to the total.
        if (line.amount) s.total += *line.amount;
        s.lines.push_back(line);
    }
    return s;
}

// Keeps each line that is not delivered, whose order exists and is not delivered itself. Lines
// come out oldest order date first, and lines whose order has no date come last.
std::vector<UndeliveredLine> undeliveredLines(Tdata& d, const QDate& today) {
    requireOpen({&d.Theader, &d.Tdetailcommande, &d.Tarticle, &d.Tfournisseur, &d.Tbus});
    d.Tdetailcommande.checkBrowseMode();
    d.Theader.checkBrowseMode();
    const TTable& h = d.Theader;
    const auto headers = rowsById(h, "HEA_ID");
    const OrderLineLookups lookups(d);
    const TTable& det = d.Tdetailcommande;
    struct Sorted {
        UndeliveredLine line;
        double number;
        qint64 lineId;
    };
    std::vector<Sorted> out;
    forEachRow(det, [&](int r) {
        if (isTrue(det.fieldByName(QStringLiteral("DET_LIV")).valueAt(r))) return;
        const int hr = rowOf(headers, idAt(det.fieldByName(QStringLiteral("DET_HEA_ID")), r));
        // A line whose DET_HEA_ID matches no header is dropped, like one whose whole order is
        // marked delivered.
        if (hr < 0 || isTrue(h.fieldByName(QStringLiteral("HEA_LIV")).valueAt(hr))) return;
        UndeliveredLine u;
        u.orderId = idAt(h.fieldByName(QStringLiteral("HEA_ID")), hr);
        u.number = textAt(h, "HEA_NUM", hr);
        u.date = h.fieldByName(QStringLiteral("HEA_DATE")).valueAt(hr).toDate();
        // ageDays counts days from the order date to today: an order of 1 March seen on 11 March
        // gives 10. Undated orders keep the default.
        if (u.date.isValid()) u.ageDays = u.date.daysTo(today);
        u.bus = lookups.bus(idAt(det.fieldByName(QStringLiteral("DET_BUS_ID")), r));
        const qint64 article = idAt(det.fieldByName(QStringLiteral("DET_ART_ID")), r);
        u.article = lookups.article(article);
        u.supplier = lookups.supplierOfArticle(article);
        u.quantity = numberAt(det.fieldByName(QStringLiteral("DET_QTT")), r).value_or(0);
        // The number is taken as a value only for sorting, so order 9 comes before order 10, which
        // the text "10" < "9" would reverse.
        const double number = numberAt(h.fieldByName(QStringLiteral("HEA_NUM")), hr).value_or(0);
        out.push_back({u, number, idAt(det.fieldByName(QStringLiteral("DET_ID")), r)});
    });
    // Dated lines come before undated ones. Then lines sort by date, then by order number, then by
    // line identifier.
    std::stable_sort(out.begin(), out.end(), [](const Sorted& a, const Sorted& b) {
        const bool aDated = a.line.date.isValid(), bDated = b.line.date.isValid();
        if (aDated != bDated) return aDated;
        return std::tie(a.line.date, a.number, a.lineId) <
               std::tie(b.line.date, b.number, b.lineId);
    });
    std::vector<UndeliveredLine> lines;
    lines.reserve(out.size());
    for (auto& s : out) lines.push_back(std::move(s.line));
    return lines;
}

// Takes the largest HEA_NUM, ignoring empty ones, rounds it down and adds one: 41.5 gives 42, and
// an empty table gives 1.
qint64 nextOrderNumber(Tdata& d) {
    requireOpen({&d.Theader});
    const TField& num = d.Theader.fieldByName(QStringLiteral("HEA_NUM"));
    double largest = 0;
    forEachRow(d.Theader,
               [&](int r) { largest = std::max(largest, numberAt(num, r).value_or(0)); });
    return static_cast<qint64>(std::floor(largest)) + 1;
}

}  // namespace corvanel
