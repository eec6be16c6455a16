/*
 * Opens a small window with a grid over a country table filled for the occasion, drives it by key
 * strings, mouse events, the scroll bar or the dataset itself, and compares what comes out.
 * Position is mostly checked through one string, the current row's name, the current column and
 * the dataset's state, as in "B/Name/browse". Where the picture itself matters, pixels are read
 * from a grab of the viewport or paint events are recorded. The order is the same throughout: the
 * fixture gets its rows first, then the window is built and opened, since the grid shows what the
 * table holds at that time.
 */
#include "fixture.h"
#include "gridwindow.h"

#include "countrytable.h"
#include "db/displaytext.h"
#include "ui/grid/celleditor.h"
#include "ui/grid/dbgrid.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>

using namespace testing;

// Moving about the grid with keys and mouse, and what it draws on the way: the current cell,
// the rows of a walk and the scroll bar.
class tst_GridNavigation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this before each test function and again before each data row. Handing in the C
    // locale, whose decimal separator is a point, keeps the results from depending on the
    // machine's own locale.
    void init()
    {
        COUNTRYSUM_REQUIRE_ENGINE();
        db::readDecimalSeparator(QLocale::c());
    }
    // QtTest finds the rows for a test by name: it calls the slot with the suffix _data first,
    // then the plain slot once per row. Renaming one of a pair without the other cuts the test off
    // from its data.
    void shouldMoveWithKeys_data();
    void shouldMoveWithKeys();
    void shouldPassFocusOnWithCtrlTab_data();
    void shouldPassFocusOnWithCtrlTab();
    void shouldSelectAndEditWithMouse();
    void shouldShowWhereDraggedColumnWouldLand_data();
    void shouldShowWhereDraggedColumnWouldLand();
    void shouldPaintEveryStepOfWalk();
    void shouldShowRowNumberOnProportionalScrollBar();
    void shouldUseFivePositionsWithoutRowNumbers();
    void shouldShowCurrentCellOfEmptyTable();
};

void tst_GridNavigation::shouldShowCurrentCellOfEmptyTable()
{
    // Given an empty table in a focused grid.
    Fixture fixture;
    fixture.useCountries({});
    GridWindow w;
    w.open();

    // Then the first cell is drawn as the current one, where typing will start the new row.
    const QImage picture = w.grid->viewport()->grab().toImage();
    // A point 20 pixels into the first column and halfway down the first data row, which keeps it
    // clear of the cell's borders. It is in logical pixels, so it is multiplied by the picture's
    // device pixel ratio before a pixel is read: at ratio 2, x 40 is read at 80.
    const QPoint firstCell(ui::TDBGrid::IndicatorWidth + 20,
                           w.grid->titleRowHeight() + w.grid->rowHeight() / 2);
    QCOMPARE(picture.pixelColor(firstCell * picture.devicePixelRatio()),
             w.grid->palette().color(QPalette::Highlight));
}

// Keys are pressed from left to right, starting on A/Name. An empty name in the expected string,
// as in "/Name/insert", means the current row is a new one with nothing typed yet. The row count
// is 8 throughout, because none of these key sequences types a value and so no new row may reach
// the file.
void tst_GridNavigation::shouldMoveWithKeys_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("rowsInFile");

    QTest::newRow("Down") << u"Down Down"_s << u"C/Name/browse"_s << 8;
    QTest::newRow("Up at the top stays") << u"Up"_s << u"A/Name/browse"_s << 8;
    // Five rows are shown, so a page takes the cursor from A, index 0, to index 5, which is F.
    // Ctrl+Down in the next row stops one short of that, on E, the fifth row shown.
    QTest::newRow("page down") << u"PgDown"_s << u"F/Name/browse"_s << 8;
    QTest::newRow("Ctrl+Down to the last shown row") << u"Ctrl+Down"_s << u"E/Name/browse"_s << 8;
    QTest::newRow("Ctrl+End to the last row") << u"Ctrl+End"_s << u"H/Name/browse"_s << 8;
    QTest::newRow("Ctrl+Home back") << u"Ctrl+End Ctrl+Home"_s << u"A/Name/browse"_s << 8;
    QTest::newRow("Right and End") << u"Right End"_s << u"A/Population/browse"_s << 8;
    QTest::newRow("Ctrl+Left to the first column") << u"End Ctrl+Left"_s << u"A/Name/browse"_s << 8;
    QTest::newRow("Tab wraps to the next row") << u"End Tab"_s << u"B/Name/browse"_s << 8;
    // Ctrl+Down goes to E at the bottom of the window and End to its last column, so Tab has to
    // scroll the grid as well as change rows to reach F.
    QTest::newRow("Tab wraps below the last shown row")
        << u"Ctrl+Down End Tab"_s << u"F/Name/browse"_s << 8;
    QTest::newRow("Shift+Tab wraps back") << u"Down Shift+Tab"_s << u"A/Population/browse"_s << 8;
    QTest::newRow("Down on the last row appends") << u"Ctrl+End Down"_s << u"/Name/insert"_s << 8;
    QTest::newRow("Up drops an untouched appended row")
        << u"Ctrl+End Down Up"_s << u"H/Name/browse"_s << 8;
    QTest::newRow("Down on an untouched appended row does nothing")
        << u"Ctrl+End Down Down"_s << u"/Name/insert"_s << 8;
    // Down goes to B, and Ins opens the new row in front of it. In the row after this one, another
    // Down discards the new row and lands on B, the record that followed it, and not on C.
    QTest::newRow("Insert before the current row") << u"Down Ins"_s << u"/Name/insert"_s << 8;
    QTest::newRow("Down drops an untouched inserted row")
        << u"Down Ins Down"_s << u"B/Name/browse"_s << 8;
    QTest::newRow("Tab past the last cell appends")
        << u"Ctrl+End End Tab"_s << u"/Name/insert"_s << 8;
}

// Compares both the position in the grid and the number of rows in the table's file, so that an
// appended or inserted row that was wrongly saved shows up even when the cursor ends in the right
// place.
void tst_GridNavigation::shouldMoveWithKeys()
{
    QFETCH(QString, keys);
    QFETCH(QString, where);
    QFETCH(int, rowsInFile);
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"ABCDEFGH"_s));
    // The number of data rows the window shows. The expected results for PgDown and Ctrl+Down
    // depend on it.
    GridWindow w(5);
    w.open();
    w.keys(keys);
    QCOMPARE(w.where(), where);
    QCOMPARE(fixture.countryRows(file).size(), rowsInFile);
}

void tst_GridNavigation::shouldPassFocusOnWithCtrlTab_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("where");

    QTest::newRow("Ctrl+Tab to the next control")
        << u"Ctrl+Tab"_s << u"after"_s << u"A/Name/browse"_s;
    QTest::newRow("Ctrl+Shift+Tab to the previous control")
        << u"Down Ctrl+Shift+Tab"_s << u"before"_s << u"B/Name/browse"_s;
    // The typed X leaves the record in the edit state after the focus has gone, with the editor
    // closed and the change not yet posted. In the next row nothing was typed, so the state is
    // back to browse.
    QTest::newRow("Ctrl+Tab from the editor, keeping what was typed")
        << u"Right F2 End X Ctrl+Tab"_s << u"after"_s << u"A/Capital/edit"_s;
    QTest::newRow("Ctrl+Shift+Tab from the editor")
        << u"Right F2 Ctrl+Shift+Tab"_s << u"before"_s << u"A/Capital/browse"_s;
    QTest::newRow("Ctrl+Tab drops an untouched new row")
        << u"Down Ins Ctrl+Tab"_s << u"after"_s << u"B/Name/browse"_s;
    QTest::newRow("Ctrl+F2 opens no editor") << u"Ctrl+F2"_s << u"grid"_s << u"A/Name/browse"_s;
}

// Places the grid between two buttons and checks which widget has the focus after the keys, by
// object name.
void tst_GridNavigation::shouldPassFocusOnWithCtrlTab()
{
    QFETCH(QString, keys);
    QFETCH(QString, focused);
    QFETCH(QString, where);
    Fixture fixture;
    fixture.useCountries(letterRows(u"ABC"_s));
    GridWindow w;
    auto *before = new QPushButton(u"Before"_s, &w.window);
    auto *after = new QPushButton(u"After"_s, &w.window);
    before->setObjectName(u"before"_s);
    after->setObjectName(u"after"_s);
    w.grid->setObjectName(u"grid"_s);
    // The editor gets a name of its own so that a focus that ends up in it is told apart from one
    // on the grid. That is what makes the Ctrl+F2 row meaningful: an editor that opened and took
    // the focus would give "editor" instead of "grid".
    w.grid->editor()->setObjectName(u"editor"_s);
    after->move(0, 400);
    before->move(100, 400);
    // Set explicitly as before, grid, after, so the result does not rest on the order in which the
    // widgets were created.
    QWidget::setTabOrder(before, w.grid);
    QWidget::setTabOrder(w.grid, after);
    w.open();

    w.keys(keys);
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
    QCOMPARE(w.where(), where);
    if (focused != u"grid"_s)
        QVERIFY(!w.grid->isEditorOpen());
}

// The first click on a cell makes it current and a second click on the same cell opens the editor
// with its text. Row and column indexes count from 0, and row -1 stands for the titles, so (2, 1)
// is the Capital of C.
void tst_GridNavigation::shouldSelectAndEditWithMouse()
{
    Fixture fixture;
    fixture.useCountries(letterRows(u"ABC"_s));
    GridWindow w;
    w.open();
    const QPoint capitalOfC = w.grid->cellRect(2, 1).center();
    QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, capitalOfC);
    QCOMPARE(w.where(), u"C/Capital/browse"_s);
    QVERIFY(!w.grid->isEditorOpen());
    QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, capitalOfC);
    QVERIFY(w.grid->isEditorOpen());
    QCOMPARE(w.grid->editor()->text(), u"Town C"_s);

    // Dragging a title moves its column for this run.
    const QPoint nameTitle = w.grid->cellRect(-1, 0).center();
    const QPoint areaTitle = w.grid->cellRect(-1, 2).center();
    QTest::mousePress(w.grid->viewport(), Qt::LeftButton, {}, nameTitle);
    QTest::mouseRelease(w.grid->viewport(), Qt::LeftButton, {}, areaTitle);
    QCOMPARE(w.grid->cellText(-1, 2), u"Name"_s);
}

// A column dragged to the right lands after the one it is dropped on, and one dragged to the left
// lands before it. Dragging 3 onto 1 therefore shows the right border of column 0, and dragging 2
// onto 0 needs -1, the left edge of the first column.
void tst_GridNavigation::shouldShowWhereDraggedColumnWouldLand_data()
{
    QTest::addColumn<int>("dragged");
    QTest::addColumn<int>("over");
    QTest::addColumn<int>("border"); // the column whose right border shows; -2 for none
    QTest::addColumn<QString>("titles");

    QTest::newRow("onto a later column: after it")
        << 0 << 2 << 2 << u"Capital Area Name Population"_s;
    QTest::newRow("onto an earlier column: before it")
        << 3 << 1 << 0 << u"Name Population Capital Area"_s;
    QTest::newRow("onto the first column: before it")
        << 2 << 0 << -1 << u"Area Name Capital Population"_s;
    QTest::newRow("onto itself: nowhere") << 1 << 1 << -2 << u"Name Capital Area Population"_s;
}

void tst_GridNavigation::shouldShowWhereDraggedColumnWouldLand()
{
    QFETCH(int, dragged);
    QFETCH(int, over);
    QFETCH(int, border);
    QFETCH(QString, titles);
    Fixture fixture;
    fixture.useCountries(letterRows(u"AB"_s));
    GridWindow w;
    w.open();
    const QColor highlight = w.grid->palette().color(QPalette::Highlight);
    // The rows across which a bar of the highlight colour shows.
    const auto barsAt = [&] {
        // A fresh grab on each call, so the same lambda serves during the drag and after the drop.
        const QImage picture = w.grid->viewport()->grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        QList<int> found;
        for (int x = 0; x < w.grid->viewport()->width(); ++x) {
            const auto at = [&](int y) {
                return picture.pixelColor(QPointF(x, y).toPoint() * ratio);
            };
            // Looks at two heights, the middle of the titles and the middle of the second data
            // row. A column of pixels counts when both are highlighted, so the highlight of the
            // current cell in the first row is not taken for a bar.
            if (at(w.grid->titleRowHeight() / 2) == highlight &&
                at(w.grid->titleRowHeight() + w.grid->rowHeight() * 3 / 2) == highlight)
                found.append(x);
        }
        return found;
    };

    // While a title is dragged over another, a bar shows on the border where it would land.
    QTest::mousePress(w.grid->viewport(), Qt::LeftButton, {},
                      w.grid->cellRect(-1, dragged).center());
    QTest::mouseMove(w.grid->viewport(), w.grid->cellRect(-1, over).center());
    const int line = border == -2   ? -1
                     : border == -1 ? w.grid->cellRect(-1, 0).left() - 1
                                    : w.grid->cellRect(-1, border).right() + 1;
    const QList<int> expected = line < 0 ? QList<int>() : QList<int>{line - 1, line, line + 1};
    QCOMPARE(barsAt(), expected);

    // Dropped there, the column moves and the bar goes.
    QTest::mouseRelease(w.grid->viewport(), Qt::LeftButton, {},
                        w.grid->cellRect(-1, over).center());
    QStringList shown;
    for (int column = 0; column < 4; ++column)
        shown.append(w.grid->cellText(-1, column));
    QCOMPARE(shown.join(u' '), titles);
    QCOMPARE(barsAt(), QList<int>());
}

// Checks that the picture keeps up with a loop over the dataset that never returns to the event
// loop: a repaint left in the queue would be recorded as "(nothing)".
void tst_GridNavigation::shouldPaintEveryStepOfWalk()
{
    // Given more rows than fit, and a record of what each paint of the data area showed.
    Fixture fixture;
    fixture.useCountries(letterRows(u"ABCDEF"_s));
    GridWindow w(3);
    w.open();
    QStringList painted;
    struct PaintSpy : QObject
    {
        std::function<void()> onPaint;
        // Runs before the viewport handles the event. Returning false lets the event go on, so the
        // grid still paints as usual.
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                onPaint();
            return false;
        }
    } spy;
    // Notes the rows the grid holds at the time of the paint, with ">" before the current one. The
    // lambda refers to the list and the window, both declared before the spy and so destroyed
    // after it.
    spy.onPaint = [&] {
        QStringList rows;
        for (int row = 0; row < w.grid->shownRowCount(); ++row) {
            const QString name = w.grid->cellText(row, 0);
            rows.append(row == w.grid->currentRow() ? u">"_s + name : name);
        }
        painted.append(rows.join(u' '));
    };
    w.grid->viewport()->installEventFilter(&spy);

    // When the dataset walks forward, each move is painted before next() returns.
    w.country.table->first();
    // Lets paints still pending from opening and from first() happen now, so that they are not
    // counted for the first move.
    QApplication::processEvents();
    QStringList afterEachMove;
    // Six rows give six calls: five go from A to F, and the sixth runs into the end, which sets
    // isEof and leaves F current. That is why the last picture is expected twice. From D on, the
    // rows scroll, as just three fit.
    while (!w.country.table->isEof()) {
        painted.clear();
        w.country.table->next();
        afterEachMove.append(painted.isEmpty() ? u"(nothing)"_s : painted.last());
    }
    QCOMPARE(afterEachMove, (QStringList{u"A >B C"_s, u"A B >C"_s, u"B C >D"_s, u"C D >E"_s,
                                         u"D E >F"_s, u"D E >F"_s}));
    QCOMPARE(w.grid->verticalScrollBar()->value(), 6);
}

// With row numbers at hand, the bar's value is the number of the current row, counted from 1, so
// ten rows give the range 1 to 10.
void tst_GridNavigation::shouldShowRowNumberOnProportionalScrollBar()
{
    Fixture fixture;
    fixture.useCountries(letterRows(u"ABCDEFGHIJ"_s));
    GridWindow w(4);
    w.open();
    QScrollBar *bar = w.grid->verticalScrollBar();
    QCOMPARE(bar->minimum(), 1);
    QCOMPARE(bar->maximum(), 10);
    QCOMPARE(bar->pageStep(), w.grid->visibleRowCount());
    QCOMPARE(bar->value(), 1);

    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // A page from row 1 lands on row 1 plus the page size: with four rows visible that is row 5,
    // "E". The letter is worked out from the grid's own count, not written down.
    QCOMPARE(w.country.name->displayText(), QString(QChar(u'A' + w.grid->visibleRowCount())));
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(w.country.name->displayText(), u"J"_s);
    QCOMPARE(bar->value(), 10);

    // Releasing the dragged thumb moves to the row of its number.
    bar->setSliderDown(true);
    bar->setSliderPosition(4);
    QCOMPARE(w.country.name->displayText(), u"J"_s); // nothing while dragging
    bar->setSliderDown(false);
    QCOMPARE(w.country.name->displayText(), u"D"_s);
}

// Without row numbers the bar has the positions 0 to 4: 0 at the first row, 4 at the last and 2
// for a row in between, whichever it is. Stepping the bar still moves by real rows, here from H
// back to G.
void tst_GridNavigation::shouldUseFivePositionsWithoutRowNumbers()
{
    COUNTRYSUM_SQLITE_ONLY();
    // A file too large to number its rows cheaply.
    Fixture fixture;
    // The 17 MiB blob sits in a table of its own, so the file grows while country keeps its eight
    // short rows. The statements run in list order, so the schema must come before the inserts.
    QStringList statements{countrySchema(), u"CREATE TABLE filler (b BLOB)"_s,
                           u"INSERT INTO filler VALUES (zeroblob(17 * 1024 * 1024))"_s};
    for (const QString &row : letterRows(u"ABCDEFGH"_s))
        statements.append(u"INSERT INTO country VALUES (%1)"_s.arg(row));
    fixture.aliasTo(fixture.createDatabase(u"big.sqlite"_s, statements));
    GridWindow w(3);
    w.open();
    QScrollBar *bar = w.grid->verticalScrollBar();
    QCOMPARE(bar->maximum(), 4);
    QCOMPARE(bar->value(), 0);
    w.keys(u"Down"_s);
    QCOMPARE(bar->value(), 2);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(bar->value(), 4);
    QCOMPARE(w.country.name->displayText(), u"H"_s);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(w.country.name->displayText(), u"G"_s);
}

// The class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// after it.
QTEST_MAIN(tst_GridNavigation)
#include "tst_gridnavigation.moc"
