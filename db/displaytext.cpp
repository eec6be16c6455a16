/*
 * Turns numbers into display text with a decimal separator shared by all callers. The separator
 * comes from the system locale at first use, until readDecimalSeparator() replaces it. Floats are
 * expanded to decimal digits, rounded to the precision, stripped of trailing zeros and laid out as
 * plain or scientific text.
 */
#include "displaytext.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace db {

namespace {

QChar separatorOf(const QLocale &locale)
{
    const QString symbol = locale.decimalPoint();
    return symbol.isEmpty() ? u'.' : symbol.front();
}

QChar &separator()
{
    static QChar value = separatorOf(QLocale::system());
    return value;
}

constexpr int ExpandedDigits = 18;

} // namespace

QChar decimalSeparator()
{
    return separator();
}

void readDecimalSeparator(const QLocale &locale)
{
    separator() = separatorOf(locale);
}

QString floatDisplayText(double value, int precision)
{
    if (std::isnan(value))
        return u"NAN"_s;
    if (std::isinf(value))
        return value < 0 ? u"-INF"_s : u"INF"_s;
    // Catches negative zero too, and ensures a nonzero leading digit, so stripping zeros below
    // never empties the digits.
    if (value == 0)
        return u"0"_s;
    precision = std::clamp(precision, 1, ExpandedDigits);

    // "%.17e" gives the 18 significant digits, correctly rounded, and the decimal exponent.
    char expanded[40];
    std::snprintf(expanded, sizeof expanded, "%.*e", ExpandedDigits - 1, std::fabs(value));
    QByteArray digits;
    digits.append(expanded[0]);
    // Starts at 2 to skip the decimal point; fabs() has kept a sign out of position 0.
    digits.append(expanded + 2, ExpandedDigits - 1);
    int exponent = std::atoi(std::strchr(expanded, 'e') + 1) + 1; // value = 0.d1d2... * 10^X

    const bool roundUp = precision < ExpandedDigits && digits.at(precision) >= '5';
    digits.truncate(precision);
    if (roundUp) {
        qsizetype i = digits.size() - 1;
        while (i >= 0 && digits.at(i) == '9')
            digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            // All nines: 99.9 at precision 2 goes from "99" to "00", then "100", cut to "10" with
            // the exponent raised from 2 to 3, giving "1E2".
            digits.prepend('1');
            digits.truncate(precision);
            ++exponent;
        }
    }
    while (digits.endsWith('0'))
        digits.chop(1);

    const QString d = QString::fromLatin1(digits);
    const qsizetype n = d.size();
    const QChar sep = decimalSeparator();
    QString text = value < 0 ? u"-"_s : QString();
    // 0.00012 has exponent -3 and stays plain; 0.000012 has -4 and becomes 1.2E-5.
    if (exponent > precision || exponent < -3) {
        text += d.front();
        if (n > 1)
            text += sep + d.mid(1);
        text += u'E' + QString::number(exponent - 1);
    } else if (exponent > 0) {
        // Pads whole numbers whose zeros were stripped: "12" with exponent 4 gives 1200.
        text += d.left(exponent).leftJustified(exponent, u'0');
        if (n > exponent)
            text += sep + d.mid(exponent);
    } else {
        text += u'0' + QString(sep) + QString(-exponent, u'0') + d;
    }
    return text;
}

QString wholeNumberText(qint64 value)
{
    return QString::number(value);
}

} // namespace db
