/*
 * Builds what the purchase-order windows show from the open tables. Each lookup indexes a table's
 * rows by identifier with rowsById, and unknown identifiers turn into empty texts through rowOf
 * and textAt. OrderLineLookups builds its article, supplier and bus indexes once and turns one
 * detail row into a printable line. currentOrderSheet and undeliveredLines first complete pending
 * changes so the stored rows match what the windows show, and only then scan Tdetailcommande.
 * nextOrderNumber and startOrder give a new header its number.
 */
#include "database/fleet/Orders.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "database/Udata.h"
#include "database/cursor/RowReading.h"

namespace corvanel {

namespace {

// Row positions of a table's stored rows by identifier (the first row of
// each identifier).
std::unordered_map<qint64, int> rowsById(const TTable& t, const cat::Field& idField) {
    std::unordered_map<qint64, int> rows;
    const TField& id = t.fieldByName(idField);
    forEachRow(t, [&](int r) { rows.emplace(idAt(id, r), r); });
    return rows;
}

// Identifier 0 is taken as "no reference" and is never looked up. Like an identifier missing from
// the map, it yields -1, which textAt turns into an empty string.
template <class Map>
int rowOf(const Map& rows, qint64 id) {
    if (id == 0) return -1;
    auto it = rows.find(id);
    return it == rows.end() ? -1 : it->second;
}

// A negative row gives an empty text without touching the field, so a chain of lookups that fails
// anywhere ends in empty strings.
QString textAt(const TTable& t, const cat::Field& field, int row) {
    return row < 0 ? QString() : t.fieldByName(field).textAt(row);
}

// Returns an owner with empty texts when the id is 0 or unknown. Each call rebuilds both the owner
// and the postal indexes by scanning Tproprietaire and Tcpville.
OrderOwner owner(Tdata& d, qint64 id) {
    OrderOwner o;
    const int row = rowOf(rowsById(d.Tproprietaire, cat::proprietaire::PRO_ID), id);
    if (row < 0) return o;
    const TTable& p = d.Tproprietaire;
    o.name = textAt(p, cat::proprietaire::PRO_NOM, row);
    // trimmed() drops the separating blank when one part is empty: no street and number "12" gives
    // "12" rather than " 12".
    o.street = (textAt(p, cat::proprietaire::PRO_RUE, row) + ' ' +
                textAt(p, cat::proprietaire::PRO_NUM, row))
                   .trimmed();
    const qint64 cp = idAt(p.fieldByName(cat::proprietaire::PRO_CP_ID), row);
    const int cpRow = rowOf(rowsById(d.Tcpville, cat::cpville::CP_ID), cp);
    o.locality = (textAt(d.Tcpville, cat::cpville::CP_NUM, cpRow) + ' ' +
                  textAt(d.Tcpville, cat::cpville::CP_LOC, cpRow))
                     .trimmed();
    return o;
}

// An invalid (null) variant counts as false, so an empty DET_LIV or HEA_LIV means not delivered.
bool isTrue(const QVariant& v) {
    return v.isValid() && v.toBool();
}

}  // namespace

// The indexes are built here only, so rows added to these tables afterwards are not found by this
// object.
OrderLineLookups::OrderLineLookups(Tdata& d)
    : data_(d),
      articles_(rowsById(d.Tarticle, cat::article::ART_ID)),
      suppliers_(rowsById(d.Tfournisseur, cat::fournisseur::FOUR_ID)),
      buses_(rowsById(d.Tbus, cat::bus::BUS_ID)) {}

int OrderLineLookups::articleRow(qint64 id) const {
    return rowOf(articles_, id);
}

QString OrderLineLookups::bus(qint64 id) const {
    return textAt(data_.Tbus, cat::bus::BUS_NUMID, rowOf(buses_, id));
}

QString OrderLineLookups::article(qint64 id) const {
    return textAt(data_.Tarticle, cat::article::ART_LIB, articleRow(id));
}

// Empty when the article is unknown or when its ART_FOURID names no supplier.
QString OrderLineLookups::supplierOfArticle(qint64 id) const {
    const int a = articleRow(id);
    if (a < 0) return QString();
    const qint64 fid = idAt(data_.Tarticle.fieldByName(cat::article::ART_FOURID), a);
    return textAt(data_.Tfournisseur, cat::fournisseur::FOUR_SOC, rowOf(suppliers_, fid));
}

// The bus is resolved on its own. When the article is unknown, the article texts stay empty and
// unitPrice stays none.
OrderSheetLine OrderLineLookups::line(double quantity, qint64 articleId, qint64 busId,
                                      bool delivered) const {
    OrderSheetLine line;
    line.quantity = quantity;
    line.delivered = delivered;
    line.bus = bus(busId);
    const int a = articleRow(articleId);
    if (a >= 0) {
        line.article = textAt(data_.Tarticle, cat::article::ART_LIB, a);
        line.reference = textAt(data_.Tarticle, cat::article::ART_REF, a);
        line.supplier = supplierOfArticle(articleId);
        line.unitPrice = numberAt(data_.Tarticle.fieldByName(cat::article::ART_PXUNI), a);
    }
    // With quantity 3 and unit price 2.5 the amount is 7.5. Without a price, the amount stays none
    // and adds nothing to the sheet's total.
    if (line.unitPrice) line.amount = quantity * *line.unitPrice;
    return line;
}

std::optional<OrderSheet> currentOrderSheet(Tdata& d) {
    requireOpen({&d.Theader, &d.Tdetailcommande, &d.Tarticle, &d.Tfournisseur, &d.Tbus,
                 &d.Tproprietaire, &d.Tcpville});
    // The header is a new row with nothing written yet. The controls first write their typed text;
    // if it is still unmodified, return none without completing, because checkBrowseMode would
    // drop the row and make another order current.
    if (d.Theader.state() == DataSetState::Insert && !d.Theader.modified()) {
        d.Dheader.updateRecord();
        if (d.Theader.state() == DataSetState::Insert && !d.Theader.modified()) return {};
    }
    // Pending detail and header changes are stored so that the reads below see what the windows
    // show.
    d.Tdetailcommande.checkBrowseMode();
    d.Theader.checkBrowseMode();
    if (d.Theader.isEmpty()) return {};
    const TTable& h = d.Theader;
    auto f = [&](const cat::Field& field) -> TField& { return h.fieldByName(field); };
    OrderSheet s;
    s.id = f(cat::header::HEA_ID).asInteger();
    s.number = f(cat::header::HEA_NUM).asString();
    s.date = f(cat::header::HEA_DATE).asDate();
    s.delivered = f(cat::header::HEA_LIV).asBoolean();
    s.delivery = owner(d, f(cat::header::HEA_PROIDL).asInteger());
    s.invoicing = owner(d, f(cat::header::HEA_PROIDF).asInteger());
    s.remarks = f(cat::header::HEA_REM).asString();
    s.comment = f(cat::header::HEA_COM).asString();

    const OrderLineLookups lookups(d);
    const TTable& det = d.Tdetailcommande;
    const TField& order = det.fieldByName(cat::detailcommande::DET_HEA_ID);
    std::vector<std::pair<qint64, int>> rows;  // (DET_ID, row)
    // A header whose id is 0 collects no lines, matching the rule that 0 names nothing.
    forEachRow(det, [&](int r) {
        if (s.id != 0 && idAt(order, r) == s.id)
            rows.emplace_back(idAt(det.fieldByName(cat::detailcommande::DET_ID), r), r);
    });
    // Lines are sorted by DET_ID; the stable sort keeps lines with equal identifiers in row order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [id, r] : rows) {
        const OrderSheetLine line =
            lookups.line(numberAt(det.fieldByName(cat::detailcommande::DET_QTT), r).value_or(0),
                         idAt(det.fieldByName(cat::detailcommande::DET_ART_ID), r),
                         idAt(det.fieldByName(cat::detailcommande::DET_BUS_ID), r),
                         isTrue(det.fieldByName(cat::detailcommande::DET_LIV).valueAt(r)));
        if (line.amount) s.total += *line.amount;
        s.lines.push_back(line);
    }
    return s;
}

std::vector<UndeliveredLine> undeliveredLines(Tdata& d, const QDate& today) {
    requireOpen({&d.Theader, &d.Tdetailcommande, &d.Tarticle, &d.Tfournisseur, &d.Tbus});
    d.Tdetailcommande.checkBrowseMode();
    d.Theader.checkBrowseMode();
    const TTable& h = d.Theader;
    // The headers are indexed once; each detail row joins its order through this map.
    const auto headers = rowsById(h, cat::header::HEA_ID);
    const OrderLineLookups lookups(d);
    const TTable& det = d.Tdetailcommande;
    struct Sorted {
        UndeliveredLine line;
        double number;
        qint64 lineId;
    };
    std::vector<Sorted> out;
    forEachRow(det, [&](int r) {
        if (isTrue(det.fieldByName(cat::detailcommande::DET_LIV).valueAt(r))) return;
        const int hr = rowOf(headers, idAt(det.fieldByName(cat::detailcommande::DET_HEA_ID), r));
        // Lines whose order does not exist, and lines of orders marked delivered, are left out.
        if (hr < 0 || isTrue(h.fieldByName(cat::header::HEA_LIV).valueAt(hr))) return;
        UndeliveredLine u;
        u.orderId = idAt(h.fieldByName(cat::header::HEA_ID), hr);
        u.number = textAt(h, cat::header::HEA_NUM, hr);
        u.date = h.fieldByName(cat::header::HEA_DATE).valueAt(hr).toDate();
        // ageDays stays none without a date and is negative when the date is after today.
        if (u.date.isValid()) u.ageDays = u.date.daysTo(today);
        u.bus = lookups.bus(idAt(det.fieldByName(cat::detailcommande::DET_BUS_ID), r));
        const qint64 article = idAt(det.fieldByName(cat::detailcommande::DET_ART_ID), r);
        u.article = lookups.article(article);
        u.supplier = lookups.supplierOfArticle(article);
        u.quantity = numberAt(det.fieldByName(cat::detailcommande::DET_QTT), r).value_or(0);
        // This number is used only for sorting; a HEA_NUM that numberAt gives none for sorts as 0.
        const double number = numberAt(h.fieldByName(cat::header::HEA_NUM), hr).value_or(0);
        out.push_back({u, number, idAt(det.fieldByName(cat::detailcommande::DET_ID), r)});
    });
    // Dated lines come before undated ones. Among them the order is by date, then order number,
    // then line identifier, so two lines of the same order keep their DET_ID order.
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

qint64 nextOrderNumber(Tdata& d) {
    requireOpen({&d.Theader});
    const TField& num = d.Theader.fieldByName(cat::header::HEA_NUM);
    // Starting at 0 makes an empty table, or one whose numbers are all at most 0, give 1. floor
    // makes a largest number of 12.7 give 13.
    double largest = 0;
    forEachRow(d.Theader,
               [&](int r) { largest = std::max(largest, numberAt(num, r).value_or(0)); });
    return static_cast<qint64>(std::floor(largest)) + 1;
}

ProgramRow startOrder(Tdata& d, const QDate& today) {
    // The pending header is stored first so that its number is counted by nextOrderNumber.
    d.Theader.checkBrowseMode();
    return ProgramRow::start(d, d.Theader,
                             {{cat::header::HEA_NUM, nextOrderNumber(d)},
                              {cat::header::HEA_DATE, today},
                              {cat::header::HEA_LIV, false}});
}

}  // namespace corvanel
