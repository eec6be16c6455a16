/*
 * Turns column widths, row height and horizontal scroll offset into viewport rectangles, and mouse
 * points back into rows and columns. Both directions build on columnLeft(), so painting positions
 * and hit tests agree. Rows count from 0 below the title row.
 */
#include "gridgeometry.h"

#include <algorithm>
#include <cstdlib>

namespace ui {

int GridGeometry::columnsWidth() const
{
    int width = 0;
    for (const TColumn &column : columns)
        width += column.width + lineWidth();
    return width;
}

int GridGeometry::columnLeft(int column) const
{
    int left = fixedWidth() - scrolled;
    for (int c = 0; c < column; ++c)
        left += columns.at(c).width + lineWidth();
    return left;
}

QRect GridGeometry::rowRect(int row) const
{
    return QRect(0, titleRowHeight() + row * rowHeight, viewportWidth, rowHeight);
}

// A negative row means the title cell. The height is one pixel short of the row's, and a cell
// outside the columns or rows is empty.
QRect GridGeometry::cellRect(int row, int column, int rows) const
{
    if (column < 0 || column >= columns.size() || row >= rows)
        return {};
    const int top = row < 0 ? 0 : titleRowHeight() + row * rowHeight;
    const int height = row < 0 ? titleRowHeight() : rowHeight;
    return QRect(columnLeft(column), top, columns.at(column).width, height - 1);
}

int GridGeometry::rowAt(int y) const
{
    if (y < titleRowHeight())
        return -1;
    const int row = (y - titleRowHeight()) / rowHeight;
    // -1 is the title row, -2 the space below the shown rows.
    return row < shownRows ? row : -2;
}

int GridGeometry::columnAt(int x) const
{
    for (int column = 0; column < columns.size(); ++column) {
        const int left = columnLeft(column);
        // The line right of a column counts as part of it, leaving no gaps between columns.
        if (x >= left && x < left + columns.at(column).width + lineWidth())
            return column;
    }
    return -1;
}

int GridGeometry::columnBorderAt(int x) const
{
    for (int column = 0; column < columns.size(); ++column) {
        const int right = columnLeft(column) + columns.at(column).width;
        if (std::abs(x - right) <= BorderGrip)
            return column;
    }
    return -1;
}

int GridGeometry::rowsFitting(int height) const
{
    // Only whole rows count, but at least one.
    return std::max(1, (height - titleRowHeight()) / rowHeight);
}

} // namespace ui
