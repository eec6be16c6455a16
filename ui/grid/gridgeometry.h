#pragma once

#include <QList>
#include <QMetaType>
#include <QRect>
#include <QString>

namespace ui {

// One column of a data grid: the field it shows and its width in pixels, which does not
// scale with the screen.
class TColumn
{
    Q_GADGET
    Q_PROPERTY(QString FieldName MEMBER fieldName)
    Q_PROPERTY(int Width MEMBER width)
public:
    QString fieldName;
    int width = 64;
    bool operator==(const TColumn &other) const = default;
};

// Where the rows and columns of a data grid lie in its viewport, worked out from the columns,
// the row heights, which fixed parts and lines are shown and how far the columns are scrolled.
// It knows nothing of widgets or data: the grid fills one in whenever it needs a place.
//
// From left to right: the indicator column (when shown) with its line, then each column and
// the line on its right. From top to bottom: the title row (when shown), then the data rows.
// A row's height includes the line below it; a cell's rectangle leaves the lines out.
struct GridGeometry
{
    // The width of the indicator column, in pixels on every screen.
    static constexpr int IndicatorWidth = 11;
    // A title border can be grabbed this many pixels on either side.
    static constexpr int BorderGrip = 3;

    const QList<TColumn> &columns;
    bool titles = true;
    bool indicator = true;
    bool columnLines = true;
    int rowHeight = 0;
    int titleHeight = 0; // of the title row when shown
    int scrolled = 0;    // how far the columns are scrolled to the left
    int viewportWidth = 0;
    int shownRows = 0; // the data rows shown

    // Height of the title row, its line included; 0 without titles.
    int titleRowHeight() const { return titles ? titleHeight : 0; }
    // Width of the line right of a column; 0 without column lines.
    int lineWidth() const { return columnLines ? 1 : 0; }
    // Width of the indicator column with its line; 0 without it.
    int fixedWidth() const { return indicator ? IndicatorWidth + lineWidth() : 0; }
    // Width of all columns with their lines, unscrolled.
    int columnsWidth() const;
    // Left edge of a column in the viewport, scrolling included.
    int columnLeft(int column) const;
    // The strip of a data row across the viewport, its line included.
    QRect rowRect(int row) const;
    // A cell (a title cell for row -1), lines left out; empty for a column out of range or a
    // row below rows, the number of rows that have cells.
    QRect cellRect(int row, int column, int rows) const;
    // The row at a height: -1 on the title row, -2 below the shown rows.
    int rowAt(int y) const;
    // The column at a place across, its line included; -1 outside every column.
    int columnAt(int x) const;
    // The column whose right border is within grip of a place across; -1 when none.
    int columnBorderAt(int x) const;
    // The number of data rows that fit in a height below the title row (at least 1).
    int rowsFitting(int height) const;
};

} // namespace ui

Q_DECLARE_METATYPE(ui::TColumn)
