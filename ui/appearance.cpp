/*
 * Carries fonts and colours between TFont descriptions and live widgets, in both directions. The
 * caller names the palette role that holds the text colour, since it differs between kinds of
 * widget.
 */
#include "appearance.h"

#include <QFontInfo>
#include <QWidget>

namespace ui {

void applyFont(QWidget *widget, const TFont &font, QPalette::ColorRole textRole)
{
    widget->setFont(font.toQFont());
    // A font without a valid colour leaves the widget's text colour as it was.
    if (font.color.isValid())
        applyColor(widget, font.color, textRole);
}

TFont fontOf(const QWidget *widget, QPalette::ColorRole textRole)
{
    const QFont &font = widget->font();
    TFont result;
    result.name = font.family();
    // A font given in points (the toolkit's default) has no pixel size of its own.
    result.height = -(font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize());
    result.style.setFlag(TFont::fsBold, font.bold());
    result.style.setFlag(TFont::fsItalic, font.italic());
    result.style.setFlag(TFont::fsUnderline, font.underline());
    result.style.setFlag(TFont::fsStrikeOut, font.strikeOut());
    result.color = widget->palette().color(textRole);
    return result;
}

bool hasOwnFont(const QWidget *widget)
{
    // Qt sets this attribute when a font is set on the widget itself, not when one is merely
    // inherited.
    return widget->testAttribute(Qt::WA_SetFont);
}

QColor colorOf(const QWidget *widget, QPalette::ColorRole role)
{
    return widget->palette().color(role);
}

void applyColor(QWidget *widget, const QColor &color, QPalette::ColorRole role)
{
    // Changes a copy of the current palette, so the other roles keep their colours.
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

} // namespace ui
