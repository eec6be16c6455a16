#pragma once

#include "font.h"

#include <QPalette>

class QWidget;

namespace ui {

// How a control looks: its font and colours, the properties every control has, read and set
// the same way for all of them.

// Gives widget a font of its own: typeface, size and styles, and the font's colour (when valid)
// as the colour of its text in textRole. Afterwards the widget no longer follows its parent's
// font.
void applyFont(QWidget *widget, const TFont &font,
               QPalette::ColorRole textRole = QPalette::WindowText);
// The font widget draws with, its own or the one it follows from its parent, with the colour
// of textRole.
TFont fontOf(const QWidget *widget, QPalette::ColorRole textRole = QPalette::WindowText);
// True when widget has a font of its own rather than following its parent's.
bool hasOwnFont(const QWidget *widget);

// The colour of role in widget's palette.
QColor colorOf(const QWidget *widget, QPalette::ColorRole role = QPalette::Window);
// Sets the colour of role in widget's palette; children that do not set their own follow it.
void applyColor(QWidget *widget, const QColor &color, QPalette::ColorRole role = QPalette::Window);

} // namespace ui
