#pragma once

// The yardstick of the visible walk: a plain scrolling widget that shows rows of four columns
// the way the grid does and, per step of a walk, does only what a step has to show. It knows
// nothing of datasets, fields or the grid's options; its rows are handed to it whole.

#include <QAbstractScrollArea>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <array>
#include <vector>

namespace bench {

class BareScroller : public QAbstractScrollArea
{
public:
    struct Row
    {
        QString name;
        QString capital;
        double area = 0;
        double population = 0;
    };

    // Shows rows below a title row, the first one current. The row heights are the grid's.
    BareScroller(std::vector<Row> rows, int rowHeight, int titleHeight, QWidget *parent)
        : QAbstractScrollArea(parent), m_rows(std::move(rows)), m_rowHeight(rowHeight),
          m_titleHeight(titleHeight)
    {
        setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Five positions, as the grid's bar has on a table it cannot number.
        verticalScrollBar()->setRange(0, 4);
        verticalScrollBar()->setValue(0);
    }

    int visibleRows() const
    {
        return std::max(1, (viewport()->height() - m_titleHeight) / m_rowHeight);
    }
    int currentRow() const { return m_current; }

    // Makes the next row current and paints the step at once: within view the marker's old and
    // new cells; past the bottom, the rows shown move up one row and only the new bottom row
    // and the marker's old cell are painted.
    void step()
    {
        const int old = m_current - m_top;
        ++m_current;
        QRegion region;
        if (m_current - m_top < visibleRows()) {
            region = QRegion(indicatorRect(old)) + indicatorRect(old + 1);
        } else {
            ++m_top;
            const QRect rows(0, m_titleHeight, viewport()->width(), visibleRows() * m_rowHeight);
            viewport()->scroll(0, -m_rowHeight, rows);
            region = QRegion(rowRect(old)) + indicatorRect(old - 1);
        }
        viewport()->repaint(region);
        verticalScrollBar()->setValue(m_current + 1 < int(m_rows.size()) ? 2 : 4);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(viewport());
        const QRegion &region = event->region();
        for (const QRect &rect : region)
            painter.fillRect(rect, palette().color(QPalette::Base));
        if (region.intersects(QRect(0, 0, viewport()->width(), m_titleHeight))) {
            paintFixed(painter, QRect(0, 0, Indicator, m_titleHeight - 1));
            static const std::array<QString, 4> titles = {
                QStringLiteral("Name"), QStringLiteral("Capital"), QStringLiteral("Area"),
                QStringLiteral("Population")};
            for (int column = 0, left = Indicator + 1; column < 4; ++column) {
                const QRect cell(left, 0, Widths[column], m_titleHeight - 1);
                paintFixed(painter, cell);
                painter.setPen(palette().color(QPalette::WindowText));
                painter.drawText(cell.adjusted(2, 2, -2, 0), Qt::AlignLeft | Qt::AlignTop,
                                 titles[column]);
                left += Widths[column] + 1;
            }
        }
        for (int shown = 0; shown < visibleRows() && m_top + shown < int(m_rows.size()); ++shown) {
            const QRect line = rowRect(shown);
            if (!region.intersects(line))
                continue;
            const Row &row = m_rows[m_top + shown];
            if (region.intersects(indicatorRect(shown))) {
                const QRect cell(0, line.top(), Indicator, m_rowHeight - 1);
                paintFixed(painter, cell);
                if (m_top + shown == m_current) {
                    const int middle = cell.center().y();
                    const QPoint arrow[3] = {{cell.right() - 5, middle - 3},
                                             {cell.right() - 2, middle},
                                             {cell.right() - 5, middle + 3}};
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(palette().color(QPalette::WindowText));
                    painter.drawPolygon(arrow, 3);
                }
            }
            const QString texts[4] = {row.name, row.capital, QString::number(row.area, 'g', 15),
                                      QString::number(row.population, 'g', 15)};
            for (int column = 0, left = Indicator + 1; column < 4; ++column) {
                const QRect cell(left, line.top(), Widths[column], m_rowHeight - 1);
                left += Widths[column] + 1;
                if (!region.intersects(cell.adjusted(0, 0, 1, 1)))
                    continue;
                painter.save();
                painter.setClipRect(cell);
                painter.setPen(palette().color(QPalette::Text));
                painter.drawText(cell.adjusted(2, 2, -2, 0),
                                 (column < 2 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop,
                                 texts[column]);
                painter.restore();
                painter.setPen(QColor(192, 192, 192));
                painter.drawLine(cell.right() + 1, cell.top(), cell.right() + 1, cell.bottom() + 1);
                painter.drawLine(cell.left(), cell.bottom() + 1, cell.right() + 1,
                                 cell.bottom() + 1);
            }
        }
    }

private:
    static constexpr int Indicator = 11;
    static constexpr std::array<int, 4> Widths = {126, 145, 115, 109};

    QRect rowRect(int shown) const
    {
        return QRect(0, m_titleHeight + shown * m_rowHeight, viewport()->width(), m_rowHeight);
    }
    QRect indicatorRect(int shown) const
    {
        return QRect(0, m_titleHeight + shown * m_rowHeight, Indicator + 1, m_rowHeight);
    }
    void paintFixed(QPainter &painter, const QRect &cell) const
    {
        painter.fillRect(cell, palette().color(QPalette::Button));
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(cell.topLeft(), cell.topRight());
        painter.drawLine(cell.topLeft(), cell.bottomLeft());
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(cell.bottomLeft(), cell.bottomRight());
        painter.drawLine(cell.topRight(), cell.bottomRight());
    }

    std::vector<Row> m_rows;
    int m_rowHeight;
    int m_titleHeight;
    int m_top = 0;
    int m_current = 0;
};

} // namespace bench
