// What a data grid's picture shows, painted from a plain description onto an image: no grid
// and no dataset. Two columns 50 and 80 pixels wide, a title row 24 pixels high and three data
// rows 20 pixels high, each colour of the palette distinct so that every pixel says what drew it.

#include "ui/grid/gridpainter.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using ui::GridGeometry;
using ui::GridPainter;
using ui::GridPicture;
using ui::RowMarker;
using ui::TColumn;
using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(ui::RowMarker)

namespace {

const QList<TColumn> Columns = {{u"NAME"_s, 50}, {u"AREA"_s, 80}};
const QColor Base(255, 255, 255);
const QColor Highlight(0, 0, 200);
const QColor Marker(200, 0, 0); // the palette's window text: the indicator's glyphs
const QColor Unpainted(255, 0, 255);
constexpr QSize Size(200, 100);

// The texts of the cells: "title" for the titles, "row:column" for data cells, none in the
// current cell so that its highlight shows whole.
QString textAt(int row, int column)
{
    if (row < 0)
        return Columns.at(column).fieldName;
    return row == 1 && column == 1 ? QString() : u"%1:%2"_s.arg(row).arg(column);
}

GridPicture picture()
{
    QPalette palette;
    palette.setColor(QPalette::Base, Base);
    palette.setColor(QPalette::Highlight, Highlight);
    palette.setColor(QPalette::WindowText, Marker);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Button, QColor(192, 192, 192));
    palette.setColor(QPalette::Light, QColor(250, 250, 250));
    palette.setColor(QPalette::Dark, QColor(128, 128, 128));
    palette.setColor(QPalette::Shadow, QColor(64, 64, 64));
    return GridPicture{
        .geometry = GridGeometry{.columns = Columns,
                                 .rowHeight = 20,
                                 .titleHeight = 24,
                                 .viewportWidth = Size.width(),
                                 .shownRows = 3},
        .hasRows = true,
        .currentRow = 1,
        .currentColumn = 1,
        .palette = palette,
        .titleColor = Qt::black,
        .text = textAt,
        .alignment = [](int column) { return column == 1 ? Qt::AlignRight : Qt::AlignLeft; }};
}

QImage paint(const GridPicture &picture, const QRegion &region = QRect(QPoint(), Size))
{
    QImage image(Size, QImage::Format_RGB32);
    image.fill(Unpainted);
    QPainter painter(&image);
    GridPainter(picture, painter).paint(region);
    return image;
}

int countOf(const QImage &image, const QRect &area, const QColor &color)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y) == color;
    }
    return count;
}

// The dark pixels of a cell's text, as the span across that they take.
std::pair<int, int> textSpan(const QImage &image, const QRect &cell)
{
    int left = cell.right() + 1;
    int right = cell.left() - 1;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

} // namespace

class tst_GridPainter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldHighlightTheCurrentCellWhileTheSelectionShows_data();
    void shouldHighlightTheCurrentCellWhileTheSelectionShows();
    void shouldMarkOnlyTheCurrentRow_data();
    void shouldMarkOnlyTheCurrentRow();
    void shouldPlaceTextsByAlignmentWithinTheirCell();
    void shouldPaintOnlyTheRegionAsked();
    void shouldShowOnlyTheTitlesWithoutRows();
    void shouldShowWhereDraggedColumnWouldLand();
};

void tst_GridPainter::shouldHighlightTheCurrentCellWhileTheSelectionShows_data()
{
    QTest::addColumn<bool>("showsSelection");
    QTest::addColumn<QColor>("color");

    QTest::newRow("focused: highlighted") << true << Highlight;
    QTest::newRow("not focused: plain") << false << Base;
}

void tst_GridPainter::shouldHighlightTheCurrentCellWhileTheSelectionShows()
{
    QFETCH(bool, showsSelection);
    QFETCH(QColor, color);

    GridPicture given = picture();
    given.showsSelection = showsSelection;
    const QImage image = paint(given);

    const QRect current = given.geometry.cellRect(1, 1, 3);
    QCOMPARE(countOf(image, current, color), current.width() * current.height());
    QCOMPARE(countOf(image, QRect(QPoint(), Size), Highlight),
             showsSelection ? current.width() * current.height() : 0);
}

void tst_GridPainter::shouldMarkOnlyTheCurrentRow_data()
{
    QTest::addColumn<RowMarker>("marker");
    QTest::addColumn<int>("pixels");

    // The glyphs' pixels: an arrow, an I-beam, an asterisk.
    QTest::newRow("browsing") << RowMarker::Browse << 16;
    QTest::newRow("editing") << RowMarker::Edit << 17;
    QTest::newRow("inserting") << RowMarker::Insert << 15;
}

void tst_GridPainter::shouldMarkOnlyTheCurrentRow()
{
    QFETCH(RowMarker, marker);
    QFETCH(int, pixels);

    GridPicture given = picture();
    given.marker = marker;
    const QImage image = paint(given);

    for (int row = 0; row < 3; ++row) {
        const QRect indicator(0, given.geometry.rowRect(row).top(), GridGeometry::IndicatorWidth,
                              20);
        QCOMPARE(countOf(image, indicator, Marker), row == 1 ? pixels : 0);
    }
}

void tst_GridPainter::shouldPlaceTextsByAlignmentWithinTheirCell()
{
    GridPicture given = picture();
    given.text = [](int row, int column) {
        if (row == 0)
            return column == 0 ? u"WWWWWWWWWWWWWWWWWWWW"_s : QString();
        return textAt(row, column);
    };
    const QImage image = paint(given);

    // A text too long for its cell is cut at the cell's edge, not drawn into the next cell.
    const QRect cut = given.geometry.cellRect(0, 0, 3);
    QVERIFY(textSpan(image, cut).first <= cut.left() + 3);
    const QRect next = given.geometry.cellRect(0, 1, 3);
    QCOMPARE(textSpan(image, next).second, next.left() - 1);
    // A right-aligned text ends near its cell's right edge and leaves the left half empty.
    const QRect right = given.geometry.cellRect(2, 1, 3);
    const auto [start, end] = textSpan(image, right);
    QVERIFY(end >= right.right() - 3);
    QVERIFY(start > right.center().x());
}

void tst_GridPainter::shouldPaintOnlyTheRegionAsked()
{
    const GridPicture given = picture();
    const QRect lastRow = given.geometry.rowRect(2);
    const QImage image = paint(given, lastRow);

    const int outside = Size.width() * Size.height() - lastRow.width() * lastRow.height();
    QCOMPARE(countOf(image, QRect(QPoint(), Size), Unpainted), outside);
    QCOMPARE(countOf(image, lastRow, Unpainted), 0);
}

void tst_GridPainter::shouldShowOnlyTheTitlesWithoutRows()
{
    GridPicture given = picture();
    given.hasRows = false;
    given.text = [](int row, int column) {
        if (row >= 0)
            qFatal("a closed grid asks for no cell text");
        return textAt(row, column);
    };
    const QImage image = paint(given);

    const QRect data(0, 24, Size.width(), Size.height() - 24);
    QCOMPARE(countOf(image, data, Base), data.width() * data.height());
    QVERIFY(countOf(image, QRect(0, 0, Size.width(), 24), Base) < Size.width() * 24);
}

void tst_GridPainter::shouldShowWhereDraggedColumnWouldLand()
{
    GridPicture given = picture();
    const int line = given.geometry.columnLeft(1) - 1; // between the two columns
    given.dropLine = line;
    const QImage image = paint(given);

    // A bar across the line, three pixels wide, from the top of the titles to the last row.
    const QRect bar(line - 1, 0, 3, 24 + 3 * 20);
    QCOMPARE(countOf(image, bar, Highlight), bar.width() * bar.height());
    const QRect current = given.geometry.cellRect(1, 1, 3);
    QCOMPARE(countOf(image, QRect(QPoint(), Size), Highlight),
             bar.width() * bar.height() + current.width() * current.height() -
                 (bar & current).width() * (bar & current).height());
}

QTEST_MAIN(tst_GridPainter)
#include "tst_gridpainter.moc"
