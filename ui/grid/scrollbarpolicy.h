#pragma once

#include "gridmove.h"

#include <QtGlobal>

#include <optional>

namespace ui {

// Where a dataset stands, as far as its scroll bar shows it.
struct ScrollPlace
{
    bool open = false;
    bool numbered = false; // the dataset numbers its rows cheaply
    qint64 rowCount = 0;   // of a numbered dataset
    qint64 rowNumber = 0;  // of the current row in a numbered dataset, from 1
    bool atStart = false;
    bool atEnd = false;
    int pageRows = 1; // the rows that fit on the screen
};

// The settings of a scroll bar.
struct ScrollBarRange
{
    int minimum = 0;
    int maximum = 0;
    int pageStep = 1;
    int value = 0;
    bool operator==(const ScrollBarRange &) const = default;
};

// Where a released thumb sends the dataset: a move, or else the row of a number.
struct ScrollTarget
{
    std::optional<GridMove> move;
    qint64 rowNumber = 0;
    bool operator==(const ScrollTarget &) const = default;
};

// The vertical scroll bar policy of a data grid. The bar shows where the dataset is, not which
// rows are on the screen: proportional (one position per row) when the dataset numbers its
// rows cheaply, and five positions otherwise (start, before, middle, after, end). Its arrows,
// page areas and a released thumb move the dataset; dragging the thumb moves nothing until it
// is released. A plain rule over figures: it reads no dataset and drives no widget.
namespace ScrollBarPolicy {

// The bar for a place; a closed dataset gets an empty range.
ScrollBarRange range(const ScrollPlace &place);
// The move a QAbstractSlider::SliderAction of the bar makes; none for a dragged thumb.
std::optional<GridMove> moveForAction(int action);
// Where the thumb released at position sends the dataset; none when it stays (a closed
// dataset, the middle of five positions).
std::optional<ScrollTarget> targetForRelease(const ScrollPlace &place, int position);

} // namespace ScrollBarPolicy

} // namespace ui
