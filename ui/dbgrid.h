#pragma once

#include "font.h"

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

// A grid over the rows that a data source's dataset holds for it: a title row, an indicator
// column that marks the current row, and one cell per column with the display text of the
// column's field, clipped to the cell (float fields right-aligned, others left-aligned).
//
// A data row is the height of the font's text plus 4 pixels (one of them the row line), the
// title row likewise in the title font. The grid asks its dataset to buffer as many rows as
// fit below the title row, and repaints whenever the dataset changes or scrolls. The title
// font follows the grid's font while the grid has no font of its own.
//
// Display only: it does not yet take keys, edit cells or move the dataset; its vertical scroll
// bar is shown but idle. Columns that do not fit are reached with the horizontal scroll bar.
class TDBGrid : public QAbstractScrollArea
{
    Q_OBJECT
    Q_PROPERTY(int Left READ x WRITE setLeft)
    Q_PROPERTY(int Top READ y WRITE setTop)
    Q_PROPERTY(int Width READ width WRITE setWidth)
    Q_PROPERTY(int Height READ height WRITE setHeight)
    Q_PROPERTY(int TabOrder MEMBER m_tabOrder)
    Q_PROPERTY(db::TDataSource *DataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(Options Options READ options WRITE setOptions)
    Q_PROPERTY(QList<ui::TColumn> Columns READ columns WRITE setColumns)
    Q_PROPERTY(ui::TFont TitleFont READ titleFont WRITE setTitleFont)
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
        dgRowSelect = 0x100,
        dgAlwaysShowSelection = 0x200,
        dgConfirmDelete = 0x400,
        dgCancelOnExit = 0x800,
        dgMultiSelect = 0x1000,
    };
    Q_DECLARE_FLAGS(Options, Option)
    Q_FLAG(Options)

    // The width of the indicator column, in pixels on every screen.
    static constexpr int IndicatorWidth = 11;

    Q_INVOKABLE explicit TDBGrid(QWidget *parent = nullptr);
    ~TDBGrid() override;

    void setLeft(int left) { move(left, y()); }
    void setTop(int top) { move(x(), top); }
    void setWidth(int width) { resize(width, height()); }
    void setHeight(int height) { resize(width(), height); }
    // The place in the form's tab order; -1 (the default) after those that have one.
    int tabOrder() const { return m_tabOrder; }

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

    // Height of a data row, row line included.
    int rowHeight() const;
    // Height of the title row, its line included; 0 without dgTitles.
    int titleRowHeight() const;
    // The number of data rows that fit below the title row (at least 1).
    int visibleRowCount() const;
    // The field a column shows; nullptr when the dataset is closed or has no such field.
    db::TField *columnField(int column) const;

    // The form loader's notification that loading has completed: the grid asks for its rows.
    Q_INVOKABLE void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    class GridLink;
    int lineWidth(Option option) const;
    int fixedWidth() const;
    int columnsWidth() const;
    bool needsHorizontalScrollBar() const;
    void updateLayout();
    void paintTitle(QPainter &painter, int columnLeft) const;
    void paintRows(QPainter &painter, int columnLeft) const;
    void paintIndicator(QPainter &painter, const QRect &cell, bool current) const;
    void paintFixedCell(QPainter &painter, const QRect &cell) const;

    std::unique_ptr<GridLink> m_link;
    QList<TColumn> m_columns;
    Options m_options = Options(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                                dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit);
    TFont m_titleFont;
    int m_tabOrder = -1;
};

} // namespace ui

Q_DECLARE_OPERATORS_FOR_FLAGS(ui::TDBGrid::Options)
Q_DECLARE_METATYPE(ui::TColumn)
