#include "gridpainter.h"

#include <QPainter>
#include <QVarLengthArray>

#include <array>

namespace ui {

namespace {

// The indicator images, 6 x 11 pixels, "x" for a set pixel.
using Glyph = std::array<const char *, 11>;
constexpr Glyph BrowseGlyph = {"......", "......", "x.....", "xx....", "xxx...", "xxxx..",
                               "xxx...", "xx....", "x.....", "......", "......"};
constexpr Glyph EditGlyph = {"xx.xx.", "..x...", "..x...", "..x...", "..x...", "..x...",
                             "..x...", "..x...", "..x...", "..x...", "xx.xx."};
constexpr Glyph InsertGlyph = {"......", "......", "..x...", "x.x.x.", ".xxx..", "..x...",
                               ".xxx..", "x.x.x.", "..x...", "......", "......"};
// These must match the arrays above: the painting loops run to these bounds, and the width also
// sets where a glyph starts.
constexpr int GlyphWidth = 6;
constexpr int GlyphHeight = 11;

// Cell texts keep this distance from the cell's left, right and top edges.
constexpr int TextMargin = 2;

const QColor DataLineColor(192, 192, 192);

// The result refers to a constant of static lifetime, so callers may keep the reference.
const Glyph &glyphOf(RowMarker marker)
{
    switch (marker) {
    case RowMarker::Edit:
        return EditGlyph;
    case RowMarker::Insert:
        return InsertGlyph;
    case RowMarker::Browse:
        break;
    }
    return BrowseGlyph;
}

} // namespace

// Both arguments are kept by reference: the picture, the column list its geometry refers to and
// the painter must outlive this object.
GridPainter::GridPainter(const GridPicture &picture, QPainter &painter)
    : m_picture(picture), m_painter(painter)
{
}

void GridPainter::paint(const QRegion &region)
{
    for (const QRect &rect : region)
        m_painter.fillRect(rect, m_picture.palette.color(QPalette::Base));
    const GridGeometry &geometry = m_picture.geometry;
    if (region.intersects(QRect(0, 0, geometry.viewportWidth, geometry.titleRowHeight())))
        paintTitle();
    if (m_picture.hasRows)
        paintRows(region);
    if (m_picture.dropLine >= 0)
        paintDropLine();
}

void GridPainter::paintDropLine()
{
    const GridGeometry &geometry = m_picture.geometry;
    const int bottom = m_picture.hasRows
                           ? geometry.rowRect(std::max(1, geometry.shownRows) - 1).bottom() + 1
                           : geometry.titleRowHeight();
    m_painter.fillRect(QRect(m_picture.dropLine - 1, 0, 3, bottom),
                       m_picture.palette.color(QPalette::Highlight));
}

// The cell comes without its lines: the bevel is drawn inside it, the grid lines one pixel
// outside. For a cell 11 wide at x 0, right() is 10 and the vertical line lands on x 11.
void GridPainter::paintFixedCell(const QRect &cell)
{
    const QPalette &palette = m_picture.palette;
    m_painter.fillRect(cell, palette.color(QPalette::Button));
    m_painter.setPen(palette.color(QPalette::Light));
    m_painter.drawLine(cell.topLeft(), cell.topRight());
    m_painter.drawLine(cell.topLeft(), cell.bottomLeft());
    // Dark comes after light, so the bottom left and top right corners, which both pairs of lines
    // share, end up dark.
    m_painter.setPen(palette.color(QPalette::Dark));
    m_painter.drawLine(cell.bottomLeft(), cell.bottomRight());
    m_painter.drawLine(cell.topRight(), cell.bottomRight());
    // The grid lines around fixed cells are dark whether or not data lines are drawn.
    m_painter.setPen(palette.color(QPalette::Shadow));
    m_painter.drawLine(cell.right() + 1, cell.top(), cell.right() + 1, cell.bottom() + 1);
    m_painter.drawLine(cell.left(), cell.bottom() + 1, cell.right() + 1, cell.bottom() + 1);
}

void GridPainter::paintIndicator(const QRect &cell, bool current)
{
    paintFixedCell(cell);
    if (!current)
        return;
    const Glyph &glyph = glyphOf(m_picture.marker);
    // The glyph sits against the cell's right edge and is centred in height: in a cell 11 wide and
    // 17 high at 0, 0 it starts at x 5 and y 3.
    const int left = cell.right() + 1 - GlyphWidth;
    const int top = cell.top() + (cell.height() - GlyphHeight) / 2;
    const QColor color = m_picture.palette.color(QPalette::WindowText);
    for (int y = 0; y < GlyphHeight; ++y) {
        for (int x = 0; x < GlyphWidth; ++x) {
            if (glyph.at(y)[x] == 'x')
                m_painter.fillRect(left + x, top + y, 1, 1, color);
        }
    }
}

void GridPainter::paintTitle()
{
    const GridGeometry &geometry = m_picture.geometry;
    const int height = geometry.titleRowHeight();
    if (height == 0)
        return;
    // The cell is one pixel lower than the title row because paintFixedCell draws the line below
    // it. It is painted before the clip is set, which would cut it off.
    if (geometry.indicator)
        paintFixedCell(QRect(0, 0, GridGeometry::IndicatorWidth, height - 1));
    m_painter.save();
    m_painter.setClipRect(QRect(geometry.fixedWidth(), 0, geometry.viewportWidth, height));
    m_painter.setFont(m_picture.titleFont);
    for (int column = 0; column < geometry.columns.size(); ++column) {
        // Row -1 asks for the title cell, which needs no data rows, hence the count of 0.
        const QRect cell = geometry.cellRect(-1, column, 0);
        paintFixedCell(cell);
        // Set for each column anew, since paintFixedCell leaves its own pen in the painter.
        m_painter.setPen(m_picture.titleColor);
        m_painter.drawText(cell.adjusted(TextMargin, TextMargin, -TextMargin, 0),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                           m_picture.text(-1, column));
    }
    m_painter.restore();
}

// Called only when the picture has rows, and after the background is filled. Rows and cells
// outside the area are skipped, so text() is asked only for cells that are touched.
void GridPainter::paintRows(const QRegion &area)
{
    const GridGeometry &geometry = m_picture.geometry;
    // An empty dataset shows one blank current row, where typing starts its first row.
    const int rows = std::max(1, geometry.shownRows);
    const int current = m_picture.currentRow;
    const int fixed = geometry.fixedWidth();
    const int line = geometry.lineWidth();
    const QPalette &palette = m_picture.palette;
    // Where each column lies and how it places its texts, found once for the whole painting.
    struct Column
    {
        int left;
        int width;
        Qt::Alignment alignment;
    };
    QVarLengthArray<Column, 8> columns;
    // Each left edge follows from the one before: with the first at 12, widths of 64 and a line of
    // 1, the columns start at 12, 77 and 142. Scrolled columns may start at negative places.
    for (int column = 0, left = geometry.columnLeft(0); column < geometry.columns.size();
         ++column) {
        const int width = geometry.columns.at(column).width;
        columns.append({left, width, m_picture.alignment(column)});
        left += width + line;
    }
    // Set outside the save and restore pairs below, so it holds for every row.
    m_painter.setFont(m_picture.font);
    for (int row = 0; row < rows; ++row) {
        const QRect rowArea = geometry.rowRect(row);
        if (!area.intersects(rowArea))
            continue;
        const int top = rowArea.top();
        const int height = rowArea.height();
        if (geometry.indicator && area.intersects(QRect(0, top, fixed, height)))
            paintIndicator(QRect(0, top, GridGeometry::IndicatorWidth, height - 1), row == current);
        m_painter.save();
        // Set after the indicator is painted, which lies left of this clip. Its width may reach
        // past the viewport, where nothing shows.
        m_painter.setClipRect(QRect(fixed, top, geometry.viewportWidth, height));
        for (int column = 0; column < columns.size(); ++column) {
            const Column &c = columns.at(column);
            const QRect cell(c.left, top, c.width, height - 1);
            // A cell owns the lines on its right and below it.
            if (!area.intersects(cell.adjusted(0, 0, 1, 1)))
                continue;
            const bool selected =
                m_picture.showsSelection && row == current && column == m_picture.currentColumn;
            if (selected)
                m_painter.fillRect(cell, palette.color(QPalette::Highlight));
            if (const QString text = m_picture.text(row, column); !text.isEmpty()) {
                m_painter.save();
                // Intersecting keeps the row's clip in force: replacing it would let the text of a
                // partly scrolled cell run over the indicator.
                m_painter.setClipRect(cell, Qt::IntersectClip);
                m_painter.setPen(
                    palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
                m_painter.drawText(cell.adjusted(TextMargin, TextMargin, -TextMargin, 0),
                                   c.alignment | Qt::AlignTop | Qt::TextSingleLine, text);
                // The cell's clip has to go before the lines are drawn, because they lie just
                // outside the cell.
                m_painter.restore();
            }
            m_painter.setPen(DataLineColor);
            if (geometry.columnLines)
                m_painter.drawLine(cell.right() + 1, cell.top(), cell.right() + 1,
                                   cell.bottom() + 1);
            if (m_picture.rowLines)
                m_painter.drawLine(cell.left(), cell.bottom() + 1, cell.right() + 1,
                                   cell.bottom() + 1);
        }
        m_painter.restore();
    }
}

} // namespace ui
