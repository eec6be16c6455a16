#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace ui {

// The colour a form description names. Fixed colours (clBlack, clOlive, clLime, clSilver,
// clWhite) have their fixed values; system colours (clBtnFace, clWindow, clWindowText,
// clGradientActiveCaption) are read from the application's palette when asked for, so they
// follow the desktop's theme. Nothing when the name is unknown.
std::optional<QColor> colorFromName(const QString &name);

// The contrast ratio of two colours as accessibility guidelines measure it (WCAG 2): from 1
// (the same luminance) to 21 (black on white). Alpha is ignored.
double contrastRatio(const QColor &a, const QColor &b);
// The least contrast at which normal text counts as readable.
constexpr double ReadableContrast = 4.5;
// text when it is readable on background; otherwise black or white, whichever contrasts more
// with background.
QColor readableTextColor(const QColor &text, const QColor &background);

} // namespace ui
