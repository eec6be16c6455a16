// How assistive technology reads a data grid: as a table whose children are the title cells
// (while titles are shown), then the cells of the shown rows, row by row, each named by its
// display text. The table has the dataset's rows, numbered in the dataset where it numbers
// them cheaply (else only the rows shown), but cells only for the rows the grid shows, never
// for the whole dataset; it does not expose the indicator column. There is no row or column
// selection: the current cell is the one selected cell, and it has the focus while the grid or its
// editor has it.

#include "dbgrid.h"

#include "celleditor.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

#include <utility>

namespace ui {

namespace {

bool hasFocusWithin(const TDBGrid *grid)
{
    return grid->hasFocus() || grid->editor()->hasFocus();
}

int titleCount(const TDBGrid *grid)
{
    return grid->options().testFlag(TDBGrid::dgTitles) ? int(grid->columns().size()) : 0;
}

// Row -1 is the title row.
bool hasCell(const TDBGrid *grid, int row, int column)
{
    if (column < 0 || column >= grid->columns().size())
        return false;
    return row == -1 ? titleCount(grid) > 0 : row >= 0 && row < grid->shownRowCount();
}

// A closed grid has no current cell, although its current row reads as -1 like the titles.
bool isCurrentCell(const TDBGrid *grid, int row, int column)
{
    return row >= 0 && row == grid->currentRow() && column == grid->currentColumn();
}

int indexOfCell(const TDBGrid *grid, int row, int column)
{
    if (!hasCell(grid, row, column))
        return -1;
    return row < 0 ? column : titleCount(grid) + row * int(grid->columns().size()) + column;
}

// The part of the viewport where cells can be seen: the indicator column covers the cells
// scrolled to its left.
QRect cellArea(const TDBGrid *grid)
{
    QRect area = grid->viewport()->rect();
    if (grid->options().testFlag(TDBGrid::dgIndicator))
        area.setLeft(TDBGrid::IndicatorWidth);
    return area;
}

class GridTable;
GridTable *tableOf(TDBGrid *grid);

// A title or data cell, found by its place in the grid: what it reads follows whatever the
// grid shows there now.
class GridCell : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    GridCell(TDBGrid *grid, int row, int column) : m_grid(grid), m_row(row), m_column(column) {}

    TDBGrid *grid() const { return m_grid; }

    bool isValid() const override { return m_grid && hasCell(m_grid, m_row, m_column); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_grid.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text type) const override
    {
        return type == QAccessible::Name && isValid() ? m_grid->cellText(m_row, m_column)
                                                      : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect cell = m_grid->cellRect(m_row, m_column);
        return QRect(m_grid->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override
    {
        return m_row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
    }
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Titles are headers of the table, not cells of it.
        if (type == QAccessible::TableCellInterface && m_row >= 0)
            return static_cast<QAccessibleTableCellInterface *>(this);
        return nullptr;
    }

    bool isSelected() const override { return isValid() && isCurrentCell(m_grid, m_row, m_column); }
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override
    {
        return m_row >= 0 && m_grid ? int(m_grid->firstShownRowIndex()) + m_row : m_row;
    }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    QPointer<TDBGrid> m_grid;
    int m_row;
    int m_column;
};

class GridTable : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit GridTable(TDBGrid *grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    ~GridTable() override
    {
        for (const QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
    }

    TDBGrid *grid() const { return static_cast<TDBGrid *>(widget()); }

    // The interface of a cell (row -1 for a title), made when first asked for and kept until
    // the rows change; nullptr when the grid shows no such cell.
    QAccessibleInterface *cell(int row, int column) const
    {
        if (!hasCell(grid(), row, column))
            return nullptr;
        const std::pair key(row, column);
        if (QAccessibleInterface *known = QAccessible::accessibleInterface(m_cells.value(key)))
            return known;
        auto *cell = new GridCell(grid(), row, column);
        m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }

    QAccessibleInterface *currentCell() const
    {
        const int row = grid()->currentRow();
        return row >= 0 ? cell(row, grid()->currentColumn()) : nullptr;
    }

    int childCount() const override
    {
        return titleCount(grid()) + grid()->shownRowCount() * int(grid()->columns().size());
    }
    QAccessibleInterface *child(int index) const override
    {
        const int titles = titleCount(grid());
        const int columns = int(grid()->columns().size());
        if (index < 0 || columns == 0)
            return nullptr;
        if (index < titles)
            return cell(-1, index);
        return cell((index - titles) / columns, (index - titles) % columns);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *cell = dynamic_cast<const GridCell *>(child);
        if (!cell || cell->grid() != grid())
            return -1;
        return indexOfCell(grid(), cell->rowIndex(), cell->columnIndex());
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint at = grid()->viewport()->mapFromGlobal(QPoint(x, y));
        if (!cellArea(grid()).contains(at))
            return nullptr;
        for (int row = -1; row < grid()->shownRowCount(); ++row) {
            for (int column = 0; column < grid()->columns().size(); ++column) {
                if (grid()->cellRect(row, column).contains(at))
                    return cell(row, column);
            }
        }
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        // While the editor is open the keys go to it, so it is what has the focus.
        if (grid()->editor()->hasFocus())
            return QAccessible::queryAccessibleInterface(grid()->editor());
        QAccessibleInterface *current = grid()->hasFocus() ? currentCell() : nullptr;
        return current ? current : QAccessibleWidget::focusChild();
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        const qint64 shown = row - grid()->firstShownRowIndex();
        return row >= 0 && shown >= 0 && shown < grid()->shownRowCount() ? cell(int(shown), column)
                                                                         : nullptr;
    }
    int selectedCellCount() const override { return currentCell() ? 1 : 0; }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QAccessibleInterface *current = currentCell();
        return current ? QList{current} : QList<QAccessibleInterface *>();
    }
    QString columnDescription(int column) const override { return grid()->cellText(-1, column); }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return int(grid()->columns().size()); }
    int rowCount() const override { return int(grid()->tableRowCount()); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }

    void modelChange(QAccessibleTableModelChangeEvent *event) override
    {
        // A cell that now shows another row is dropped, so that assistive technology meets a
        // new object rather than trusting what it remembers of the old one.
        const bool reset =
            event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged;
        for (auto it = m_cells.begin(); it != m_cells.end();) {
            const auto [row, column] = it.key();
            const bool changed = reset || (row >= event->firstRow() && row <= event->lastRow());
            if (!changed && hasCell(grid(), row, column)) {
                ++it;
                continue;
            }
            QAccessible::deleteAccessibleInterface(it.value());
            it = m_cells.erase(it);
        }
    }

private:
    mutable QHash<std::pair<int, int>, QAccessible::Id> m_cells;
};

GridTable *tableOf(TDBGrid *grid)
{
    return dynamic_cast<GridTable *>(QAccessible::queryAccessibleInterface(grid));
}

QAccessible::State GridCell::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    if (!cellArea(m_grid).intersects(m_grid->cellRect(m_row, m_column))) {
        state.invisible = true;
        state.offscreen = true;
    }
    if (m_row < 0)
        return state;
    state.selectable = true;
    state.focusable = true;
    state.readOnly = m_grid->isReadOnly() || !m_grid->options().testFlag(TDBGrid::dgEditing);
    state.selected = isSelected();
    state.focused = state.selected && hasFocusWithin(m_grid);
    return state;
}

QList<QAccessibleInterface *> GridCell::columnHeaderCells() const
{
    GridTable *table = m_grid ? tableOf(m_grid) : nullptr;
    QAccessibleInterface *title = table ? table->cell(-1, m_column) : nullptr;
    return title ? QList{title} : QList<QAccessibleInterface *>();
}

QAccessibleInterface *gridAccessible(const QString &, QObject *object)
{
    auto *grid = qobject_cast<TDBGrid *>(object);
    return grid ? new GridTable(grid) : nullptr;
}

} // namespace

// Lets assistive technology read every data grid as a table; calling it again does nothing.
void TDBGrid::installAccessibility()
{
    static const bool installed = (QAccessible::installFactory(gridAccessible), true);
    Q_UNUSED(installed);
}

// Tells assistive technology that the grid shows other rows altogether (the dataset opened,
// closed or changed). Does nothing while no assistive technology listens.
void TDBGrid::notifyRowsReplaced()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&event);
    notifyCurrentCellMoved();
}

// Tells assistive technology that the shown rows scrolled by distance rows (0 when only the
// current row moved) and where the current cell is now.
void TDBGrid::notifyScrolled(int distance)
{
    if (!QAccessible::isActive())
        return;
    if (distance != 0) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
        event.setFirstRow(0);
        event.setLastRow(shownRowCount() - 1);
        event.setFirstColumn(0);
        event.setLastColumn(int(columns().size()) - 1);
        QAccessible::updateAccessibility(&event);
    }
    notifyCurrentCellMoved();
}

// Tells assistive technology where the current cell is, when the grid or its editor has the
// focus.
void TDBGrid::notifyCurrentCellMoved()
{
    if (!QAccessible::isActive() || !hasFocusWithin(this))
        return;
    const int row = currentRow();
    const int index = row >= 0 ? indexOfCell(this, row, currentColumn()) : -1;
    if (index < 0)
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
}

// Tells assistive technology that the texts of a shown row changed; an invalid row is ignored.
void TDBGrid::notifyRowEdited(int row)
{
    GridTable *table = QAccessible::isActive() ? tableOf(this) : nullptr;
    if (!table)
        return;
    for (int column = 0; column < columns().size(); ++column) {
        if (QAccessibleInterface *cell = table->cell(row, column)) {
            QAccessibleEvent event(cell, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
}

} // namespace ui
