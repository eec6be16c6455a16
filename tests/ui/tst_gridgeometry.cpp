// Where a data grid's rows, columns and cells lie, worked out without a widget: two columns
// 50 and 80 pixels wide, data rows 20 pixels high and a title row 24 pixels high.

#include "ui/grid/gridgeometry.h"

#include <QTest>

using ui::GridGeometry;
using ui::TColumn;
using namespace Qt::Literals::StringLiterals;

namespace {

// With indicator and lines, column 0 covers x 12 to 61 and its line is at 62; column 1 covers 63
// to 142 and its line is at 143.
const QList<TColumn> Columns = {{u"NAME"_s, 50}, {u"AREA"_s, 80}};

// Builds the layout shared by the tests; the defaults show everything unscrolled, so a test names
// only what it changes.
GridGeometry geometry(bool titles = true, bool indicator = true, bool lines = true,
                      int scrolled = 0)
{
    return GridGeometry{.columns = Columns,
                        .titles = titles,
                        .indicator = indicator,
                        .columnLines = lines,
                        .rowHeight = 20,
                        .titleHeight = 24,
                        .scrolled = scrolled,
                        .viewportWidth = 300,
                        .shownRows = 3};
}

} // namespace

// Checks the layout in both directions: from a row and column to a rectangle, and from a point
// back to a row, column and border. Row -1 stands for the titles.
class tst_GridGeometry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldFindTheRectOfACell_data();
    void shouldFindTheRectOfACell();
    void shouldFindWhatLiesAtAPoint_data();
    void shouldFindWhatLiesAtAPoint();
    void shouldCountTheRowsThatFit();
};

void tst_GridGeometry::shouldFindTheRectOfACell_data()
{
    QTest::addColumn<bool>("titles");
    QTest::addColumn<bool>("indicator");
    QTest::addColumn<bool>("lines");
    QTest::addColumn<int>("scrolled");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QRect>("cell");

    // The indicator is 11 pixels wide, and every column and row owns the line right of and
    // below it, which its cell leaves out.
    QTest::newRow("title cell starts after the indicator and its line")
        << true << true << true << 0 << -1 << 0 << QRect(12, 0, 50, 23);
    // x is 12 + 50 + 1 = 63 and y is 24 + 20 = 44.
    QTest::newRow("data cell lies below the title row, past the columns before it")
        << true << true << true << 0 << 1 << 1 << QRect(63, 44, 80, 19);
    // Only the column lines go: the height is still 19, as a row keeps its own line.
    QTest::newRow("without indicator and lines the columns touch the edge and each other")
        << true << false << false << 0 << 0 << 1 << QRect(50, 24, 80, 19);
    QTest::newRow("without titles the first row is at the top")
        << false << true << true << 0 << 0 << 0 << QRect(12, 0, 50, 19);
    // A title height of 0 less the line gives -1, which makes the QRect empty while its x and
    // width stay usable.
    QTest::newRow("without titles the title cell is empty")
        << false << true << true << 0 << -1 << 0 << QRect(12, 0, 50, -1);
    // 12 - 30 = -18; the cell is not clipped at the indicator.
    QTest::newRow("scrolled columns move left under the indicator")
        << true << true << true << 30 << 0 << 0 << QRect(-18, 24, 50, 19);
    // Three rows are shown, numbered 0 to 2.
    QTest::newRow("a row past those shown has no cell")
        << true << true << true << 0 << 3 << 0 << QRect();
    QTest::newRow("a column past the last has no cell")
        << true << true << true << 0 << 0 << 2 << QRect();
    QTest::newRow("a negative column has no cell")
        << true << true << true << 0 << 0 << -1 << QRect();
}

// The expected rectangles are compared exactly, so a missing cell must be the default QRect and
// not just some empty one.
void tst_GridGeometry::shouldFindTheRectOfACell()
{
    QFETCH(bool, titles);
    QFETCH(bool, indicator);
    QFETCH(bool, lines);
    QFETCH(int, scrolled);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QRect, cell);
    QCOMPARE(geometry(titles, indicator, lines, scrolled).cellRect(row, column, 3), cell);
}

// Row -1 is the title row and -2 is below the shown rows; for column and border, -1 means none.
void tst_GridGeometry::shouldFindWhatLiesAtAPoint_data()
{
    QTest::addColumn<int>("scrolled");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("border"); // the column whose right border can be grabbed there

    QTest::newRow("indicator of the title row") << 0 << QPoint(5, 5) << -1 << -1 << -1;
    QTest::newRow("last pixel of the title row") << 0 << QPoint(20, 23) << -1 << 0 << -1;
    QTest::newRow("first pixel of the first column") << 0 << QPoint(12, 24) << 0 << 0 << -1;
    QTest::newRow("a column's line belongs to it") << 0 << QPoint(62, 43) << 0 << 0 << 0;
    // x 63 is already column 1, yet within 3 pixels of column 0's line at 62, so column and border
    // differ.
    QTest::newRow("a row's line belongs to it") << 0 << QPoint(63, 63) << 1 << 1 << 0;
    QTest::newRow("border grip reaches 3 pixels left") << 0 << QPoint(59, 30) << 0 << 0 << 0;
    QTest::newRow("border grip reaches 3 pixels right") << 0 << QPoint(65, 30) << 0 << 1 << 0;
    QTest::newRow("border grip ends there") << 0 << QPoint(66, 30) << 0 << 1 << -1;
    QTest::newRow("right border of the last column") << 0 << QPoint(143, 30) << 0 << 1 << 1;
    QTest::newRow("right of the last column") << 0 << QPoint(150, 30) << 0 << -1 << -1;
    // The third row's line is at y 24 + 3 * 20 - 1 = 83, so 84 is the first pixel below.
    QTest::newRow("below the shown rows") << 0 << QPoint(20, 84) << -2 << 0 << -1;
    // 30 + 40 = 70 unscrolled, inside column 1; column 0's line is now at 22, too far away to
    // grip.
    QTest::newRow("scrolled columns are hit where they are shown")
        << 40 << QPoint(30, 30) << 0 << 1 << -1;
}

// Row, column and border are looked up separately, the row from y alone and the others from x
// alone.
void tst_GridGeometry::shouldFindWhatLiesAtAPoint()
{
    QFETCH(int, scrolled);
    QFETCH(QPoint, at);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, border);
    const GridGeometry grid = geometry(true, true, true, scrolled);
    QCOMPARE(grid.rowAt(at.y()), row);
    QCOMPARE(grid.columnAt(at.x()), column);
    QCOMPARE(grid.columnBorderAt(at.x()), border);
}

void tst_GridGeometry::shouldCountTheRowsThatFit()
{
    // What is left below the title row, in whole rows, and always one.
    QCOMPARE(geometry().rowsFitting(24 + 3 * 20), 3);
    // One pixel short leaves 59, room for only two whole rows.
    QCOMPARE(geometry().rowsFitting(24 + 3 * 20 - 1), 2);
    // Without titles all 84 pixels go to rows: four, with 4 pixels left over.
    QCOMPARE(geometry(false).rowsFitting(24 + 3 * 20), 4);
    // 10 pixels do not even hold the title row, yet one row is counted.
    QCOMPARE(geometry().rowsFitting(10), 1);
}

// Needs no application object, as the tests only calculate with numbers and rectangles.
QTEST_APPLESS_MAIN(tst_GridGeometry)

#include "tst_gridgeometry.moc"
