#include "dbgrid.h"

#include "control.h"

#include "db/dataset.h"
#include "db/datasource.h"
#include "db/displaytext.h"
#include "db/field.h"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>

#include <array>

namespace ui {

namespace {

// The current-row arrow, 6 x 11 pixels: for each pixel row, the first and last column set
// (-1 when the row is empty).
constexpr std::array<std::pair<int, int>, 11> ArrowRows = {{
    {-1, -1},
    {-1, -1},
    {0, 0},
    {0, 1},
    {0, 2},
    {0, 3},
    {0, 2},
    {0, 1},
    {0, 0},
    {-1, -1},
    {-1, -1},
}};
constexpr int ArrowWidth = 6;
constexpr int ArrowHeight = int(ArrowRows.size());

// Cell texts keep this distance from the cell's left, right and top edges.
constexpr int TextMargin = 2;

const QColor DataLineColor(192, 192, 192);

// The display text of a field's value in a buffered row other than the current one, by the
// same rules as the field's own display text of the current row.
QString displayTextOf(const db::TField *field, const QVariant &value)
{
    if (value.isNull())
        return {};
    if (const auto *floatField = qobject_cast<const db::TFloatField *>(field))
        return db::floatDisplayText(value.toDouble(), floatField->precision());
    const QString text = value.toString();
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

} // namespace

class TDBGrid::GridLink : public db::TDataLink
{
public:
    explicit GridLink(TDBGrid *grid) : m_grid(grid) {}
    void activeChanged(bool) override { m_grid->viewport()->update(); }
    void dataSetChanged() override { m_grid->viewport()->update(); }
    void dataSetScrolled(int) override { m_grid->viewport()->update(); }
    void stateChanged() override { m_grid->viewport()->update(); }

private:
    TDBGrid *m_grid;
};

TDBGrid::TDBGrid(QWidget *parent)
    : QAbstractScrollArea(parent), m_link(std::make_unique<GridLink>(this))
{
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setRange(0, 0);
    m_titleFont = fontOf(this);
}

TDBGrid::~TDBGrid() = default;

db::TDataSource *TDBGrid::dataSource() const
{
    return m_link->dataSource();
}

void TDBGrid::setDataSource(db::TDataSource *source)
{
    m_link->setDataSource(source);
    updateLayout();
    viewport()->update();
}

void TDBGrid::setOptions(Options options)
{
    m_options = options;
    updateLayout();
    viewport()->update();
}

void TDBGrid::setColumns(const QList<TColumn> &columns)
{
    m_columns = columns;
    updateLayout();
    viewport()->update();
}

void TDBGrid::setTitleFont(const TFont &font)
{
    m_titleFont = font;
    updateLayout();
    viewport()->update();
}

int TDBGrid::rowHeight() const
{
    return QFontMetrics(font()).height() + 4;
}

int TDBGrid::titleRowHeight() const
{
    return m_options.testFlag(dgTitles) ? QFontMetrics(m_titleFont.toQFont()).height() + 4 : 0;
}

int TDBGrid::visibleRowCount() const
{
    // Worked out from the grid's own size rather than the viewport's, which is only laid out
    // once the grid is shown: the rows are wanted when the dataset opens, before that.
    int height = this->height() - 2 * frameWidth() - titleRowHeight();
    if (needsHorizontalScrollBar())
        height -= horizontalScrollBar()->sizeHint().height();
    return std::max(1, height / rowHeight());
}

db::TField *TDBGrid::columnField(int column) const
{
    if (!m_link->isActive() || column < 0 || column >= m_columns.size())
        return nullptr;
    return m_link->dataSet()->findField(m_columns.at(column).fieldName);
}

void TDBGrid::loaded()
{
    updateLayout();
}

int TDBGrid::lineWidth(Option option) const
{
    return m_options.testFlag(option) ? 1 : 0;
}

int TDBGrid::fixedWidth() const
{
    return m_options.testFlag(dgIndicator) ? IndicatorWidth + lineWidth(dgColLines) : 0;
}

int TDBGrid::columnsWidth() const
{
    int width = 0;
    for (const TColumn &column : m_columns)
        width += column.width + lineWidth(dgColLines);
    return width;
}

bool TDBGrid::needsHorizontalScrollBar() const
{
    const int available =
        width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width() - fixedWidth();
    return columnsWidth() > available;
}

void TDBGrid::updateLayout()
{
    QScrollBar *bar = horizontalScrollBar();
    const int available = viewport()->width() - fixedWidth();
    bar->setRange(0, std::max(0, columnsWidth() - available));
    bar->setPageStep(std::max(1, available));
    bar->setSingleStep(8);
    m_link->setBufferCount(visibleRowCount());
}

void TDBGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateLayout();
}

void TDBGrid::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        if (!hasOwnFont(this))
            m_titleFont = fontOf(this);
        updateLayout();
        viewport()->update();
    }
}

void TDBGrid::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TDBGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    const int columnLeft = fixedWidth() - horizontalScrollBar()->value();
    paintTitle(painter, columnLeft);
    paintRows(painter, columnLeft);
}

void TDBGrid::paintFixedCell(QPainter &painter, const QRect &cell) const
{
    painter.fillRect(cell, palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(cell.topLeft(), cell.topRight());
    painter.drawLine(cell.topLeft(), cell.bottomLeft());
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(cell.bottomLeft(), cell.bottomRight());
    painter.drawLine(cell.topRight(), cell.bottomRight());
    // The grid lines around fixed cells are dark whether or not data lines are drawn.
    painter.setPen(palette().color(QPalette::Shadow));
    painter.drawLine(cell.right() + 1, cell.top(), cell.right() + 1, cell.bottom() + 1);
    painter.drawLine(cell.left(), cell.bottom() + 1, cell.right() + 1, cell.bottom() + 1);
}

void TDBGrid::paintIndicator(QPainter &painter, const QRect &cell, bool current) const
{
    paintFixedCell(painter, cell);
    if (!current)
        return;
    const int left = cell.right() + 1 - ArrowWidth;
    const int top = cell.top() + (cell.height() - ArrowHeight) / 2;
    for (int row = 0; row < ArrowHeight; ++row) {
        const auto [first, last] = ArrowRows.at(row);
        if (first >= 0)
            painter.fillRect(left + first, top + row, last - first + 1, 1,
                             palette().color(QPalette::WindowText));
    }
}

void TDBGrid::paintTitle(QPainter &painter, int columnLeft) const
{
    const int height = titleRowHeight();
    if (height == 0)
        return;
    const QFont font = m_titleFont.toQFont();
    const QColor textColor =
        m_titleFont.color.isValid() ? m_titleFont.color : palette().color(QPalette::WindowText);
    if (m_options.testFlag(dgIndicator))
        paintFixedCell(painter, QRect(0, 0, IndicatorWidth, height - 1));
    painter.save();
    painter.setClipRect(QRect(fixedWidth(), 0, viewport()->width(), height));
    int left = columnLeft;
    for (int column = 0; column < m_columns.size(); ++column) {
        const QRect cell(left, 0, m_columns.at(column).width, height - 1);
        paintFixedCell(painter, cell);
        const db::TField *field = columnField(column);
        painter.setFont(font);
        painter.setPen(textColor);
        painter.drawText(cell.adjusted(TextMargin, TextMargin, -TextMargin, 0),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         field ? field->fieldName() : m_columns.at(column).fieldName);
        left += cell.width() + lineWidth(dgColLines);
    }
    painter.restore();
}

void TDBGrid::paintRows(QPainter &painter, int columnLeft) const
{
    const db::TDataSet *dataSet = m_link->isActive() ? m_link->dataSet() : nullptr;
    if (!dataSet)
        return;
    const int rows = std::min(visibleRowCount(), dataSet->bufferedRowCount());
    const int height = rowHeight();
    const int top = titleRowHeight();
    QList<db::TField *> fields;
    for (int column = 0; column < m_columns.size(); ++column)
        fields.append(columnField(column));

    painter.setFont(font());
    for (int row = 0; row < rows; ++row) {
        const int y = top + row * height;
        if (m_options.testFlag(dgIndicator))
            paintIndicator(painter, QRect(0, y, IndicatorWidth, height - 1),
                           row == dataSet->activeRecord());
        painter.save();
        painter.setClipRect(QRect(fixedWidth(), y, viewport()->width(), height));
        int left = columnLeft;
        for (int column = 0; column < m_columns.size(); ++column) {
            const QRect cell(left, y, m_columns.at(column).width, height - 1);
            if (const db::TField *field = fields.at(column)) {
                const bool isFloat = qobject_cast<const db::TFloatField *>(field) != nullptr;
                painter.save();
                painter.setClipRect(cell, Qt::IntersectClip);
                painter.setPen(palette().color(QPalette::Text));
                painter.drawText(cell.adjusted(TextMargin, TextMargin, -TextMargin, 0),
                                 (isFloat ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop |
                                     Qt::TextSingleLine,
                                 displayTextOf(field, dataSet->bufferedValue(row, field)));
                painter.restore();
            }
            painter.setPen(DataLineColor);
            if (m_options.testFlag(dgColLines))
                painter.drawLine(cell.right() + 1, y, cell.right() + 1, y + height - 1);
            if (m_options.testFlag(dgRowLines))
                painter.drawLine(cell.left(), y + height - 1, cell.right() + 1, y + height - 1);
            left += cell.width() + lineWidth(dgColLines);
        }
        painter.restore();
    }
}

} // namespace ui
