// The one place where field values become text and typed text becomes field
// values: numbers in the general number format, dates in the short date
// format of the locale, booleans as "Vrai"/"Faux", and the messages that
// refuse typed text.
//
// A Conversions holds its locale (and, for tests, a pinned "today"), so that
// nothing depends on process-wide settings: the data module owns one, tests
// build their own with a pinned locale.
#pragma once

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <optional>

namespace corvanel {

class Conversions {
  public:
    // Uses `locale` as given. `today`, when valid, is the day two-digit years
    // are read around; otherwise the current date is taken at each reading.
    explicit Conversions(const QLocale& locale, QDate today = QDate());

    // The locale of the machine, or French (Belgium) when the machine's
    // locale is C or unset, so that a French-speaking user reads numbers and
    // dates the usual way whatever the environment.
    static QLocale defaultLocale();
    static Conversions forSystem() { return Conversions(defaultLocale()); }

    const QLocale& locale() const { return locale_; }
    QString decimalSeparator() const { return decimal_; }

    // ---- Numbers -------------------------------------------------------

    // General number format: up to 15 significant digits, the locale's
    // decimal separator, no thousands separator, no trailing zeros; fixed
    // notation for magnitudes from 1E-5 to below 1E15, otherwise mantissa
    // and exponent ("1,5E20", "2E-7"). 5 gives "5", -0 gives "0".
    QString formatNumber(double v) const;

    // The general number format with the whole part's digits grouped by
    // three, separated by a narrow no-break space (U+202F), as French text
    // groups thousands: 245300 gives "245 300", -1234,5 "-1 234,5". Numbers
    // shown with an exponent are not grouped.
    QString formatGrouped(double v) const;
    // Reads typed text as a number: optional sign, digits with at most one
    // decimal separator (the locale's), optional exponent (E or e, optional
    // sign, digits); blanks around it are ignored. nullopt for anything else,
    // empty text included, and for a value too large for a double.
    std::optional<double> readNumber(const QString& text) const;

    // ---- Dates ---------------------------------------------------------

    // The locale's short date format with the year always on four digits
    // ("d/MM/yy" becomes "d/MM/yyyy"), so that no shown date can be read back
    // a century off.
    QString dateFormat() const { return dateFormat_; }
    // Empty text for a null date.
    QString formatDate(const QDate& d) const;

    // Reads a typed date: day, month and year in the order of the locale's
    // short format, as three groups of digits separated by one of "/", "-",
    // "." or a blank. A year of one or two digits is read in the hundred
    // years that end 19 years after today (with today in 2026: 26 is 2026,
    // 95 is 1995, 45 is 2045, 46 is 1946); a four-digit year as it stands.
    // nullopt when the text is not a calendar day in that form.
    std::optional<QDate> readDate(const QString& text) const;

    // The year a one- or two-digit typed year stands for.
    int expandYear(int twoDigits) const;

    // ---- Booleans ------------------------------------------------------

    static QString trueText() { return QStringLiteral("Vrai"); }
    static QString falseText() { return QStringLiteral("Faux"); }
    static QString formatBoolean(bool b) { return b ? trueText() : falseText(); }

    enum class BooleanText { False, True, Empty, Invalid };
    // Blanks around the text are ignored. Empty text is Empty; a beginning of
    // "Faux" in either case is False (tested first); a beginning of "Vrai"
    // is True; anything else Invalid.
    static BooleanText readBoolean(const QString& text);

    // ---- Messages ------------------------------------------------------

    // "'<text>' n'est pas une valeur flottante correcte pour le champ '<label>'"
    static QString notAFloatMessage(const QString& text, const QString& label);
    // "'<text>' n'est pas une date correcte"
    static QString notADateMessage(const QString& text);
    // "'<text>' n'est pas une valeur booléenne correcte pour le champ '<label>'"
    static QString notABooleanMessage(const QString& text, const QString& label);
    // "'<text>' n'est pas une valeur entière correcte pour le champ '<label>'":
    // a number with a fractional part typed into a field that holds whole
    // numbers only.
    static QString notAnIntegerMessage(const QString& text, const QString& label);
    // "<value> n'est pas une valeur correcte pour le champ '<label>'. Les
    // valeurs doivent être comprises entre <min> et <max>", the numbers in
    // the general number format.
    QString rangeMessage(double value, const QString& label, double min, double max) const;
    // Text refused by a text field.
    static QString textTooLongMessage(const QString& text, const QString& label, int maxChars);
    static QString characterNotStorableMessage(const QString& text, const QString& label,
                                               const QString& character);

  private:
    QLocale locale_;
    QDate today_;
    QString decimal_;
    QString dateFormat_;
    QRegularExpression numberRe_;
    int dayPos_ = 0, monthPos_ = 1, yearPos_ = 2;  // order of the groups in a typed date
};

}  // namespace corvanel
