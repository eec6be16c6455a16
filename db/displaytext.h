#pragma once

#include <QLocale>
#include <QString>

namespace db {

// The decimal separator of every number text: the first character of the user's locale
// decimal symbol, read on first use; "." when the locale gives none.
QChar decimalSeparator();
// Reads the separator again from a locale, as when the system's settings change.
void readDecimalSeparator(const QLocale &locale = QLocale::system());

// The general number format with precision significant digits (at most 18): the value is
// taken to 18 digits, then rounded half up to precision, trailing zeros dropped. Scientific
// layout ("1E15", "1.5E-7") for magnitudes of 10^precision and above or below 0.0001, plain
// layout otherwise; never a thousands separator. Infinities give "INF" and "-INF", not a
// number "NAN".
QString floatDisplayText(double value, int precision = 15);

// A whole number in decimal: a leading "-" when negative, no separators, independent of the
// locale.
QString wholeNumberText(qint64 value);

} // namespace db
