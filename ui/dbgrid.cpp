#include "dbgrid.h"

#include "appearance.h"
#include "dbgridaccessible.h"
#include "inplaceedit.h"
#include "notifyevent.h"

#include "db/dataset.h"
#include "db/datasource.h"
#include "db/field.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QVarLengthArray>

#include <array>
#include <optional>

using namespace Qt::Literals::StringLiterals;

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
constexpr int GlyphWidth = 6;
constexpr int GlyphHeight = 11;

// Cell texts keep this distance from the cell's left, right and top edges.
constexpr int TextMargin = 2;
// A title border can be grabbed this many pixels on either side.
constexpr int BorderGrip = 3;
constexpr int MinimumColumnWidth = 8;

const QColor DataLineColor(192, 192, 192);

// A scroll bar that is repainted when its value moves the thumb (or reaches an end, where the
// arrows may change), not at every new value: on a long table most rows share a thumb place.
class ThumbScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override
    {
        if (change == SliderValueChange && m_painted && look() == *m_painted)
            return;
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent *event) override
    {
        QScrollBar::paintEvent(event);
        m_painted = look();
    }

private:
    struct Look
    {
        QRect thumb;
        bool atMinimum;
        bool atMaximum;
        bool operator==(const Look &) const = default;
    };
    Look look() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        this),
                value() == minimum(), value() == maximum()};
    }

    std::optional<Look> m_painted;
};

} // namespace

class TDBGrid::GridLink : public db::TDataLink
{
public:
    explicit GridLink(TDBGrid *grid) : m_grid(grid) {}
    void activeChanged(bool) override { m_grid->dataChanged(); }
    void dataSetChanged() override { m_grid->dataChanged(); }
    void dataSetScrolled(int distance) override { m_grid->dataScrolled(distance); }
    void stateChanged() override { m_grid->stateChanged(); }
    void recordChanged(db::TField *) override { m_grid->recordChanged(); }
    void updateData() override { m_grid->updateData(); }

private:
    TDBGrid *m_grid;
};

TDBGrid::TDBGrid(QWidget *parent)
    : QAbstractScrollArea(parent), m_link(std::make_unique<GridLink>(this))
{
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBar(new ThumbScrollBar(Qt::Vertical, this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setTracking(true);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { dispatchEvent([&] { scrollBarAction(action); }); });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
            [this] { dispatchEvent([&] { scrollBarReleased(); }); });
    m_editor = new TInplaceEdit(this, viewport());
    m_editor->hide();
    m_titleFont = fontOf(this);
    updateMetrics();
    installGridAccessibility();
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
    dataChanged();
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
    m_column = std::clamp(m_column, 0, std::max(0, int(m_columns.size()) - 1));
    updateLayout();
    viewport()->update();
}

void TDBGrid::setTitleFont(const TFont &font)
{
    m_titleFont = font;
    updateMetrics();
    updateLayout();
    viewport()->update();
}

db::TDataSet *TDBGrid::activeDataSet() const
{
    return m_link->isActive() ? m_link->dataSet() : nullptr;
}

int TDBGrid::rowHeight() const
{
    return m_rowHeight;
}

int TDBGrid::titleRowHeight() const
{
    return m_options.testFlag(dgTitles) ? m_titleHeight : 0;
}

void TDBGrid::updateMetrics()
{
    // Measured once per font: painting asks for them for every cell.
    m_rowHeight = QFontMetrics(font()).height() + 4;
    m_titleHeight = QFontMetrics(m_titleFont.toQFont()).height() + 4;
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

int TDBGrid::currentRow() const
{
    const db::TDataSet *dataSet = activeDataSet();
    return dataSet ? dataSet->activeRecord() : -1;
}

int TDBGrid::shownRowCount() const
{
    const db::TDataSet *dataSet = activeDataSet();
    return dataSet ? std::min(visibleRowCount(), dataSet->bufferedRowCount()) : 0;
}

QString TDBGrid::cellText(int row, int column) const
{
    if (column < 0 || column >= m_columns.size())
        return {};
    const db::TField *field = columnField(column);
    if (row < 0)
        return field ? field->fieldName() : m_columns.at(column).fieldName;
    return field && row < shownRowCount() ? field->displayText(row) : QString();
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

int TDBGrid::columnLeft(int column) const
{
    int left = fixedWidth() - horizontalScrollBar()->value();
    for (int c = 0; c < column; ++c)
        left += m_columns.at(c).width + lineWidth(dgColLines);
    return left;
}

QRect TDBGrid::rowRect(int row) const
{
    return QRect(0, titleRowHeight() + row * rowHeight(), viewport()->width(), rowHeight());
}

QRect TDBGrid::cellRect(int row, int column) const
{
    // An empty dataset shows one blank row, where typing starts its first row.
    const int rows = activeDataSet() ? std::max(1, shownRowCount()) : 0;
    if (column < 0 || column >= m_columns.size() || row >= rows)
        return {};
    const int top = row < 0 ? 0 : titleRowHeight() + row * rowHeight();
    const int height = row < 0 ? titleRowHeight() : rowHeight();
    return QRect(columnLeft(column), top, m_columns.at(column).width, height - 1);
}

int TDBGrid::rowAt(int y) const
{
    if (y < titleRowHeight())
        return -1;
    const int row = (y - titleRowHeight()) / rowHeight();
    return row < shownRowCount() ? row : -2;
}

int TDBGrid::columnAt(int x) const
{
    for (int column = 0; column < m_columns.size(); ++column) {
        const int left = columnLeft(column);
        if (x >= left && x < left + m_columns.at(column).width + lineWidth(dgColLines))
            return column;
    }
    return -1;
}

int TDBGrid::columnBorderAt(int x) const
{
    for (int column = 0; column < m_columns.size(); ++column) {
        const int right = columnLeft(column) + m_columns.at(column).width;
        if (std::abs(x - right) <= BorderGrip)
            return column;
    }
    return -1;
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
    placeEditor();
}

void TDBGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    dispatchEvent([this] { updateLayout(); });
}

void TDBGrid::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        if (!hasOwnFont(this))
            m_titleFont = fontOf(this);
        updateMetrics();
        m_editor->setFont(font());
        dispatchEvent([this] { updateLayout(); });
        viewport()->update();
    }
}

void TDBGrid::scrollContentsBy(int dx, int)
{
    // The vertical scroll bar moves the dataset, not the picture; only columns scroll.
    if (dx != 0) {
        placeEditor();
        viewport()->update();
    }
}

// Following the dataset

void TDBGrid::dataChanged()
{
    scheduleScrollBarUpdate(true);
    closeEditorOnMove();
    viewport()->update();
    notifyGridRowsReplaced(this);
}

void TDBGrid::scheduleScrollBarUpdate(bool recount)
{
    // The dataset may be halfway through a change when it tells the grid; the bar asks it for
    // numbers only once that is over.
    m_recount = m_recount || recount;
    if (m_scrollBarPending)
        return;
    m_scrollBarPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scrollBarPending = false;
            const db::TDataSet *dataSet = activeDataSet();
            if (std::exchange(m_recount, false)) {
                m_rowCount = 0;
                if (dataSet && dataSet->isSequenced())
                    dispatchEvent([&] { m_rowCount = m_link->dataSet()->recordCount(); });
            }
            updateScrollBar();
        },
        Qt::QueuedConnection);
}

void TDBGrid::dataScrolled(int distance)
{
    updateScrollBar();
    closeEditorOnMove();
    followCursor(distance);
    notifyGridScrolled(this, distance);
}

void TDBGrid::followCursor(int distance)
{
    // Painted now, before control returns to whoever moved the cursor, so that a walk over the
    // rows shows each step. Only what changed is painted: the marker's old and new place, and
    // after the rows moved up or down, the rows that came into view; the rows still in view are
    // moved on the screen as they are.
    if (!viewport()->isVisible()) {
        viewport()->update();
        return;
    }
    const int shown = shownRowCount();
    const int row = currentRow();
    const int painted = m_paintedRow;
    if (painted < 0 || row < 0 || std::abs(distance) >= shown) {
        viewport()->repaint();
        return;
    }
    QRegion region;
    if (distance != 0) {
        const QRect data(0, titleRowHeight(), viewport()->width(), shown * rowHeight());
        viewport()->scroll(0, -distance * rowHeight(), data);
        const int first = distance > 0 ? shown - distance : 0;
        for (int exposed = first; exposed < first + std::abs(distance); ++exposed)
            region += rowRect(exposed);
    }
    const int oldRow = painted - distance;
    if (oldRow >= 0 && oldRow < shown)
        region += markerRegion(oldRow);
    region += markerRegion(row);
    viewport()->repaint(region);
}

QRegion TDBGrid::markerRegion(int row) const
{
    // What shows that a row is current: its indicator cell, and its selected cell while the
    // grid has the focus, each with the grid lines that belong to it.
    const QRect line = rowRect(row);
    QRegion region;
    if (m_options.testFlag(dgIndicator))
        region += QRect(0, line.top(), fixedWidth(), line.height());
    if ((hasFocus() || m_editor->hasFocus()) && m_column < m_columns.size()) {
        region += QRect(columnLeft(m_column), line.top(),
                        m_columns.at(m_column).width + lineWidth(dgColLines), line.height());
    }
    return region;
}

void TDBGrid::closeEditorOnMove()
{
    // The editor belongs to the cell it was opened on; text not yet handed over stays.
    if (!isEditorOpen() || m_editor->isModified())
        return;
    if (m_options.testFlag(dgAlwaysShowEditor)) {
        loadEditor();
        placeEditor();
    } else {
        hideEditor();
    }
}

void TDBGrid::stateChanged()
{
    scheduleScrollBarUpdate(false);
    viewport()->update();
}

void TDBGrid::recordChanged()
{
    if (currentRow() >= 0)
        viewport()->update(rowRect(currentRow()));
    notifyGridRowEdited(this, currentRow());
}

// The vertical scroll bar

void TDBGrid::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    const QSignalBlocker blocker(bar);
    // Each setting repaints the bar, even unchanged: only changes are made.
    const auto set = [bar](int minimum, int maximum, int pageStep, int value) {
        if (bar->minimum() != minimum || bar->maximum() != maximum)
            bar->setRange(minimum, maximum);
        if (bar->pageStep() != pageStep)
            bar->setPageStep(pageStep);
        if (bar->singleStep() != 1)
            bar->setSingleStep(1);
        bar->setValue(value);
    };
    db::TDataSet *dataSet = activeDataSet();
    if (!dataSet) {
        set(0, 0, bar->pageStep(), 0);
        return;
    }
    if (dataSet->isSequenced()) {
        qint64 number = bar->value();
        if (dataSet->state() != db::DataSetState::Insert)
            dispatchEvent([&] { number = dataSet->recNo(); });
        set(1, int(std::max<qint64>(1, m_rowCount)), visibleRowCount(), int(number));
        return;
    }
    set(0, 4, 1, dataSet->isBof() ? 0 : dataSet->isEof() ? 4 : 2);
}

void TDBGrid::scrollBarAction(int action)
{
    db::TDataSet *dataSet = activeDataSet();
    if (!dataSet)
        return;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        // Unlike the Down key, the arrow never appends a row at the end.
        isUntouchedNewRow() ? moveDown() : dataSet->next();
        break;
    case QAbstractSlider::SliderSingleStepSub:
        moveUp();
        break;
    case QAbstractSlider::SliderPageStepAdd:
        moveRows(visibleRowCount());
        break;
    case QAbstractSlider::SliderPageStepSub:
        moveRows(-visibleRowCount());
        break;
    case QAbstractSlider::SliderToMinimum:
        dataSet->first();
        break;
    case QAbstractSlider::SliderToMaximum:
        dataSet->last();
        break;
    default:
        return; // dragging the thumb moves nothing until it is released
    }
    // The bar shows where the dataset is, not where the action would have put the thumb.
    updateScrollBar();
    verticalScrollBar()->setSliderPosition(verticalScrollBar()->value());
}

void TDBGrid::scrollBarReleased()
{
    db::TDataSet *dataSet = activeDataSet();
    if (!dataSet)
        return;
    const int position = verticalScrollBar()->sliderPosition();
    if (dataSet->isSequenced()) {
        if (position >= m_rowCount)
            dataSet->last();
        else if (position <= 1)
            dataSet->first();
        else
            dataSet->setRecNo(position);
    } else {
        switch (position) {
        case 0:
            dataSet->first();
            break;
        case 1:
            moveRows(-visibleRowCount());
            break;
        case 3:
            moveRows(visibleRowCount());
            break;
        case 4:
            dataSet->last();
            break;
        default:
            break;
        }
    }
    updateScrollBar();
}

// Painting

void TDBGrid::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRegion &region = event->region();
    for (const QRect &rect : region)
        painter.fillRect(rect, palette().color(QPalette::Base));
    if (region.intersects(QRect(0, 0, viewport()->width(), titleRowHeight())))
        paintTitle(painter);
    paintRows(painter, region);
    m_paintedRow = currentRow();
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
    const db::TDataSet *dataSet = activeDataSet();
    if (!current || !dataSet)
        return;
    const Glyph &glyph = dataSet->state() == db::DataSetState::Edit     ? EditGlyph
                         : dataSet->state() == db::DataSetState::Insert ? InsertGlyph
                                                                        : BrowseGlyph;
    const int left = cell.right() + 1 - GlyphWidth;
    const int top = cell.top() + (cell.height() - GlyphHeight) / 2;
    for (int y = 0; y < GlyphHeight; ++y) {
        for (int x = 0; x < GlyphWidth; ++x) {
            if (glyph.at(y)[x] == 'x')
                painter.fillRect(left + x, top + y, 1, 1, palette().color(QPalette::WindowText));
        }
    }
}

void TDBGrid::paintTitle(QPainter &painter) const
{
    const int height = titleRowHeight();
    if (height == 0)
        return;
    const QColor textColor =
        m_titleFont.color.isValid() ? m_titleFont.color : palette().color(QPalette::WindowText);
    if (m_options.testFlag(dgIndicator))
        paintFixedCell(painter, QRect(0, 0, IndicatorWidth, height - 1));
    painter.save();
    painter.setClipRect(QRect(fixedWidth(), 0, viewport()->width(), height));
    painter.setFont(m_titleFont.toQFont());
    for (int column = 0; column < m_columns.size(); ++column) {
        const QRect cell = cellRect(-1, column);
        paintFixedCell(painter, cell);
        painter.setPen(textColor);
        painter.drawText(cell.adjusted(TextMargin, TextMargin, -TextMargin, 0),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, cellText(-1, column));
    }
    painter.restore();
}

void TDBGrid::paintRows(QPainter &painter, const QRegion &area) const
{
    const db::TDataSet *dataSet = activeDataSet();
    if (!dataSet)
        return;
    // An empty dataset shows one blank current row, where typing starts its first row.
    const int rows = std::max(1, shownRowCount());
    const int current = std::max(0, dataSet->activeRecord());
    const bool showSelection = hasFocus() || m_editor->hasFocus();
    const int fixed = fixedWidth();
    const int line = lineWidth(dgColLines);
    // Where each column lies and what it shows, found once for the whole painting.
    struct Column
    {
        int left;
        int width;
        const db::TField *field;
    };
    QVarLengthArray<Column, 8> columns;
    for (int column = 0, left = columnLeft(0); column < m_columns.size(); ++column) {
        const int width = m_columns.at(column).width;
        columns.append({left, width, columnField(column)});
        left += width + line;
    }
    painter.setFont(font());
    for (int row = 0; row < rows; ++row) {
        const QRect rowArea = rowRect(row);
        if (!area.intersects(rowArea))
            continue;
        const int top = rowArea.top();
        const int height = rowArea.height();
        if (m_options.testFlag(dgIndicator) && area.intersects(QRect(0, top, fixed, height)))
            paintIndicator(painter, QRect(0, top, IndicatorWidth, height - 1), row == current);
        painter.save();
        painter.setClipRect(QRect(fixed, top, viewport()->width(), height));
        for (int column = 0; column < columns.size(); ++column) {
            const Column &c = columns.at(column);
            const QRect cell(c.left, top, c.width, height - 1);
            // A cell owns the lines on its right and below it.
            if (!area.intersects(cell.adjusted(0, 0, 1, 1)))
                continue;
            const bool selected = showSelection && row == current && column == m_column;
            if (selected)
                painter.fillRect(cell, palette().color(QPalette::Highlight));
            if (c.field) {
                painter.save();
                painter.setClipRect(cell, Qt::IntersectClip);
                painter.setPen(
                    palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
                painter.drawText(cell.adjusted(TextMargin, TextMargin, -TextMargin, 0),
                                 c.field->alignment() | Qt::AlignTop | Qt::TextSingleLine,
                                 c.field->displayText(row));
                painter.restore();
            }
            painter.setPen(DataLineColor);
            if (m_options.testFlag(dgColLines))
                painter.drawLine(cell.right() + 1, cell.top(), cell.right() + 1, cell.bottom() + 1);
            if (m_options.testFlag(dgRowLines))
                painter.drawLine(cell.left(), cell.bottom() + 1, cell.right() + 1,
                                 cell.bottom() + 1);
        }
        painter.restore();
    }
}

// The mouse

void TDBGrid::mousePressEvent(QMouseEvent *event)
{
    dispatchEvent([&] {
        if (event->button() != Qt::LeftButton)
            return;
        const QPoint at = event->position().toPoint();
        const int row = rowAt(at.y());
        if (row == -1) {
            const int border = m_options.testFlag(dgColumnResize) ? columnBorderAt(at.x()) : -1;
            m_drag = border >= 0 ? Drag::Resize : Drag::Move;
            m_dragColumn = border >= 0 ? border : columnAt(at.x());
            m_dragStart = at.x();
            return;
        }
        db::TDataSet *dataSet = activeDataSet();
        if (row < 0 || !dataSet)
            return;
        const bool wasFocused = hasFocus() || m_editor->hasFocus();
        const int column = columnAt(at.x());
        const bool onCurrentCell = row == currentRow() && (column < 0 || column == m_column);
        setFocus(Qt::MouseFocusReason);
        if (row != currentRow())
            dataSet->moveBy(row - currentRow());
        if (column >= 0)
            setCurrentColumn(column);
        if (onCurrentCell && wasFocused && column >= 0)
            showEditor();
    });
}

void TDBGrid::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (m_drag == Drag::Resize && m_dragColumn >= 0) {
        TColumn &column = m_columns[m_dragColumn];
        column.width = std::max(MinimumColumnWidth, at.x() - columnLeft(m_dragColumn));
        updateLayout();
        viewport()->update();
        return;
    }
    const bool onBorder =
        m_options.testFlag(dgColumnResize) && rowAt(at.y()) == -1 && columnBorderAt(at.x()) >= 0;
    viewport()->setCursor(onBorder || m_drag == Drag::Resize ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TDBGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const Drag drag = std::exchange(m_drag, Drag::None);
    if (drag != Drag::Move || m_dragColumn < 0)
        return;
    const int target = columnAt(event->position().toPoint().x());
    if (target >= 0 && target != m_dragColumn)
        moveColumn(m_dragColumn, target);
}

void TDBGrid::moveColumn(int from, int to)
{
    if (from < 0 || to < 0 || from >= m_columns.size() || to >= m_columns.size() || from == to)
        return;
    const QString current = m_columns.at(m_column).fieldName;
    m_columns.move(from, to);
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_columns.at(c).fieldName == current)
            m_column = c;
    }
    placeEditor();
    viewport()->update();
}

void TDBGrid::wheelEvent(QWheelEvent *event)
{
    dispatchEvent([&] {
        const int notches = event->angleDelta().y() / 120;
        if (notches != 0 && activeDataSet())
            moveRows(-notches);
    });
}

void TDBGrid::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TDBGrid::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // Focus passing to the grid's own editor does not leave the grid.
    if (QApplication::focusWidget() != m_editor)
        editorFocusOut(event);
    viewport()->update();
}

} // namespace ui
