#pragma once

#include "grideditor.h"
#include "gridgeometry.h"
#include "gridmove.h"

#include "ui/font.h"

#include <QAbstractScrollArea>
#include <QList>

#include <memory>

// datasource.h needs the complete dataset class for its inline accessor.
#include "db/dataset.h"
#include "db/datasource.h"

namespace db {
class TField;
} // namespace db

namespace ui {

class CellEditor;
class GridScrollBar;
struct GridPicture;

// A grid over the rows that a data source's dataset holds for it: a title row, an indicator
// column that marks the current row, and one cell per column with the display text of the
// column's field.
//
// The grid composes its parts, none of which knows the grid: GridGeometry says where rows,
// columns and cells lie, GridPainter paints a GridPicture of them, GridEditor opens and closes
// the cell editor and hands its text over, ScrollBarPolicy says what the vertical scroll bar
// shows and does. The grid itself follows the dataset and turns keys (dbgridkeys.cpp), the
// mouse and the wheel (dbgridmouse.cpp) and the scroll bar into the moves of one vocabulary,
// GridMove, made by move().
//
// A data row is the height of the font's text plus 4 pixels (one of them the row line), the
// title row likewise in the title font. The grid asks its dataset to buffer as many rows as
// fit below the title row. A move of the cursor is painted at once, before control returns to
// whoever moved it, so a walk over the rows is seen row by row; during a long run (BusyRun),
// after its first moment, once a frame of the screen, showing where the cursor is then, and the
// move that reaches the end at once. Esc during such a run stops it (EAbort) and takes the grid
// back to the first row. A change of the whole dataset is painted when the event loop next
// paints.
//
// Keys, mouse and the cell editor browse and change the rows; changes are posted only when the
// row is left. The vertical scroll bar is proportional when the dataset numbers its rows and
// has five positions (start, middle, end) otherwise. Columns that do not fit are reached with
// the horizontal scroll bar. There is no multi-row selection.
class TDBGrid : public QAbstractScrollArea, private GridEditor::Grid
{
    Q_OBJECT
    Q_PROPERTY(db::TDataSource *DataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(Options Options READ options WRITE setOptions)
    Q_PROPERTY(QList<ui::TColumn> Columns READ columns WRITE setColumns)
    Q_PROPERTY(ui::TFont TitleFont READ titleFont WRITE setTitleFont)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
public:
    enum Option {
        dgEditing = 0x1,
        dgAlwaysShowEditor = 0x2,
        dgTitles = 0x4,
        dgIndicator = 0x8,
        dgColumnResize = 0x10,
        dgColLines = 0x20,
        dgRowLines = 0x40,
        dgTabs = 0x80,
        dgConfirmDelete = 0x400,
        dgCancelOnExit = 0x800,
    };
    Q_DECLARE_FLAGS(Options, Option)
    Q_FLAG(Options)

    // The width of the indicator column, in pixels on every screen.
    static constexpr int IndicatorWidth = GridGeometry::IndicatorWidth;

    Q_INVOKABLE explicit TDBGrid(QWidget *parent = nullptr);
    ~TDBGrid() override;
    // The widget's move; the grid's own moves of its current cell are private.
    using QAbstractScrollArea::move;

    db::TDataSource *dataSource() const;
    // Attaches to a data source (nullptr detaches) and shows its dataset's rows.
    void setDataSource(db::TDataSource *source);
    Options options() const { return m_options; }
    void setOptions(Options options);
    const QList<TColumn> &columns() const { return m_columns; }
    void setColumns(const QList<TColumn> &columns);
    // The font of the title row; it follows the grid's font until the grid has one of its own.
    TFont titleFont() const { return m_titleFont; }
    void setTitleFont(const TFont &font);
    // A read-only grid changes no row, whatever its dataset allows.
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    // Height of a data row, row line included.
    int rowHeight() const;
    // Height of the title row, its line included; 0 without dgTitles.
    int titleRowHeight() const;
    // The number of data rows that fit below the title row (at least 1).
    int visibleRowCount() const;
    // The field a column shows; nullptr when the dataset is closed or has no such field.
    db::TField *columnField(int column) const;

    // The current column, in the order shown.
    int currentColumn() const { return m_column; }
    // Makes a column current, handing the editor's text to its field first; out of range
    // values are clamped.
    void setCurrentColumn(int column);
    // The current row among the rows shown; -1 when there is none.
    int currentRow() const;
    // The number of data rows shown.
    int shownRowCount() const;
    // The number of rows of the dataset, a row being inserted included, as last counted for the
    // scroll bar; when the dataset does not number its rows cheaply, the number of rows shown.
    qint64 tableRowCount() const;
    // The place (from 0) in the dataset of the first row shown, when the dataset numbers its
    // rows cheaply; else 0.
    qint64 firstShownRowIndex() const;
    // The text of a shown cell, or of a title when row is -1.
    QString cellText(int row, int column) const;
    // Where a shown cell lies in the viewport (a title cell for row -1); empty when hidden.
    QRect cellRect(int row, int column) const;
    // Moves a column to another place in the order shown, for this run only.
    void moveColumn(int from, int to);

    // True while the cell editor is open.
    bool isEditorOpen() const;
    // The cell editor; it exists for the grid's whole life and is hidden while closed.
    CellEditor *editor() const;
    // Opens the cell editor on the current cell when editing is allowed.
    void showEditor();
    // Hands the editor's changed text to the field; throws what the field throws (the editor
    // then stays open with the text as typed).
    void updateData();
    // While a row is being edited or inserted, gives the focus to the grid (to its cell editor
    // when that is open) and returns true. Returns false, doing nothing, otherwise or while the
    // grid is hidden or disabled.
    bool focusPendingRow();
    // Closes the cell editor, dropping its text not yet handed to the field.
    void cancelEditor();

    // The form loader's notification that loading has completed: the grid asks for its rows.
    Q_INVOKABLE void loaded();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    class GridLink;
    enum class Drag { None, Resize, Move };

    db::TDataSet *activeDataSet() const;
    // Where things lie now; rows past shownRows are taken as not shown.
    GridGeometry gridGeometry(int shownRows = 0) const;
    bool showsSelection() const;
    bool needsHorizontalScrollBar() const;
    void updateLayout();
    void updateMetrics();
    QRect rowRect(int row) const;
    void paintPicture(QPainter &painter, const QRegion &region);
    // The line across where the dragged column would land if dropped at x; -1 for nowhere.
    int dropLineAt(int x) const;
    void setDropLine(int x);

    // Following the dataset (dbgrid.cpp).
    void dataChanged();
    void dataScrolled(int distance);
    void stateChanged();
    void recordChanged();
    // Shows the steps of the cursor that wait for a frame (see BusyRun).
    void showSteps();
    void followCursor(int distance);
    QRegion markerRegion(int row) const;

    // The vertical scroll bar (dbgrid.cpp): brought up to date once the event loop is next free,
    // for the dataset may be halfway through a change when it tells the grid; recount asks the
    // dataset for its row count again.
    void scheduleScrollBar(bool recount);
    void updateScrollBar();
    void scrollBarAction(int action);
    void scrollBarReleased();

    // Keys and moves (dbgridkeys.cpp).
    // The keys that act on the grid, whether the grid or its cell editor has the focus: the
    // moves, Tab, Esc, Enter, Ctrl+Delete; with the editor closed also Left, Right, Home, End,
    // Insert and F2. Ctrl+Tab and Ctrl+Shift+Tab pass the focus to the next or previous
    // control, since Tab stays in the grid. Returns true when it used the key.
    bool handleGridKey(QKeyEvent *event) override;
    // Makes a move; count is the number of rows for RowsUp and RowsDown. Returns false when it
    // did nothing: no move, no row dropped, posted or appended.
    bool move(GridMove move, int count = 1);
    bool moveDown(bool append);
    bool moveUp();
    bool moveToNextCell(bool forward);
    void passFocus(bool forward);
    bool canModify() const;
    bool isUntouchedNewRow() const;
    bool isNewRowAtEnd() const;
    void insertRow();
    void deleteRow();
    void escape();
    void focusCurrentCell();

    // What the cell editor asks of the grid (dbgridkeys.cpp).
    bool allowsEditing() const override { return m_options.testFlag(dgEditing); }
    bool keepsEditorOpen() const override { return m_options.testFlag(dgAlwaysShowEditor); }
    db::TField *currentField() const override { return columnField(m_column); }
    bool hasCurrentRow() const override { return currentRow() >= 0; }
    QRect currentCellRect() const override { return cellRect(currentRow(), m_column); }
    bool beginEdit() override;
    void editorFocusLost(Qt::FocusReason reason) override;

    // Assistive technology (dbgridaccessible.cpp): see installAccessibility().
    static void installAccessibility();
    void notifyRowsReplaced();
    void notifyScrolled(int distance);
    void notifyCurrentCellMoved();
    void notifyRowEdited(int row);

    std::unique_ptr<GridLink> m_link;
    std::unique_ptr<GridEditor> m_editing;
    GridScrollBar *m_scrollBar;
    QList<TColumn> m_columns;
    Options m_options = Options(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                                dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit);
    TFont m_titleFont;
    int m_column = 0;
    int m_paintedRow = -1;  // the current row when the grid last painted
    int m_unshownSteps = 0; // moves of the cursor not yet shown, and the rows they scrolled
    int m_unshownDistance = 0;
    bool m_readOnly = false;
    int m_rowHeight = 0;
    int m_titleHeight = 0;
    qint64 m_rowCount = 0; // of a dataset that numbers its rows, for the scroll bar
    bool m_scrollBarPending = false;
    bool m_recount = false;
    Drag m_drag = Drag::None;
    int m_dragColumn = -1;
    int m_dropLine = -1; // across: where the dragged column would land; -1 for nowhere
};

} // namespace ui

Q_DECLARE_OPERATORS_FOR_FLAGS(ui::TDBGrid::Options)
