#include "ui/appearance.h"
#include "ui/busyrun.h"
#include "ui/grid/dbgrid.h"

#include "countrytable.h"
#include "fixture.h"
#include "gridwindow.h"

#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace ui;

namespace {

// The widths add up to 495 (126 + 145 + 115 + 109). The scroll bar test depends on this sum lying
// between its grid widths of 457 and 563.
QList<TColumn> countryColumns()
{
    return {{u"Name"_s, 126}, {u"Capital"_s, 145}, {u"Area"_s, 115}, {u"Population"_s, 109}};
}

// Each entry is one row's list of values; i = 7 gives 'Country 007', 'Capital', 7, 70. The zero
// padding makes names sort as text in the order of their numbers.
QStringList countryRows(int count)
{
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows.append(
            u"'Country %1', 'Capital', %2, %3"_s.arg(i, 3, 10, QChar(u'0')).arg(i).arg(i * 10));
    return rows;
}

TFont fontOfHeight(int height)
{
    TFont font;
    font.height = height;
    return font;
}

} // namespace

// The data grid as far as it shows rows: its rows, columns and scroll bars.
class tst_DBGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldFollowTheFontsInRowHeights();
    void shouldAskForTheRowsThatFit();
    void shouldShowHorizontalScrollBarOnlyWhenColumnsDoNotFit_data();
    void shouldShowHorizontalScrollBarOnlyWhenColumnsDoNotFit();
    void shouldFollowTheGridsFontInTitles();
    void shouldShowTheFieldsOfAnOpenDataSetAsColumns();
    void shouldPaintStepsOfAWalkAsAFullRepaint_data();
    void shouldPaintStepsOfAWalkAsAFullRepaint();
    void shouldEndAWalkOfABusyRunOnAFullPictureOfItsLastStep();
};

void tst_DBGrid::shouldFollowTheFontsInRowHeights()
{
    QWidget form;
    applyFont(&form, fontOfHeight(-14));
    TDBGrid grid(&form);
    grid.setTitleFont(fontOfHeight(-11));

    // A row is the height of its font plus 4 pixels. The form's font sets the data rows and the
    // title font its own row, so the two heights differ here.
    QCOMPARE(grid.rowHeight(), QFontMetrics(fontOfHeight(-14).toQFont()).height() + 4);
    QCOMPARE(grid.titleRowHeight(), QFontMetrics(fontOfHeight(-11).toQFont()).height() + 4);
    // Clears this one option and keeps the others; a height of 0 gives the title's space to the
    // data.
    grid.setOptions(grid.options() & ~TDBGrid::dgTitles);
    QCOMPARE(grid.titleRowHeight(), 0);
}

void tst_DBGrid::shouldAskForTheRowsThatFit()
{
    // Given a table of more rows than the grid can show
    testing::Fixture fixture;
    // 100 rows are more than 430 pixels can hold, so the grid's height and not the table's length
    // limits the counts below.
    fixture.aliasTo(fixture.createCountries(u"c"_s, countryRows(100)));
    testing::CountryTable countries;
    QWidget form;
    TDBGrid grid(&form);
    grid.setGeometry(22, 16, 563, 430);
    grid.setColumns(countryColumns());
    grid.setDataSource(countries.source);

    // When the table opens, it holds as many rows as fit below the title row
    countries.table->open();
    // The frame is taken off at top and bottom, then the title row. The division drops a row that
    // fits in part: 400 pixels with rows of 21 would give 19. No horizontal bar takes space, as
    // the columns fit.
    const int dataHeight = 430 - 2 * grid.frameWidth() - grid.titleRowHeight();
    // The form is still hidden, so the count has to come from the grid's geometry without waiting
    // for it to be shown.
    QCOMPARE(countries.table->bufferedRowCount(), dataHeight / grid.rowHeight());
    QCOMPARE(grid.visibleRowCount(), dataHeight / grid.rowHeight());

    // And a taller grid asks for more
    form.show();
    // Qt holds back the resize events of hidden widgets, so the window has to be up before the
    // size changes.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Growing by three whole rows adds exactly 3 to the count, whatever part of a row was left
    // over before.
    grid.resize(563, 430 + 3 * grid.rowHeight());
    QCOMPARE(countries.table->bufferedRowCount(), dataHeight / grid.rowHeight() + 3);
}

void tst_DBGrid::shouldShowHorizontalScrollBarOnlyWhenColumnsDoNotFit_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("scrollBar");
    QTest::newRow("designed width") << 563 << false;
    QTest::newRow("width at 96 ppi") << 457 << true;
}

void tst_DBGrid::shouldShowHorizontalScrollBarOnlyWhenColumnsDoNotFit()
{
    QFETCH(int, width);
    QFETCH(bool, scrollBar);
    QWidget form;
    form.resize(700, 500);
    TDBGrid grid(&form);
    grid.setGeometry(22, 16, width, 430);
    // No data source is set: the widths of the columns alone decide about the horizontal bar.
    grid.setColumns(countryColumns());
    form.show();
    // isVisible() is false for a child as long as its window is hidden.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(grid.horizontalScrollBar()->isVisible(), scrollBar);
    // The vertical bar shows even without any rows.
    QVERIFY(grid.verticalScrollBar()->isVisible());
}

void tst_DBGrid::shouldFollowTheGridsFontInTitles()
{
    QWidget form;
    applyFont(&form, fontOfHeight(-14));
    TDBGrid grid(&form);
    // No title font has been set on this grid, so the titles take the form's font, also when it
    // changes later.
    QCOMPARE(grid.titleFont().height, -14);
    applyFont(&form, fontOfHeight(-11));
    QCOMPARE(grid.titleFont().height, -11);
}

void tst_DBGrid::shouldShowTheFieldsOfAnOpenDataSetAsColumns()
{
    testing::Fixture fixture;
    fixture.aliasTo(fixture.createCountries(u"c"_s, countryRows(1)));
    testing::CountryTable countries;
    TDBGrid grid;
    // The fifth column, at index 4, names a field that the table lacks.
    grid.setColumns(countryColumns() << TColumn{u"Continent"_s, 50});
    grid.setDataSource(countries.source);
    // The source is connected, but a closed table gives the columns no fields yet.
    QVERIFY(!grid.columnField(0));

    countries.table->open();
    QCOMPARE(grid.columnField(0), countries.name);
    QCOMPARE(grid.columnField(3), countries.population);
    QVERIFY(!grid.columnField(4));
}

void tst_DBGrid::shouldPaintStepsOfAWalkAsAFullRepaint_data()
{
    QTest::addColumn<bool>("focused");
    QTest::addColumn<int>("selectedColumn");
    // The value for the horizontal bar; above 0 it also makes the grid narrower than its columns.
    QTest::addColumn<int>("sideways");
    QTest::newRow("grid focused, a cell of the middle selected") << true << 2 << 0;
    QTest::newRow("grid focused, columns scrolled sideways") << true << 1 << 70;
    QTest::newRow("focus elsewhere") << false << 0 << 0;
}

void tst_DBGrid::shouldPaintStepsOfAWalkAsAFullRepaint()
{
    QFETCH(bool, focused);
    QFETCH(int, selectedColumn);
    QFETCH(int, sideways);
    // Given a grid of 4 rows over 12 rows of differing texts
    testing::Fixture fixture;
    QStringList rows;
    // For i = 3 this gives 'D xxxx', 'Town 21', 3703.5, 296295. Neighbouring rows differ in every
    // text column, so a row left in the wrong place shows; two of three populations are null.
    for (int i = 0; i < 12; ++i)
        rows.append(u"'%1 %2', 'Town %3', %4, %5"_s.arg(QChar(u'A' + i))
                        .arg(QString(i % 5 + 1, QChar(u'x')))
                        .arg(i * 7)
                        .arg(i * 1234.5)
                        .arg(i % 3 ? u"null"_s : QString::number(i * 98765)));
    fixture.useCountries(rows);
    testing::GridWindow w(4);
    // The height grows by that of the bar, so that the bar does not take its space from the four
    // rows.
    if (sideways > 0) // narrower than its columns: the horizontal bar shows
        w.grid->resize(400, w.grid->height() + w.grid->horizontalScrollBar()->sizeHint().height());
    w.open();
    w.grid->setCurrentColumn(selectedColumn);
    w.grid->horizontalScrollBar()->setValue(sideways);
    // A scroll bar clamps its value to its range. Had the columns fitted, it would be 0 and the
    // sideways case would test nothing.
    QCOMPARE(w.grid->horizontalScrollBar()->value(), sideways);
    QPushButton elsewhere(&w.window);
    elsewhere.move(0, 500);
    elsewhere.show();
    if (!focused)
        elsewhere.setFocus();
    // Lets pending focus, layout and paint events finish, so the first step starts from a settled
    // picture.
    QApplication::processEvents();
    QCOMPARE(w.grid->hasFocus(), focused);

    // The grid as it is on the screen, its scroll bars included.
    const auto picture = [&] {
        const QPoint at = w.grid->mapTo(&w.window, QPoint());
        // Reads the pixels already on the screen. Grabbing the widget itself would paint it anew
        // and hide what a partial painting left behind. The coordinates are relative to the
        // window, hence the mapping above.
        return w.window.screen()
            ->grabWindow(w.window.winId(), at.x(), at.y(), w.grid->width(), w.grid->height())
            .toImage();
    };
    // The rows touched by each painting of the data area.
    struct PaintedRows : QObject
    {
        testing::GridWindow *w;
        // The highest number of rows touched by a single paint event, not the sum over several.
        int most = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                // The exact region, not its bounding box: a painting of rows 0 and 3 alone counts
                // as 2 rows, not 4.
                const QRegion &region = static_cast<QPaintEvent *>(event)->region();
                int touched = 0;
                for (int row = 0; row < w->grid->shownRowCount(); ++row) {
                    // Column 0 serves for the row's top edge only; the strip tested spans the full
                    // width, so scrolling sideways does not matter.
                    const QRect cell = w->grid->cellRect(row, 0);
                    touched += region.intersects(
                        QRect(0, cell.top(), w->grid->viewport()->width(), w->grid->rowHeight()));
                }
                most = std::max(most, touched);
            }
            // Lets the event go on to the viewport, which still has to paint.
            return false;
        }
    } painted;
    painted.w = &w;

    // When the cursor moves by steps, within the rows shown and past them, down and up
    const QList<int> steps = {1, 1, 1, 1, 1, 2, 1, 3, -1, -1, -1, -1, -2, -1, 1, 4, -4};
    for (int step = 0; step < steps.size(); ++step) {
        painted.most = 0;
        // Installed around the move alone, so that the full repaint further down is not counted.
        w.grid->viewport()->installEventFilter(&painted);
        w.country.table->moveBy(steps.at(step));
        w.grid->viewport()->removeEventFilter(&painted);
        // A step of a row or two paints at most the marker's rows and those that came in
        if (std::abs(steps.at(step)) <= 2)
            QCOMPARE_LE(painted.most, 3);
        // Has to be taken before the repaint, which would cover up any stale pixels.
        const QImage stepped = picture();
        // A grab that was scaled or cut off by the screen's edge would make the comparison
        // meaningless.
        QCOMPARE(stepped.size(), w.grid->size());
        w.grid->viewport()->repaint();
        // The bars are widgets of their own, which repainting the viewport does not reach.
        for (QScrollBar *bar : {w.grid->verticalScrollBar(), w.grid->horizontalScrollBar()})
            bar->repaint();
        // Then each step shows what a full repaint of the same rows shows
        QVERIFY2(stepped == picture(),
                 qPrintable(u"step %1 by %2 rows"_s.arg(step).arg(steps.at(step))));
    }
}

void tst_DBGrid::shouldEndAWalkOfABusyRunOnAFullPictureOfItsLastStep()
{
    // Given a grid of 4 rows, focused, over more rows than a screen shows in a frame's steps
    testing::Fixture fixture;
    QStringList rows;
    for (int i = 0; i < 3000; ++i)
        rows.append(u"'Row %1', 'Town %2', %3, %4"_s.arg(i, 4, 10, QChar(u'0'))
                        .arg(i % 7)
                        .arg(i)
                        .arg(i * 3));
    fixture.useCountries(rows);
    testing::GridWindow w(4);
    w.open();
    w.grid->setCurrentColumn(2);
    w.grid->setFocus();
    QApplication::processEvents();
    const auto picture = [&] {
        const QPoint at = w.grid->mapTo(&w.window, QPoint());
        return w.window.screen()
            ->grabWindow(w.window.winId(), at.x(), at.y(), w.grid->width(), w.grid->height())
            .toImage();
    };

    // When the rows are walked to the end in a long run, which shows a step once a frame
    QImage walked;
    {
        const ui::BusyRun run;
        w.country.table->first();
        while (!w.country.table->isEof())
            w.country.table->next();
        walked = picture();
    }

    // Then the last picture of the walk is the one a full repaint of its last step shows
    QCOMPARE(w.grid->cellText(w.grid->currentRow(), 0), u"Row 2999"_s);
    w.grid->viewport()->repaint();
    for (QScrollBar *bar : {w.grid->verticalScrollBar(), w.grid->horizontalScrollBar()})
        bar->repaint();
    QVERIFY(walked == picture());
}

QTEST_MAIN(tst_DBGrid)
#include "tst_dbgrid.moc"
