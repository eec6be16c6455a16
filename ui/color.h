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

} // namespace ui
