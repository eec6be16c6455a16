#pragma once

#include <QObject>

namespace ui {
Q_NAMESPACE

// How a control places its text horizontally.
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
Q_ENUM_NS(TAlignment)

} // namespace ui
