#pragma once

#include "gridgeometry.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRegion>

#include <functional>

class QPainter;

namespace ui {

// How the indicator column marks the current row: an arrow while browsing, an I-beam while
// editing, an asterisk while inserting.
enum class RowMarker { Browse, Edit, Insert };

// Everything a data grid's picture is made of, read from the grid when it paints. It refers to
// no widget and no data: cell texts come through text().
struct GridPicture
{
    GridGeometry geometry;      // its shownRows are the data rows that have cells
    bool hasRows = false;       // false for a closed dataset: the title row alone
    int currentRow = 0;         // among the rows shown
    int currentColumn = 0;      // in the order shown
    bool showsSelection = true; // the current cell is highlighted (the grid has the focus)
    RowMarker marker = RowMarker::Browse;
    bool rowLines = true;
    int dropLine = -1; // across: the line where a dragged column would land; -1 for none
    QPalette palette{};
    QFont font{};
    QFont titleFont{};
    QColor titleColor{};
    // The text of a data cell, or of a title when row is -1.
    std::function<QString(int row, int column)> text{};
    // How the texts of a column are placed across their cells.
    std::function<Qt::Alignment(int column)> alignment{};
};

// Paints a data grid's viewport, or the part of it in a region: the title row, the indicator
// column with the current row's marker, and the data cells with their texts, clipped to the
// cell and placed by the column's alignment, with the current cell highlighted when the
// selection shows. An empty dataset shows one blank current row. While a column is dragged, a
// bar in the highlight colour, three pixels wide, shows the line where it would land, from the
// top of the titles to the bottom of the last row.
class GridPainter
{
public:
    GridPainter(const GridPicture &picture, QPainter &painter);

    void paint(const QRegion &region);

private:
    void paintTitle();
    void paintRows(const QRegion &area);
    void paintIndicator(const QRect &cell, bool current);
    void paintFixedCell(const QRect &cell);
    void paintDropLine();

    const GridPicture &m_picture;
    QPainter &m_painter;
};

} // namespace ui
