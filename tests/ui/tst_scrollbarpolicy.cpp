// What a data grid's vertical scroll bar shows and does, worked out from figures alone: no
// dataset and no widget.

#include "ui/grid/scrollbarpolicy.h"

#include <QAbstractSlider>
#include <QTest>

using ui::GridMove;
using ui::ScrollPlace;
using ui::ScrollBarPolicy::moveForAction;
using ui::ScrollBarPolicy::range;
using ui::ScrollBarPolicy::targetForRelease;

// Lets a ScrollPlace be a column of test data, which stores its values by metatype.
Q_DECLARE_METATYPE(ui::ScrollPlace)

namespace {

// Stands for an empty optional in the int columns, so it must differ from the number of every
// GridMove.
constexpr int NoMove = -1;
constexpr int PageRows = 20;

// A dataset that knows its row numbers. The start and end flags keep their defaults, so the
// expected results rest on count and number alone.
ScrollPlace numbered(qint64 rowCount, qint64 rowNumber)
{
    return {.open = true,
            .numbered = true,
            .rowCount = rowCount,
            .rowNumber = rowNumber,
            .pageRows = PageRows};
}

// A dataset that knows only whether it is at its start or end; numbered, count and row number keep
// their defaults.
ScrollPlace unnumbered(bool atStart, bool atEnd)
{
    return {.open = true, .atStart = atStart, .atEnd = atEnd, .pageRows = PageRows};
}

// The bar's settings as one list: minimum, maximum, page step, value.
QList<int> settingsOf(const ui::ScrollBarRange &bar)
{
    return {bar.minimum, bar.maximum, bar.pageStep, bar.value};
}

// Turns an optional move into a plain number, so that the tables can hold "no move" beside the
// real ones and QCOMPARE can print both.
int codeOf(std::optional<GridMove> move)
{
    return move ? int(*move) : NoMove;
}

} // namespace

// Follows the bar both ways: from the dataset's place to the bar's settings, and from a click or a
// released thumb back to a move of the dataset.
class tst_ScrollBarPolicy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldShowWhereTheDatasetIs_data();
    void shouldShowWhereTheDatasetIs();
    void shouldMoveAsTheBarIsClicked_data();
    void shouldMoveAsTheBarIsClicked();
    void shouldSendAReleasedThumbWhereItStands_data();
    void shouldSendAReleasedThumbWhereItStands();
};

void tst_ScrollBarPolicy::shouldShowWhereTheDatasetIs_data()
{
    QTest::addColumn<ScrollPlace>("place");
    QTest::addColumn<QList<int>>("settings");

    QTest::newRow("closed dataset: an empty bar")
        << ScrollPlace{.pageRows = 7} << QList<int>{0, 0, 7, 0};
    QTest::newRow("numbered rows: one position per row, a page of the rows that fit")
        << numbered(200, 37) << QList<int>{1, 200, PageRows, 37};
    // The maximum is raised to 1 so that it does not fall below the minimum, while the value stays
    // at the row number, 0.
    QTest::newRow("numbered but empty: still one position")
        << numbered(0, 0) << QList<int>{1, 1, PageRows, 0};
    QTest::newRow("unnumbered at the start") << unnumbered(true, false) << QList<int>{0, 4, 1, 0};
    QTest::newRow("unnumbered in between") << unnumbered(false, false) << QList<int>{0, 4, 1, 2};
    QTest::newRow("unnumbered at the end") << unnumbered(false, true) << QList<int>{0, 4, 1, 4};
    // Both flags are set here, and the start wins over the end.
    QTest::newRow("unnumbered and empty: at the start")
        << unnumbered(true, true) << QList<int>{0, 4, 1, 0};
}

void tst_ScrollBarPolicy::shouldShowWhereTheDatasetIs()
{
    QFETCH(ScrollPlace, place);
    QFETCH(QList<int>, settings);
    QCOMPARE(settingsOf(range(place)), settings);
}

void tst_ScrollBarPolicy::shouldMoveAsTheBarIsClicked_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("move");

    // NextRow is a move of its own because the Down key appends a row when it is pressed on the
    // last one.
    QTest::newRow("down arrow: the next row, never a new one")
        << int(QAbstractSlider::SliderSingleStepAdd) << int(GridMove::NextRow);
    QTest::newRow("up arrow: as the Up key")
        << int(QAbstractSlider::SliderSingleStepSub) << int(GridMove::Up);
    QTest::newRow("below the thumb: a page down")
        << int(QAbstractSlider::SliderPageStepAdd) << int(GridMove::PageDown);
    QTest::newRow("above the thumb: a page up")
        << int(QAbstractSlider::SliderPageStepSub) << int(GridMove::PageUp);
    QTest::newRow("to the top: the first row")
        << int(QAbstractSlider::SliderToMinimum) << int(GridMove::First);
    QTest::newRow("to the bottom: the last row")
        << int(QAbstractSlider::SliderToMaximum) << int(GridMove::Last);
    // An empty result here leaves the move to targetForRelease, once the thumb is let go.
    QTest::newRow("dragging the thumb: nothing yet") << int(QAbstractSlider::SliderMove) << NoMove;
}

void tst_ScrollBarPolicy::shouldMoveAsTheBarIsClicked()
{
    QFETCH(int, action);
    QFETCH(int, move);
    QCOMPARE(codeOf(moveForAction(action)), move);
}

// A target names either a move or a row. Position 57 of 200 gives no move and row 57, while the
// ends give First or Last with the row number left at 0. The column "moves" is false where no
// target is expected at all, and the two columns after it are then not compared.
void tst_ScrollBarPolicy::shouldSendAReleasedThumbWhereItStands_data()
{
    QTest::addColumn<ScrollPlace>("place");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<int>("move");
    QTest::addColumn<qint64>("rowNumber");

    QTest::newRow("numbered, on a row: that row")
        << numbered(200, 1) << 57 << true << NoMove << qint64(57);
    QTest::newRow("numbered, at the last position: the last row")
        << numbered(200, 1) << 200 << true << int(GridMove::Last) << qint64(0);
    // A position beyond the count is not taken as a row number: 250 of 200 still means the last
    // row.
    QTest::newRow("numbered, past the rows counted: the last row")
        << numbered(200, 1) << 250 << true << int(GridMove::Last) << qint64(0);
    QTest::newRow("numbered, at the first position: the first row")
        << numbered(200, 90) << 1 << true << int(GridMove::First) << qint64(0);
    QTest::newRow("unnumbered, at the start: the first row")
        << unnumbered(false, false) << 0 << true << int(GridMove::First) << qint64(0);
    QTest::newRow("unnumbered, before the middle: a page up")
        << unnumbered(false, false) << 1 << true << int(GridMove::PageUp) << qint64(0);
    // The middle stands for any row in between, so it names no destination, even when the dataset
    // is at its start.
    QTest::newRow("unnumbered, in the middle: stays")
        << unnumbered(true, false) << 2 << false << NoMove << qint64(0);
    QTest::newRow("unnumbered, after the middle: a page down")
        << unnumbered(false, false) << 3 << true << int(GridMove::PageDown) << qint64(0);
    QTest::newRow("unnumbered, at the end: the last row")
        << unnumbered(false, false) << 4 << true << int(GridMove::Last) << qint64(0);
    // Position 0 would mean the first row in an open dataset without numbers; a closed one has
    // nowhere to go.
    QTest::newRow("closed dataset: stays") << ScrollPlace{} << 0 << false << NoMove << qint64(0);
}

void tst_ScrollBarPolicy::shouldSendAReleasedThumbWhereItStands()
{
    QFETCH(ScrollPlace, place);
    QFETCH(int, position);
    QFETCH(bool, moves);
    QFETCH(int, move);
    QFETCH(qint64, rowNumber);

    const std::optional<ui::ScrollTarget> target = targetForRelease(place, position);
    QCOMPARE(target.has_value(), moves);
    // The comparison above has already confirmed that no target was expected, and reading an empty
    // optional below would be undefined.
    if (!target)
        return;
    QCOMPARE(codeOf(target->move), move);
    QCOMPARE(target->rowNumber, rowNumber);
}

QTEST_APPLESS_MAIN(tst_ScrollBarPolicy)
#include "tst_scrollbarpolicy.moc"
