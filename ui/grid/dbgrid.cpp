#include "dbgrid.h"

#include "celleditor.h"
#include "gridpainter.h"
#include "gridscrollbar.h"
#include "scrollbarpolicy.h"

#include "ui/appearance.h"
#include "ui/busyrun.h"
#include "ui/notifyevent.h"

#include "db/dataset.h"
#include "db/datasource.h"
#include "db/exception.h"
#include "db/field.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVarLengthArray>

using namespace Qt::Literals::StringLiterals;

namespace ui {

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
    m_scrollBar = new GridScrollBar(this);
    setVerticalScrollBar(m_scrollBar);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Set after the bar is in place, which gives it the settings of the bar it replaces.
    m_scrollBar->setRange(0, 0);
    m_scrollBar->setTracking(true);
    connect(m_scrollBar, &QScrollBar::actionTriggered, this,
            [this](int action) { runReportingErrors([&] { scrollBarAction(action); }); });
    connect(m_scrollBar, &QScrollBar::sliderReleased, this,
            [this] { runReportingErrors([&] { scrollBarReleased(); }); });
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    m_editing =
        std::make_unique<GridEditor>(static_cast<GridEditor::Grid &>(*this), this, viewport());
    m_titleFont = fontOf(this);
    updateMetrics();
    installAccessibility();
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
    return gridGeometry().titleRowHeight();
}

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

CellEditor *TDBGrid::editor() const
{
    return m_editing->editor();
}

bool TDBGrid::showsSelection() const
{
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
    if (needsHorizontalScrollBar())
        height -= horizontalScrollBar()->sizeHint().height();
    return gridGeometry().rowsFitting(height);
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
    const int available = width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width() -
                          geometry.fixedWidth();
    return geometry.columnsWidth() > available;
}

void TDBGrid::updateLayout()
{
    QScrollBar *bar = horizontalScrollBar();
    const GridGeometry geometry = gridGeometry();
    const int available = viewport()->width() - geometry.fixedWidth();
    bar->setRange(0, std::max(0, geometry.columnsWidth() - available));
    bar->setPageStep(std::max(1, available));
    bar->setSingleStep(8);
    m_link->setBufferCount(visibleRowCount());
    m_editing->place();
}

void TDBGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    runReportingErrors([this] { updateLayout(); });
}

void TDBGrid::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        if (!hasOwnFont(this))
            m_titleFont = fontOf(this);
        updateMetrics();
        editor()->setFont(font());
        runReportingErrors([this] { updateLayout(); });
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
    // The whole grid is painted again: steps still waiting for a frame are past.
    m_unshownSteps = 0;
    m_unshownDistance = 0;
    scheduleScrollBar(true);
    m_editing->closeOnMove();
    viewport()->update();
    notifyRowsReplaced();
}

void TDBGrid::dataScrolled(int distance)
{
    m_editing->closeOnMove();
    ++m_unshownSteps;
    m_unshownDistance += distance;
    // In a long run the steps are shown once a frame, the one that reaches the end at once.
    const db::TDataSet *dataSet = activeDataSet();
    if (dataSet && dataSet->isEof()) {
        showSteps();
    } else if (m_unshownSteps == 1) {
        BusyRun::paintAtNextFrame(
            this, [this] { showSteps(); },
            [this] {
                m_unshownSteps = 0;
                m_unshownDistance = 0;
                viewport()->update();
                updateScrollBar();
            });
    }
    if (BusyRun::step()) {
        // Stopped: the walk ends, and the grid goes back to the first row once it has.
        QMetaObject::invokeMethod(
            this,
            [this] {
                runReportingErrors([this] {
                    if (db::TDataSet *walked = activeDataSet())
                        walked->first();
                });
            },
            Qt::QueuedConnection);
        throw db::EAbort();
    }
}

void TDBGrid::showSteps()
{
    const int steps = std::exchange(m_unshownSteps, 0);
    const int distance = std::exchange(m_unshownDistance, 0);
    if (steps == 0)
        return;
    updateScrollBar();
    // The picture on the screen is that of the last step shown; after several, only a whole
    // new one shows the rows for sure.
    if (steps == 1)
        followCursor(distance);
    else
        viewport()->repaint();
    notifyScrolled(distance);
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
        const QRect rows(0, titleRowHeight(), viewport()->width(), shown * rowHeight());
        viewport()->scroll(0, -distance * rowHeight(), rows);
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
    const GridGeometry geometry = gridGeometry();
    const QRect line = geometry.rowRect(row);
    QRegion region;
    if (geometry.indicator)
        region += QRect(0, line.top(), geometry.fixedWidth(), line.height());
    if (showsSelection() && m_column < m_columns.size()) {
        region += QRect(geometry.columnLeft(m_column), line.top(),
                        m_columns.at(m_column).width + geometry.lineWidth(), line.height());
    }
    return region;
}

void TDBGrid::stateChanged()
{
    scheduleScrollBar(false);
    viewport()->update();
}

void TDBGrid::recordChanged()
{
    if (currentRow() >= 0)
        viewport()->update(rowRect(currentRow()));
    notifyRowEdited(currentRow());
}

// The vertical scroll bar

namespace {

// Runs a reading of the bar's figures. The bar follows what the user does: a figure that
// cannot be read now (the database is locked or away) keeps its last value and is read again
// after the next move, for the failure is the user's action's to report, once.
template <typename Read> void quietly(Read &&read)
{
    try {
        read();
    } catch (const std::exception &) {
    }
}

} // namespace

qint64 TDBGrid::tableRowCount() const
{
    const db::TDataSet *dataSet = activeDataSet();
    if (!dataSet || !dataSet->numbersRowsCheaply())
        return shownRowCount();
    const bool inserting = dataSet->state() == db::DataSetState::Insert;
    return std::max<qint64>(m_rowCount + (inserting ? 1 : 0), shownRowCount());
}

qint64 TDBGrid::firstShownRowIndex() const
{
    db::TDataSet *dataSet = activeDataSet();
    const int current = currentRow();
    if (!dataSet || !dataSet->numbersRowsCheaply() || current < 0)
        return 0;
    const bool inserting = dataSet->state() == db::DataSetState::Insert;
    // A row appended at the end comes after all the rows counted.
    if (inserting && dataSet->isEof())
        return std::max<qint64>(m_rowCount - current, 0);
    qint64 number = 0;
    quietly([&] { number = dataSet->recNo(); });
    if (number <= 0)
        return 0;
    // A row inserted has no number of its own: the number is still that of the row it was
    // inserted before, shown below it.
    return std::max<qint64>(number - 1 - current - (inserting ? 1 : 0), 0);
}

void TDBGrid::scheduleScrollBar(bool recount)
{
    m_recount = m_recount || recount;
    if (m_scrollBarPending)
        return;
    m_scrollBarPending = true;
    // The count reads the table: not while a statement runs aside.
    engine::CallAside::postWhenFree(this, [this] {
        m_scrollBarPending = false;
        db::TDataSet *dataSet = activeDataSet();
        if (std::exchange(m_recount, false)) {
            if (!dataSet || !dataSet->numbersRowsCheaply())
                m_rowCount = 0;
            else
                quietly([&] { m_rowCount = dataSet->recordCount(); });
        }
        updateScrollBar();
    });
}

void TDBGrid::updateScrollBar()
{
    // A closed dataset's bar keeps its page step.
    ScrollPlace place{.pageRows = m_scrollBar->pageStep()};
    if (db::TDataSet *dataSet = activeDataSet()) {
        place.open = true;
        place.pageRows = visibleRowCount();
        place.numbered = dataSet->numbersRowsCheaply();
        place.rowCount = m_rowCount;
        place.atStart = dataSet->isBof();
        place.atEnd = dataSet->isEof();
        // A new row has no number yet: the bar stays where it was.
        place.rowNumber = m_scrollBar->value();
        if (place.numbered && dataSet->state() != db::DataSetState::Insert)
            quietly([&] { place.rowNumber = dataSet->recNo(); });
    }
    m_scrollBar->applyRange(ScrollBarPolicy::range(place));
}

void TDBGrid::scrollBarAction(int action)
{
    const std::optional<GridMove> step = ScrollBarPolicy::moveForAction(action);
    if (!activeDataSet() || !step)
        return;
    move(*step);
    // The bar shows where the dataset is, not where the action would have put the thumb.
    updateScrollBar();
    m_scrollBar->setSliderPosition(m_scrollBar->value());
}

void TDBGrid::scrollBarReleased()
{
    db::TDataSet *dataSet = activeDataSet();
    if (!dataSet)
        return;
    const ScrollPlace place{
        .open = true, .numbered = dataSet->numbersRowsCheaply(), .rowCount = m_rowCount};
    if (const auto target =
            ScrollBarPolicy::targetForRelease(place, m_scrollBar->sliderPosition())) {
        if (target->move)
            move(*target->move);
        else
            dataSet->setRecNo(target->rowNumber);
    }
    updateScrollBar();
}

// Painting

void TDBGrid::paintEvent(QPaintEvent *event)
{
    const db::TDataSet *dataSet = activeDataSet();
    // The fields of the columns, found once for the whole painting.
    QVarLengthArray<const db::TField *, 8> fields;
    for (int column = 0; column < m_columns.size(); ++column)
        fields.append(columnField(column));
    const auto marker = [dataSet] {
        const db::DataSetState state = dataSet ? dataSet->state() : db::DataSetState::Browse;
        return state == db::DataSetState::Edit     ? RowMarker::Edit
               : state == db::DataSetState::Insert ? RowMarker::Insert
                                                   : RowMarker::Browse;
    };
    const QColor titleColor =
        m_titleFont.color.isValid() ? m_titleFont.color : palette().color(QPalette::WindowText);
    const GridPicture picture{
        .geometry = gridGeometry(shownRowCount()),
        .hasRows = dataSet != nullptr,
        .currentRow = dataSet ? std::max(0, dataSet->activeRecord()) : 0,
        .currentColumn = m_column,
        .showsSelection = showsSelection(),
        .marker = marker(),
        .rowLines = m_options.testFlag(dgRowLines),
        .dropLine = m_dropLine,
        .palette = palette(),
        .font = font(),
        .titleFont = m_titleFont.toQFont(),
        .titleColor = titleColor,
        .text =
            [&](int row, int column) {
                if (row < 0)
                    return cellText(-1, column);
                const db::TField *field = fields.value(column);
                return field ? field->displayText(row) : QString();
            },
        .alignment =
            [&](int column) {
                const db::TField *field = fields.value(column);
                return field ? field->alignment() : Qt::Alignment(Qt::AlignLeft);
            },
    };
    QPainter painter(viewport());
    GridPainter(picture, painter).paint(event->region());
    m_paintedRow = currentRow();
    // Part of the picture is now that of rows not yet shown by a step: no step may move it.
    if (m_unshownSteps > 0)
        m_unshownSteps = std::max(m_unshownSteps, 2);
}

} // namespace ui
