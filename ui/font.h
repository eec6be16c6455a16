#pragma once

#include <QColor>
#include <QFont>
#include <QMetaType>
#include <QString>

namespace ui {

// A font as a form description gives it: a typeface asked for by name, a height in pixels,
// styles and a colour. Heights are stored negative, as the character height without internal
// leading; a positive height is read as the same character height.
//
// "MS Sans Serif" is asked for by name; where it is not installed, a sans-serif typeface of
// similar metrics stands in for it, narrowed (DejaVu Sans) so that text takes about the width
// the original's does.
class TFont
{
    Q_GADGET
    Q_PROPERTY(QString Name MEMBER name)
    Q_PROPERTY(int Height MEMBER height)
    Q_PROPERTY(TFontStyles Style READ styles WRITE setStyles)
    Q_PROPERTY(QColor Color MEMBER color)
    Q_PROPERTY(QString Charset MEMBER charset)
public:
    enum TFontStyle { fsBold = 0x1, fsItalic = 0x2, fsUnderline = 0x4, fsStrikeOut = 0x8 };
    Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
    Q_FLAG(TFontStyles)

    QString name = QStringLiteral("MS Sans Serif");
    int height = -11;
    TFontStyles style;
    // Invalid means the palette's text colour.
    QColor color;
    // Recorded as given; text is Unicode whatever the character set.
    QString charset = QStringLiteral("DEFAULT_CHARSET");

    TFontStyles styles() const { return style; }
    void setStyles(TFontStyles styles) { style = styles; }

    // The font to draw with; its pixel size is the character height.
    QFont toQFont() const;
    bool operator==(const TFont &other) const = default;
};

// Registers the typefaces that stand in for "MS Sans Serif" where it is missing. Called by the
// first toQFont(); calling it again does nothing.
void installFontSubstitutes();

} // namespace ui

Q_DECLARE_OPERATORS_FOR_FLAGS(ui::TFont::TFontStyles)
Q_DECLARE_METATYPE(ui::TFont)
