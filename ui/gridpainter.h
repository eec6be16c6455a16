#pragma once

#include <QRegion>

class QPainter;
class QRect;

namespace ui {

class TDBGrid;
struct GridGeometry;

// Paints a data grid's viewport, or the part of it in a region: the title row, the indicator
// column with the current row's marker (arrow browsing, I-beam editing, asterisk inserting),
// and the data cells with the display text of their fields, clipped to the cell and placed by
// the field's alignment. The current cell is highlighted while the grid has the focus.
class TGridPainter
{
public:
    TGridPainter(const TDBGrid &grid, QPainter &painter);

    void paint(const QRegion &region);

private:
    void paintTitle(const GridGeometry &geometry);
    void paintRows(const GridGeometry &geometry, const QRegion &area);
    void paintIndicator(const QRect &cell, bool current);
    void paintFixedCell(const QRect &cell);

    const TDBGrid &m_grid;
    QPainter &m_painter;
};

} // namespace ui
