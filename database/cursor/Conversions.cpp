/*
 * Converts numbers, dates and booleans to text for one locale, and typed text back into values.
 * The constructor works out once what every later call needs: the decimal separator (falling back
 * to "."), a pattern for acceptable numbers, the short date format with a four-digit year, and the
 * order of day, month and year in a typed date. formatNumber builds the general number format from
 * std::to_chars scientific output, and formatGrouped and rangeMessage reuse it. formatDate writes
 * plain numeric formats itself and leaves any other format to QLocale. readDate splits typed text
 * into three digit groups and passes short years to expandYear.
 */
#include "database/cursor/Conversions.h"

#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string>

namespace corvanel {

namespace {

// Every run of 'y' in a date format that is not four long becomes "yyyy".
QString withFourDigitYear(const QString& format) {
    QString out;
    for (qsizetype i = 0; i < format.size();) {
        // With no closing quote, j becomes the last index, so the rest of the format is copied as
        // literal text.
        if (format[i] == u'\'') {  // quoted literal text, copied as it stands
            qsizetype j = format.indexOf(u'\'', i + 1);
            if (j < 0) j = format.size() - 1;
            out += format.mid(i, j - i + 1);
            i = j + 1;
            continue;
        }
        if (format[i] == u'y') {
            qsizetype j = i;
            while (j < format.size() && format[j] == u'y') ++j;
            // A run of any length becomes exactly four: "yy" and "y" grow, "yyyy" stays, and a run
            // of five shrinks to four.
            out += QStringLiteral("yyyy");
            i = j;
            continue;
        }
        out += format[i];
        ++i;
    }
    return out;
}

// Whether the locale writes its digits as "0" to "9". The locale's answer
// costs an allocation; the last locale asked is remembered.
bool asciiDigits(const QLocale& locale) {
    // Each thread keeps its own cache, so no locking is needed; the starting C locale already
    // matches ascii = true.
    thread_local QLocale asked = QLocale::c();
    thread_local bool ascii = true;
    if (!(locale == asked)) {
        asked = locale;
        ascii = locale.zeroDigit() == QLatin1String("0");
    }
    return ascii;
}

}  // namespace

Conversions::Conversions(const QLocale& locale, QDate today)
    : locale_(locale), today_(today), decimal_(locale.decimalPoint()) {
    // QLocale can report an empty decimal point; "." keeps the number pattern and readNumber's
    // replacement meaningful.
    if (decimal_.isEmpty()) decimal_ = QStringLiteral(".");
    // Escaping is needed because "." is a regex metacharacter; without it a separator "." would
    // match any character.
    const QString sep = QRegularExpression::escape(decimal_);
    // With ",", this accepts "12", "12,", ",5" and "-1,5e3", and refuses a lone ",", grouped
    // digits and a second separator.
    numberRe_ = QRegularExpression(
        QStringLiteral("^[+-]?([0-9]+(%1[0-9]*)?|%1[0-9]+)([eE][+-]?[0-9]+)?$").arg(sep));
    dateFormat_ = withFourDigitYear(locale_.dateFormat(QLocale::ShortFormat));
    // The order of day, month and year in a typed date follows the format.
    const qsizetype d = dateFormat_.indexOf(u'd');
    const qsizetype m = dateFormat_.indexOf(u'M');
    const qsizetype y = dateFormat_.indexOf(u'y');
    if (d >= 0 && m >= 0 && y >= 0) {
        // Each position counts how many of the other two letters come earlier. "d/MM/yyyy" gives
        // day 0, month 1, year 2; "yyyy-MM-dd" gives year 0, month 1, day 2. If a letter is
        // missing, the day-month-year defaults stay.
        dayPos_ = int((d > m) + (d > y));
        monthPos_ = int((m > d) + (m > y));
        yearPos_ = int((y > d) + (y > m));
    }
}

QLocale Conversions::defaultLocale() {
    QLocale sys = QLocale::system();
    if (sys.language() == QLocale::C || sys.language() == QLocale::AnyLanguage)
        return QLocale(QLocale::French, QLocale::Belgium);
    return sys;
}

QString Conversions::formatNumber(double v) const {
    if (!std::isfinite(v)) return {};
    // Negative zero compares equal to 0, so it is also written as "0".
    if (v == 0) return QStringLiteral("0");
    // Whole numbers of up to 15 digits (kilometres, identifiers) as they are.
    if (std::abs(v) < 1e15 && v == std::trunc(v)) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, qint64(v)).ptr;
        return QString::fromLatin1(digits, end - digits);
    }
    // 15 significant digits, correctly rounded: "d.dddddddddddddde+XX".
    char buf[64];
    // Fourteen digits after the point give 15 significant digits: 1234.5 gives
    // "1.23450000000000e+03".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    if (ec != std::errc()) return {};
    std::string s(buf, end);
    const bool negative = s[0] == '-';
    if (negative) s.erase(0, 1);
    const size_t e = s.find('e');
    const int exponent = std::stoi(s.substr(e + 1));
    // This joins the leading digit with the fraction, dropping the point: "123450000000000". The
    // next line trims it to "12345", and the exponent is 3.
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    QString out = negative ? QStringLiteral("-") : QString();
    const QString sep = decimal_;
    // Exponent form: 1.5e20 gives digits "15" and exponent 20, which is written "1,5E20" with a
    // comma locale.
    if (exponent >= 15 || exponent < -5) {
        out += QChar(digits[0]);
        if (digits.size() > 1) out += sep + QString::fromLatin1(digits.substr(1));
        out += QStringLiteral("E") + QString::number(exponent);
        return out;
    }
    if (exponent >= 0) {
        const size_t intDigits = size_t(exponent) + 1;
        // Reached when rounding to 15 digits removed the whole fraction, for example
        // 123456789012345.6 becomes "123456789012346". Missing whole-part zeros are then padded.
        if (digits.size() <= intDigits) {
            out +=
                QString::fromLatin1(digits) + QString(qsizetype(intDigits - digits.size()), u'0');
        } else {
            // With exponent 3 the first four digits form the whole part: "12345" becomes "1234,5".
            out += QString::fromLatin1(digits.substr(0, intDigits)) + sep +
                   QString::fromLatin1(digits.substr(intDigits));
        }
        return out;
    }
    // 0.00012 has exponent -4, so it is written "0," then three zeros, then "12": "0,00012".
    out += QStringLiteral("0") + sep + QString(qsizetype(-exponent - 1), u'0') +
           QString::fromLatin1(digits);
    return out;
}

QString Conversions::formatGrouped(double v) const {
    QString text = formatNumber(v);
    // Exponent forms are returned ungrouped, since grouping would split the mantissa.
    if (text.contains(QLatin1Char('E'))) return text;
    const qsizetype begin = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    qsizetype end = text.indexOf(decimal_);
    if (end < 0) end = text.size();
    // Insertion runs right to left so the earlier indices stay valid. "-1234,5" gets a space at
    // index 2: "-1 234,5". In "245300" only index 3 qualifies, because i must stay above begin.
    for (qsizetype i = end - 3; i > begin; i -= 3) text.insert(i, QChar(0x202F));
    return text;
}

std::optional<double> Conversions::readNumber(const QString& text) const {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    if (!numberRe_.match(t).hasMatch()) return std::nullopt;
    // std::from_chars ignores the locale and expects ".", so the locale's separator is replaced
    // first.
    std::string s = QString(t).replace(decimal_, QStringLiteral(".")).toStdString();
    // std::from_chars does not accept a leading '+', though the pattern allows it.
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A value too large for a double fails with result_out_of_range and is refused here.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    // Assigning the literal 0 replaces -0 with +0.
    if (v == 0) v = 0;  // no negative zero
    return v;
}

QString Conversions::formatDate(const QDate& d) const {
    if (!d.isValid()) return {};
    int year = 0, month = 0, day = 0;
    d.getDate(&year, &month, &day);
    // A format of day and month numbers, a four-digit year and separators
    // (the short formats) is written here, many times faster than the
    // locale does; the locale writes any other.
    if (!asciiDigits(locale_) || year < 1 || year > 9999) return locale_.toString(d, dateFormat_);
    // Written into a buffer, the string made once.
    char16_t text[64];
    qsizetype n = 0;
    // Characters past the buffer are dropped; the check after the loop then sends such a format to
    // the locale.
    auto put = [&](char16_t c) {
        if (n < qsizetype(std::size(text))) text[n++] = c;
    };
    // v in at least `width` digits, zeros first.
    auto number = [&](int v, int width) {
        // Up to four digits are collected lowest first and then emitted in reverse after zero
        // padding. Day 5 at width 2 gives "05"; at width 1 it gives "5".
        char digits[4];
        int count = 0;
        do {
            digits[count++] = char('0' + v % 10);
            v /= 10;
        } while (v > 0 && count < 4);
        for (int k = count; k < width; ++k) put(u'0');
        while (count > 0) put(char16_t(digits[--count]));
    };
    for (qsizetype i = 0; i < dateFormat_.size();) {
        const QChar c = dateFormat_[i];
        qsizetype j = i;
        while (j < dateFormat_.size() && dateFormat_[j] == c) ++j;
        const qsizetype run = j - i;
        // Only "d", "dd", "M", "MM" and "yyyy" are handled here. Longer runs such as "ddd" or
        // "MMM" (names), other letters and quoted text fall back to the locale.
        if (c == u'd' && run <= 2)
            number(day, int(run));
        else if (c == u'M' && run <= 2)
            number(month, int(run));
        else if (c == u'y' && run == 4)
            number(year, 4);
        else if (c.isLetter() || c == u'\'')
            return locale_.toString(d, dateFormat_);
        else
            for (qsizetype k = i; k < j; ++k) put(dateFormat_[k].unicode());
        i = j;
    }
    // A format too long for the buffer is the locale's to write.
    if (n == qsizetype(std::size(text))) return locale_.toString(d, dateFormat_);
    return QString(reinterpret_cast<const QChar*>(text), n);
}

int Conversions::expandYear(int twoDigits) const {
    // The hundred-year window starts 80 years before the reference year. In 2026, lower is 1946
    // and the base is 1900. Input 45 gives 1945, which is below 1946, so it becomes 2045. Input 46
    // gives 1946. A one-digit 7 gives 2007.
    const int ref = today_.isValid() ? today_.year() : QDate::currentDate().year();
    const int lower = ref - 80;
    int y = lower - lower % 100 + twoDigits;
    if (y < lower) y += 100;
    return y;
}

std::optional<QDate> Conversions::readDate(const QString& text) const {
    const QString t = text.trimmed();
    int groups[3] = {0, 0, 0};
    int lengths[3] = {0, 0, 0};
    int n = 0;
    qsizetype i = 0;
    while (i < t.size()) {
        // Text remaining after a third group is refused.
        if (n == 3) return std::nullopt;
        int len = 0;
        int value = 0;
        while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
            // A fifth digit in one group is refused, which also keeps value from overflowing.
            if (++len > 4) return std::nullopt;
            value = value * 10 + (t[i].unicode() - u'0');
            ++i;
        }
        // An empty group is refused, which covers a leading separator, two separators in a row
        // ("1//2") and any letter.
        if (len == 0) return std::nullopt;
        groups[n] = value;
        lengths[n] = len;
        ++n;
        if (i < t.size()) {
            const QChar c = t[i];
            // Separators may be mixed within one date: "1-2.2026" is read.
            if (c != u'/' && c != u'-' && c != u'.' && c != u' ') return std::nullopt;
            ++i;
            if (i == t.size()) return std::nullopt;  // a trailing separator
        }
    }
    if (n != 3) return std::nullopt;
    // dayPos_, monthPos_ and yearPos_ come from the constructor, so "2026-01-05" is read only when
    // the locale's format puts the year first.
    if (lengths[dayPos_] > 2 || lengths[monthPos_] > 2) return std::nullopt;
    const int yearLen = lengths[yearPos_];
    // One- or two-digit years are expanded and four-digit years are kept; a three-digit year is
    // ambiguous and is refused.
    if (yearLen == 3) return std::nullopt;
    int year = groups[yearPos_];
    if (yearLen <= 2) year = expandYear(year);
    // Refuses a typed year of "0000".
    if (year < 1) return std::nullopt;
    QDate d(year, groups[monthPos_], groups[dayPos_]);
    // QDate rejects an impossible day, such as 31/02 or month 13.
    if (!d.isValid()) return std::nullopt;
    return d;
}

Conversions::BooleanText Conversions::readBoolean(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return BooleanText::Empty;
    // The typed text must be a prefix of the word: "f", "FA" and "faux" give False, while "Fausse"
    // is Invalid.
    if (falseText().startsWith(t, Qt::CaseInsensitive)) return BooleanText::False;
    if (trueText().startsWith(t, Qt::CaseInsensitive)) return BooleanText::True;
    return BooleanText::Invalid;
}

QString Conversions::notAFloatMessage(const QString& text, const QString& label) {
    return QStringLiteral("'%1' n'est pas une valeur flottante correcte pour le champ '%2'")
        .arg(text, label);
}

QString Conversions::notADateMessage(const QString& text) {
    return QStringLiteral("'%1' n'est pas une date correcte").arg(text);
}

QString Conversions::notABooleanMessage(const QString& text, const QString& label) {
    return QStringLiteral("'%1' n'est pas une valeur booléenne correcte pour le champ '%2'")
        .arg(text, label);
}

QString Conversions::notAnIntegerMessage(const QString& text, const QString& label) {
    return QStringLiteral("'%1' n'est pas une valeur entière correcte pour le champ '%2'")
        .arg(text, label);
}

QString Conversions::rangeMessage(double value, const QString& label, double min,
                                  double max) const {
    // The numbers use the locale's general format without grouping, so they match what readNumber
    // accepts.
    return QStringLiteral(
               "%1 n'est pas une valeur correcte pour le champ '%2'. Les valeurs doivent être "
               "comprises entre %3 et %4")
        .arg(formatNumber(value), label, formatNumber(min), formatNumber(max));
}

QString Conversions::textTooLongMessage(const QString& text, const QString& label, int maxChars) {
    return QStringLiteral("'%1' est trop long pour le champ '%2' (longueur maximale : %3)")
        .arg(text, label, QString::number(maxChars));
}

QString Conversions::characterNotStorableMessage(const QString& text, const QString& label,
                                                 const QString& character) {
    return QStringLiteral(
               "'%1' ne peut pas être enregistré dans le champ '%2' : le caractère '%3' n'existe "
               "pas dans le jeu de caractères de la table")
        .arg(text, label, character);
}

}  // namespace corvanel
