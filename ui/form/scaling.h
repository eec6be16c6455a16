#pragma once

#include <QRect>

namespace ui {

// value * numerator / denominator, rounded to the nearest integer with halves going away from
// zero. The product is taken in 64 bits, so it does not overflow. denominator must not be 0.
int mulDiv(int value, int numerator, int denominator);

// The height of a form font designed at designPpi when the screen has screenPpi: the height
// scaled by their ratio. Heights are negative for character heights; the sign is kept.
int fontHeightForScreen(int height, int screenPpi, int designPpi);

// A control's bounds scaled by numerator / denominator. The left and top edges are scaled, and
// so are the right and bottom edges, so that controls that touched still touch.
QRect scaledBounds(const QRect &bounds, int numerator, int denominator);

// The height of a control's own font scaled by numerator / denominator: through its size in
// points at screenPpi, each step rounded, as point sizes are what fonts are scaled in.
int scaledFontHeight(int height, int numerator, int denominator, int screenPpi);

} // namespace ui
