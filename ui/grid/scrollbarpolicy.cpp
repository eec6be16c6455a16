/*
 * Turns a dataset's place into scroll bar settings, and the bar's actions and released positions
 * back into moves. range() and targetForRelease() must agree on what a position means: a row
 * number from 1 when rows are numbered, otherwise one of the five constants.
 */
#include "scrollbarpolicy.h"

#include <QAbstractSlider>

#include <algorithm>

namespace ui::ScrollBarPolicy {

namespace {

// The five positions of a bar over a dataset that does not number its rows.
constexpr int Start = 0;
constexpr int Before = 1;
constexpr int Middle = 2;
constexpr int After = 3;
constexpr int End = 4;

} // namespace

ScrollBarRange range(const ScrollPlace &place)
{
    if (!place.open)
        return {0, 0, place.pageRows, 0};
    // An empty numbered dataset still gets the range 1 to 1.
    if (place.numbered)
        return {1, int(std::max<qint64>(1, place.rowCount)), place.pageRows, int(place.rowNumber)};
    // The start wins when the dataset is at both ends, as an empty one may be.
    return {Start, End, 1, place.atStart ? Start : place.atEnd ? End : Middle};
}

std::optional<GridMove> moveForAction(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        // Unlike the Down key, the arrow never appends a row at the end.
        return GridMove::NextRow;
    case QAbstractSlider::SliderSingleStepSub:
        return GridMove::Up;
    case QAbstractSlider::SliderPageStepAdd:
        return GridMove::PageDown;
    case QAbstractSlider::SliderPageStepSub:
        return GridMove::PageUp;
    case QAbstractSlider::SliderToMinimum:
        return GridMove::First;
    case QAbstractSlider::SliderToMaximum:
        return GridMove::Last;
    default:
        return std::nullopt;
    }
}

std::optional<ScrollTarget> targetForRelease(const ScrollPlace &place, int position)
{
    if (!place.open)
        return std::nullopt;
    if (place.numbered) {
        // The end is tested first, so with a single row position 1 means Last. With 100 rows, 100
        // gives Last, 1 gives First and 40 gives row 40.
        if (position >= place.rowCount)
            return ScrollTarget{GridMove::Last};
        if (position <= 1)
            return ScrollTarget{GridMove::First};
        return ScrollTarget{std::nullopt, position};
    }
    switch (position) {
    case Start:
        return ScrollTarget{GridMove::First};
    case Before:
        return ScrollTarget{GridMove::PageUp};
    case After:
        return ScrollTarget{GridMove::PageDown};
    case End:
        return ScrollTarget{GridMove::Last};
    default:
        return std::nullopt;
    }
}

} // namespace ui::ScrollBarPolicy
