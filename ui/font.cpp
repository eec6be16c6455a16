#include "font.h"

#include <QFontInfo>

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace ui {

namespace {

const QString DesignedFamily = u"MS Sans Serif"_s;

// DejaVu Sans is drawn narrower than it comes so that captions take the room the layout gives
// them: at these widths a caption sized to its text keeps its designed box within a pixel or
// two at 96 and 120 ppi. Its bold face is relatively wider than the original's, so it is
// narrowed further. The widths are stretch factors in percent of the normal face.
constexpr int RegularStretch = 81;
constexpr int BoldStretch = 77;

} // namespace

void installFontSubstitutes()
{
    static const bool installed = [] {
        // DejaVu Sans Condensed has the cell heights of the original at the common densities
        // (13 pixels at 96 ppi, 16 at 120), so layouts scale as they were designed; Liberation
        // Sans is close in width. Either is a usual desktop font.
        QFont::insertSubstitutions(
            DesignedFamily, {u"DejaVu Sans Condensed"_s, u"Liberation Sans"_s, u"DejaVu Sans"_s});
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
    if (name.compare(DesignedFamily, Qt::CaseInsensitive) == 0 &&
        QFontInfo(font).family().startsWith(u"DejaVu Sans"_s))
        font.setStretch(font.bold() ? BoldStretch : RegularStretch);
    return font;
}

} // namespace ui
