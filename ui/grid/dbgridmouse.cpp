// The data grid's mouse and focus: clicks on cells, resizing and moving columns by their
// titles, the wheel.

#include "dbgrid.h"

#include "celleditor.h"

#include "ui/notifyevent.h"

#include "db/dataset.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

namespace ui {

namespace {

constexpr int MinimumColumnWidth = 8;

} // namespace

// A press on the title row only records a drag, to be finished on move or release; a press on a
// shown row moves the current cell there. A press below the last shown row does nothing.
void TDBGrid::mousePressEvent(QMouseEvent *event)
{
    runReportingErrors([&] {
        if (event->button() != Qt::LeftButton)
            return;
        const QPoint at = event->position().toPoint();
        const GridGeometry geometry = gridGeometry(shownRowCount());
        const int row = geometry.rowAt(at.y());
        if (row == -1) {
            const int border =
                m_options.testFlag(dgColumnResize) ? geometry.columnBorderAt(at.x()) : -1;
            // A press close to a column's right edge resizes that column, even when the point
            // already lies in the next one. Off every column m_dragColumn is -1, and the drag then
            // has no effect.
            m_drag = border >= 0 ? Drag::Resize : Drag::Move;
            m_dragColumn = border >= 0 ? border : geometry.columnAt(at.x());
            return;
        }
        db::TDataSet *dataSet = activeDataSet();
        if (row < 0 || !dataSet)
            return;
        // Focus and current cell are read before setFocus() and the moves change them, so only a
        // click on a cell that was already current in a focused grid opens the editor.
        const bool wasFocused = showsSelection();
        const int column = geometry.columnAt(at.x());
        const bool onCurrentCell = row == currentRow() && (column < 0 || column == m_column);
        setFocus(Qt::MouseFocusReason);
        // Rows move relative to the current one: with row 2 current, a click on row 5 moves by 3.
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
        column.width =
            std::max(MinimumColumnWidth, at.x() - gridGeometry().columnLeft(m_dragColumn));
        updateLayout();
        viewport()->update();
        return;
    }
    if (m_drag == Drag::Move)
        setDropLine(dropLineAt(at.x()));
    const GridGeometry geometry = gridGeometry(shownRowCount());
    const bool onBorder = m_options.testFlag(dgColumnResize) && geometry.rowAt(at.y()) == -1 &&
                          geometry.columnBorderAt(at.x()) >= 0;
    viewport()->setCursor(onBorder || m_drag == Drag::Resize ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TDBGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const Drag drag = std::exchange(m_drag, Drag::None);
    setDropLine(-1);
    if (drag != Drag::Move || m_dragColumn < 0)
        return;
    const int target = gridGeometry().columnAt(event->position().toPoint().x());
    if (target >= 0 && target != m_dragColumn)
        moveColumn(m_dragColumn, target);
}

int TDBGrid::dropLineAt(int x) const
{
    // Where moveColumn() puts the column: after the one it is dropped on when that lies to
    // its right, before it otherwise.
    const GridGeometry geometry = gridGeometry();
    const int target = geometry.columnAt(x);
    if (m_dragColumn < 0 || target < 0 || target == m_dragColumn)
        return -1;
    const int left = geometry.columnLeft(target);
    return target > m_dragColumn ? left + m_columns.at(target).width : left - 1;
}

void TDBGrid::setDropLine(int x)
{
    if (x == m_dropLine)
        return;
    m_dropLine = x;
    viewport()->update();
}

void TDBGrid::moveColumn(int from, int to)
{
    if (from < 0 || to < 0 || from >= m_columns.size() || to >= m_columns.size() || from == to)
        return;
    // The current cell stays with its field, not its index: with B current in A, B, C, moving A to
    // the end gives B, C, A and m_column goes from 1 to 0.
    const QString current = m_columns.at(m_column).fieldName;
    m_columns.move(from, to);
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_columns.at(c).fieldName == current)
            m_column = c;
    }
    m_editing->place();
    viewport()->update();
}

void TDBGrid::wheelEvent(QWheelEvent *event)
{
    runReportingErrors([&] {
        // A wheel notch is 120 units, positive away from the user, so 240 moves two rows up.
        const int notches = event->angleDelta().y() / 120;
        if (notches != 0)
            move(notches > 0 ? GridMove::RowsUp : GridMove::RowsDown, std::abs(notches));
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
    if (QApplication::focusWidget() != editor())
        editorFocusLost(event->reason());
    viewport()->update();
}

} // namespace ui
