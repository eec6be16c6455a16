#include "font.h"

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace ui {

void installFontSubstitutes()
{
    static const bool installed = [] {
        // DejaVu Sans Condensed has the cell heights of the original at the common densities
        // (13 pixels at 96 ppi, 16 at 120), so layouts scale as they were designed; Liberation
        // Sans is close in width. Either is a usual desktop font.
        QFont::insertSubstitutions(u"MS Sans Serif"_s, {u"DejaVu Sans Condensed"_s,
                                                        u"Liberation Sans"_s, u"DejaVu Sans"_s});
        return true;
    }();
    Q_UNUSED(installed);
}

QFont TFont::toQFont() const
{
    installFontSubstitutes();
    QFont font(name);
    font.setPixelSize(std::max(1, std::abs(height)));
    font.setBold(style.testFlag(fsBold));
    font.setItalic(style.testFlag(fsItalic));
    font.setUnderline(style.testFlag(fsUnderline));
    font.setStrikeOut(style.testFlag(fsStrikeOut));
    return font;
}

} // namespace ui
