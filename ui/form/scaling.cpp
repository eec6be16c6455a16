/*
 * Integer arithmetic for scaling fonts and bounds, all of it rounded by mulDiv().
 */
#include "scaling.h"

#include <QtGlobal>

#include <cstdlib>

namespace ui {

int mulDiv(int value, int numerator, int denominator)
{
    Q_ASSERT(denominator != 0);
    const qint64 product = qint64(value) * numerator;
    // Adds half the denominator before dividing, on magnitudes: -7 * 1 / 2 gives (14 + 2) / 4 = 4,
    // then -4.
    const qint64 magnitude =
        (2 * std::llabs(product) + std::llabs(denominator)) / (2 * std::llabs(qint64(denominator)));
    const bool negative = (product < 0) != (denominator < 0);
    return int(negative ? -magnitude : magnitude);
}

int fontHeightForScreen(int height, int screenPpi, int designPpi)
{
    return mulDiv(height, screenPpi, designPpi);
}

QRect scaledBounds(const QRect &bounds, int numerator, int denominator)
{
    const int left = mulDiv(bounds.left(), numerator, denominator);
    const int top = mulDiv(bounds.top(), numerator, denominator);
    // Uses left plus width because QRect::right() is one less. Left 3, width 5 at 3/2 gives edges
    // 5 and 12, so width 7.
    const int right = mulDiv(bounds.left() + bounds.width(), numerator, denominator);
    const int bottom = mulDiv(bounds.top() + bounds.height(), numerator, denominator);
    return QRect(left, top, right - left, bottom - top);
}

int scaledFontHeight(int height, int numerator, int denominator, int screenPpi)
{
    // Negated to get a positive size: -13 at 96 ppi is 10 points, doubled 20, returned as -27.
    const int points = mulDiv(-height, 72, screenPpi);
    const int scaledPoints = mulDiv(points, numerator, denominator);
    return -mulDiv(scaledPoints, screenPpi, 72);
}

} // namespace ui
