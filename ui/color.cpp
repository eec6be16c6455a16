/*
 * Resolves colour names to colours and picks text colours that stand out from their background. A
 * name is looked up in a small fixed table first, then in the palette, which is fetched anew on
 * each call. The contrast functions build on luminance(): contrastRatio() compares two luminances,
 * and readableTextColor() uses the ratio to keep or replace a text colour.
 */
#include "color.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace ui {

namespace {

// Channel by channel weighted mean, rounded down; the weights must not add up to zero. With
// weights 1 and 2, channels 0 and 255 give (0 * 1 + 255 * 2) / 3 = 170. The result is opaque.
QColor blended(const QColor &a, const QColor &b, int weightOfA, int weightOfB)
{
    const int total = weightOfA + weightOfB;
    return QColor((a.red() * weightOfA + b.red() * weightOfB) / total,
                  (a.green() * weightOfA + b.green() * weightOfB) / total,
                  (a.blue() * weightOfA + b.blue() * weightOfB) / total);
}

// The relative luminance of a colour in sRGB.
double luminance(const QColor &color)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    // The three weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
           0.0722 * linear(color.blueF());
}

} // namespace

std::optional<QColor> colorFromName(const QString &name)
{
    static const QList<std::pair<QString, QRgb>> fixed = {
        {u"clBlack"_s, qRgb(0, 0, 0)},       {u"clOlive"_s, qRgb(128, 128, 0)},
        {u"clLime"_s, qRgb(0, 255, 0)},      {u"clSilver"_s, qRgb(192, 192, 192)},
        {u"clWhite"_s, qRgb(255, 255, 255)},
    };
    for (const auto &[fixedName, rgb] : fixed) {
        if (name == fixedName)
            return QColor(rgb);
    }
    const QPalette palette = QGuiApplication::palette();
    if (name == u"clBtnFace")
        return palette.color(QPalette::Button);
    if (name == u"clWindow")
        return palette.color(QPalette::Base);
    if (name == u"clWindowText")
        return palette.color(QPalette::WindowText);
    // Desktops here have no title-bar gradient; its light end is the selection colour faded
    // towards the window colour, which is how such gradients are usually made.
    if (name == u"clGradientActiveCaption")
        return blended(palette.color(QPalette::Highlight), palette.color(QPalette::Base), 1, 2);
    return std::nullopt;
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    // The 0.05 keeps the divisor above zero for black: white and black give 1.05 / 0.05 = 21.
    // Taking the larger first makes the order of the arguments irrelevant.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor readableTextColor(const QColor &text, const QColor &background)
{
    if (contrastRatio(text, background) >= ReadableContrast)
        return text;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // The ratios to black and to white multiply to 21, so the larger is at least about 4.58 and
    // passes ReadableContrast. A tie goes to black.
    return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

} // namespace ui
