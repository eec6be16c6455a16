/*
 * Shows a dataset's rows in a scrollable grid and keeps the picture in step with the dataset.
 * Notifications arrive through GridLink and end in repaints, in calls to the editor and scroll bar
 * helpers, and in accessibility notices. Sizes flow the other way: updateMetrics() sets the row
 * heights, and updateLayout() then derives the scroll range and tells the link how many rows to
 * buffer, so it has to run after a change of font, columns or options. Positions come from a
 * GridGeometry built when needed, and cell texts are read from the dataset's fields. paintEvent()
 * records the current row, which followCursor() needs for its next partial repaint.
 */
#include "dbgrid.h"

#include "appearance.h"
#include "dbgridaccessible.h"
#include "grideditor.h"
#include "gridpainter.h"
#include "gridscrollbar.h"
#include "inplaceedit.h"
#include "notifyevent.h"

#include "db/dataset.h"
#include "db/datasource.h"
#include "db/field.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

using namespace Qt::Literals::StringLiterals;

namespace ui {

// Passes the dataset's notifications on to the grid. The grid owns the link through m_link, so the
// plain pointer back to it needs no ownership.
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
    // Its columns are its dataset's fields.
    bool showsField(const db::TField *) const override { return true; }

private:
    TDBGrid *m_grid;
};

TDBGrid::TDBGrid(QWidget *parent)
    : QAbstractScrollArea(parent), m_link(std::make_unique<GridLink>(this))
{
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    m_scrollBar = std::make_unique<TGridScrollBar>(this);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    m_editing = std::make_unique<TGridEditor>(this);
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
    // The link has its new source by now, so the buffer count set here goes to the right one
    // before dataChanged() redraws.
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
    // Keeps the selected column within the new list: column 5 becomes 2 when three columns remain.
    // An empty list gives 0, which is then not a valid index, so users of m_column still check it
    // against the size.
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
    return gridGeometry().titleRowHeight();
}

// A snapshot of the options, metrics and scroll position at the time of the call; build a new one
// after any of them changes.
GridGeometry TDBGrid::gridGeometry(int shownRows) const
{
    return GridGeometry{.columns = m_columns,
                        .titles = m_options.testFlag(dgTitles),
                        .indicator = m_options.testFlag(dgIndicator),
                        .columnLines = m_options.testFlag(dgColLines),
                        .rowHeight = m_rowHeight,
                        .titleHeight = m_titleHeight,
                        .scrolled = horizontalScrollBar()->value(),
                        .viewportWidth = viewport()->width(),
                        .shownRows = shownRows};
}

TInplaceEdit *TDBGrid::editor() const
{
    return m_editing->editor();
}

bool TDBGrid::showsSelection() const
{
    // The editor's focus counts too, so the selection stays visible while a cell is being typed
    // in.
    return hasFocus() || m_editing->hasFocus();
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
    int height = this->height() - 2 * frameWidth();
    // The bar's height is taken off by predicting whether it will be needed, since it may not be
    // laid out yet.
    if (needsHorizontalScrollBar())
        height -= horizontalScrollBar()->sizeHint().height();
    return gridGeometry().rowsFitting(height);
}

// Gives nullptr for a closed dataset or a column out of range, so callers test the result.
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
    // The smaller of what fits and what is buffered: with room for 10 rows and 3 buffered, 3 are
    // shown.
    return dataSet ? std::min(visibleRowCount(), dataSet->bufferedRowCount()) : 0;
}

QString TDBGrid::cellText(int row, int column) const
{
    if (column < 0 || column >= m_columns.size())
        return {};
    const db::TField *field = columnField(column);
    // A negative row asks for the column's title, which falls back to the name in the column's
    // description when there is no field to ask.
    if (row < 0)
        return field ? field->fieldName() : m_columns.at(column).fieldName;
    return field && row < shownRowCount() ? field->displayText(row) : QString();
}

void TDBGrid::loaded()
{
    updateLayout();
}

QRect TDBGrid::rowRect(int row) const
{
    return gridGeometry().rowRect(row);
}

QRect TDBGrid::cellRect(int row, int column) const
{
    // An empty dataset shows one blank row, where typing starts its first row.
    const int rows = activeDataSet() ? std::max(1, shownRowCount()) : 0;
    return gridGeometry().cellRect(row, column, rows);
}

bool TDBGrid::needsHorizontalScrollBar() const
{
    const GridGeometry geometry = gridGeometry();
    // Room for the vertical scroll bar is always set aside. A grid 300 wide with a frame of 2, a
    // bar of 16 and a fixed part of 12 leaves 268, so columns 270 wide need the horizontal bar.
    const int available = width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width() -
                          geometry.fixedWidth();
    return geometry.columnsWidth() > available;
}

void TDBGrid::updateLayout()
{
    QScrollBar *bar = horizontalScrollBar();
    const GridGeometry geometry = gridGeometry();
    const int available = viewport()->width() - geometry.fixedWidth();
    // Columns 500 wide with 300 available scroll from 0 to 200; columns that fit leave the range
    // at 0. A viewport narrower than the fixed part makes available negative, hence the lower
    // bound on the page step.
    bar->setRange(0, std::max(0, geometry.columnsWidth() - available));
    bar->setPageStep(std::max(1, available));
    bar->setSingleStep(8);
    m_link->setBufferCount(visibleRowCount());
    // Comes last because the new range can change the scroll position, and with it the place of
    // the edited cell.
    m_editing->place();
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
        // A grid that follows its parent's font lets its titles follow as well; with a font of its
        // own, the title font stays as it was.
        if (!hasOwnFont(this))
            m_titleFont = fontOf(this);
        updateMetrics();
        editor()->setFont(font());
        dispatchEvent([this] { updateLayout(); });
        viewport()->update();
    }
}

void TDBGrid::scrollContentsBy(int dx, int)
{
    // The vertical scroll bar moves the dataset, not the picture; only columns scroll.
    if (dx != 0) {
        m_editing->place();
        viewport()->update();
    }
}

// Following the dataset

void TDBGrid::dataChanged()
{
    m_scrollBar->schedule(true);
    m_editing->closeOnMove();
    viewport()->update();
    notifyGridRowsReplaced(this);
}

// distance is how many rows the shown window moved over the dataset, positive towards later rows,
// and 0 when only the cursor moved within it. The editor is dealt with before followCursor(),
// which paints at once.
void TDBGrid::dataScrolled(int distance)
{
    m_scrollBar->update();
    m_editing->closeOnMove();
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
    // Partial painting needs an earlier picture with a current row, a current row now, and some
    // row common to both pictures. With 10 rows shown, a move by 10 leaves none, so everything is
    // painted.
    if (painted < 0 || row < 0 || std::abs(distance) >= shown) {
        viewport()->repaint();
        return;
    }
    QRegion region;
    if (distance != 0) {
        const QRect data(0, titleRowHeight(), viewport()->width(), shown * rowHeight());
        // Moving to later rows shifts the picture up, hence the minus sign. The rectangle starts
        // below the titles, which stay in place.
        viewport()->scroll(0, -distance * rowHeight(), data);
        // With 10 rows shown, a distance of 3 exposes rows 7 to 9 and a distance of -3 exposes
        // rows 0 to 2.
        const int first = distance > 0 ? shown - distance : 0;
        for (int exposed = first; exposed < first + std::abs(distance); ++exposed)
            region += rowRect(exposed);
    }
    // The old marker moved along with the pixels: painted in row 9, it stands in row 8 after a
    // distance of 1. Once it is outside the shown rows there is nothing to erase.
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
    const GridGeometry geometry = gridGeometry();
    const QRect line = geometry.rowRect(row);
    QRegion region;
    if (geometry.indicator)
        region += QRect(0, line.top(), geometry.fixedWidth(), line.height());
    // The column check matters when there are no columns, as m_column is 0 even then.
    if (showsSelection() && m_column < m_columns.size()) {
        region += QRect(geometry.columnLeft(m_column), line.top(),
                        m_columns.at(m_column).width + geometry.lineWidth(), line.height());
    }
    return region;
}

void TDBGrid::stateChanged()
{
    const db::TDataSet *dataSet = activeDataSet();
    // The flag lasts only as long as the insertion: any other state, or no active dataset, clears
    // it.
    if (!dataSet || dataSet->state() != db::DataSetState::Insert)
        m_newRowAlone = false;
    m_scrollBar->schedule(false);
    viewport()->update();
}

void TDBGrid::recordChanged()
{
    // Without an active dataset the current row is -1; nothing is repainted then, but the notice
    // below is still sent with that row.
    if (currentRow() >= 0)
        viewport()->update(rowRect(currentRow()));
    notifyGridRowEdited(this, currentRow());
}

// Painting

void TDBGrid::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    TGridPainter(*this, painter).paint(event->region());
    // Recorded on each paint, partial ones included, so that followCursor() can find the marker it
    // has to erase.
    m_paintedRow = currentRow();
}

} // namespace ui
