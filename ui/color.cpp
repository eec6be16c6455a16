#include "color.h"

#include <QGuiApplication>
#include <QPalette>

using namespace Qt::Literals::StringLiterals;

namespace ui {

namespace {

QColor blended(const QColor &a, const QColor &b, int weightOfA, int weightOfB)
{
    const int total = weightOfA + weightOfB;
    return QColor((a.red() * weightOfA + b.red() * weightOfB) / total,
                  (a.green() * weightOfA + b.green() * weightOfB) / total,
                  (a.blue() * weightOfA + b.blue() * weightOfB) / total);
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

} // namespace ui
