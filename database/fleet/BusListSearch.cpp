#include "database/fleet/BusListSearch.h"

#include "database/Udata.h"

namespace corvanel {

namespace {

// What the comparison looks at: letters without accents in upper case and
// digits, blanks, hyphens and dots left out.
QString searchKey(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString key;
    key.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.isSpace() || c == u'-' || c == u'.' || c.category() == QChar::Mark_NonSpacing)
            continue;
        key += c.toUpper();
    }
    return key;
}

}  // namespace

int findBusByTyping(const TTable& buses, const QString& typed) {
    const QString wanted = searchKey(typed);
    if (wanted.isEmpty() || !buses.active()) return -1;
    const TField& plate = buses.fieldByName(cat::bus::BUS_NUMPL);
    const TField& number = buses.fieldByName(cat::bus::BUS_NUMID);
    const int n = buses.rowCount();
    for (int r = 0; r < n; ++r)
        if (searchKey(plate.textAt(r)).startsWith(wanted) ||
            searchKey(number.textAt(r)).startsWith(wanted))
            return r;
    return -1;
}

}  // namespace corvanel
