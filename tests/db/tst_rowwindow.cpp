// The rows a dataset holds, arranged on named rows with no table behind them.

#include "db/rowwindow.h"

#include <QTest>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

using Window = db::RowWindow<QString>;
// A move on the window; returns what the move reports ("true", "false"), or nothing.
using Move = std::function<QString(Window &)>;

// A window of that capacity holding the rows written as "A [B] C": the row in brackets is
// current.
Window windowOf(int capacity, const QString &shown)
{
    QStringList rows;
    // Without brackets in the text the first row is current.
    int current = 0;
    for (QString row : shown.split(u' ', Qt::SkipEmptyParts)) {
        // Marks a position without a row: in "A []" it is 1, past the only row. Since assign()
        // moves such a position back to the last row, that form can be expected after a move but
        // not used as a start, unless the window is empty.
        if (row == u"[]"_s) {
            current = int(rows.size());
            continue;
        }
        // The position is the number of rows before this one: "A [B] C" gives the rows A, B and C
        // with current 1.
        if (row.startsWith(u'[')) {
            current = int(rows.size());
            row = row.mid(1, row.size() - 2);
        }
        rows.append(row);
    }
    Window window;
    // Set before the rows, because assign() trims to the capacity in force at that moment.
    window.setCapacity(capacity);
    window.assign(rows, current);
    return window;
}

// The rows held, written as windowOf() reads them; a current position past the last row is
// "[]" after them.
QString shownRows(const Window &window)
{
    QStringList shown;
    for (int i = 0; i < window.size(); ++i)
        shown.append(i == window.currentIndex() ? u"["_s + window.at(i) + u"]"_s : window.at(i));
    // An empty window gets here too, so it is written "[]", provided its current index is not
    // negative.
    if (window.currentIndex() >= window.size())
        shown.append(u"[]"_s);
    return shown.join(u' ');
}

// As text, a yes or no can share one result column with "scrolled", "grew" and moves that report
// nothing.
QString reported(bool result)
{
    return result ? u"true"_s : u"false"_s;
}

// At the last row held this reports false and changes nothing; it takes advanceTo() with a row to
// go further.
const Move next = [](Window &w) { return reported(w.toNext()); };
const Move prior = [](Window &w) { return reported(w.toPrior()); };
Move advanceTo(const QString &row)
{
    // True means the window was full and lost a row at the other end; false means it had room. The
    // row is captured by value, as the move runs long after the function that made it has
    // returned.
    return [row](Window &w) { return w.advanceTo(row) ? u"scrolled"_s : u"grew"_s; };
}
Move retreatTo(const QString &row)
{
    return [row](Window &w) { return w.retreatTo(row) ? u"scrolled"_s : u"grew"_s; };
}
// A move with nothing to report returns a null string, which the data rows expect as QString().
Move capacity(int count)
{
    return [count](Window &w) {
        w.setCapacity(count);
        return QString();
    };
}
Move insert(const QString &row)
{
    return [row](Window &w) {
        w.insertAtCurrent(row);
        return QString();
    };
}
Move assign(const QStringList &rows, int current)
{
    return [rows, current](Window &w) {
        w.assign(rows, current);
        return QString();
    };
}
// The moves in turn; reports what the last one does.
Move then(const QList<Move> &moves)
{
    return [moves](Window &w) {
        QString result;
        for (const Move &move : moves)
            result = move(w);
        // Reports of the earlier moves are dropped; those moves are checked only through the rows
        // left at the end.
        return result;
    };
}
const Move removeCurrent = [](Window &w) {
    w.removeCurrent();
    return QString();
};
const Move keepWithin = [](Window &w) {
    w.keepCurrentWithin();
    return QString();
};
Move append(const QString &row)
{
    return [row](Window &w) {
        w.append(row);
        return QString();
    };
}
Move prepend(const QStringList &rows)
{
    return [rows](Window &w) {
        w.prepend(rows);
        return QString();
    };
}

} // namespace

// Lets a Move be a column of test data. It stands outside the unnamed namespace because the macro
// specialises a template of Qt's.
Q_DECLARE_METATYPE(Move)

class tst_RowWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldMoveCurrentRowAndShiftAtTheEdges_data();
    void shouldMoveCurrentRowAndShiftAtTheEdges() { check(); }
    void shouldTrimToCapacityKeepingCurrentRow_data();
    void shouldTrimToCapacityKeepingCurrentRow() { check(); }
    void shouldRefillAroundRemovedRow_data();
    void shouldRefillAroundRemovedRow() { check(); }

private:
    static void addColumns();
    static void check();
};

// Names and types must match the QFETCH lines in check().
void tst_RowWindow::addColumns()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QString>("before");
    QTest::addColumn<Move>("move");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("result");
}

// The body of all three tests. The window is first written back and compared with its own
// notation, so a mistake in a data row shows before the move is blamed.
void tst_RowWindow::check()
{
    QFETCH(int, capacity);
    QFETCH(QString, before);
    QFETCH(Move, move);
    QFETCH(QString, after);
    QFETCH(QString, result);

    Window window = windowOf(capacity, before);
    QCOMPARE(shownRows(window), before);
    QCOMPARE(move(window), result);
    QCOMPARE(shownRows(window), after);
    // Asks the window for its capacity instead of using the column, since the move itself may have
    // changed it. Both checks hold after any move.
    QVERIFY(window.size() <= window.capacity());
    QCOMPARE(window.isFull(), window.size() == window.capacity());
}

void tst_RowWindow::shouldMoveCurrentRowAndShiftAtTheEdges_data()
{
    addColumns();
    QTest::newRow("next within") << 3 << u"A [B] C"_s << next << u"A B [C]"_s << u"true"_s;
    QTest::newRow("next at the last row held")
        << 3 << u"A B [C]"_s << next << u"A B [C]"_s << u"false"_s;
    QTest::newRow("prior within") << 3 << u"A [B] C"_s << prior << u"[A] B C"_s << u"true"_s;
    QTest::newRow("prior at the first row held")
        << 3 << u"[A] B"_s << prior << u"[A] B"_s << u"false"_s;
    QTest::newRow("next on an empty window") << 3 << u"[]"_s << next << u"[]"_s << u"false"_s;
    QTest::newRow("advance into room")
        << 3 << u"A [B]"_s << advanceTo(u"C"_s) << u"A B [C]"_s << u"grew"_s;
    QTest::newRow("advance on a full window drops the first row")
        << 3 << u"A B [C]"_s << advanceTo(u"D"_s) << u"B C [D]"_s << u"scrolled"_s;
    QTest::newRow("advance onto an empty window")
        << 3 << u"[]"_s << advanceTo(u"A"_s) << u"[A]"_s << u"grew"_s;
    QTest::newRow("retreat into room")
        << 3 << u"[B] C"_s << retreatTo(u"A"_s) << u"[A] B C"_s << u"grew"_s;
    QTest::newRow("retreat on a full window drops the last row")
        << 3 << u"[B] C D"_s << retreatTo(u"A"_s) << u"[A] B C"_s << u"scrolled"_s;
    // With room for two: "[A]", "A [B]", "B [C]", "C [D]". The first prior gives "[C] D", and the
    // second finds no row before C and reports false.
    QTest::newRow("a long walk keeps the last rows")
        << 2 << u"[A]"_s
        << then({advanceTo(u"B"_s), advanceTo(u"C"_s), advanceTo(u"D"_s), prior, prior})
        << u"[C] D"_s << u"false"_s;
}

void tst_RowWindow::shouldTrimToCapacityKeepingCurrentRow_data()
{
    addColumns();
    // Rows go from the end as long as the current row survives that; here C and D go.
    QTest::newRow("smaller capacity drops rows from the end")
        << 4 << u"A [B] C D"_s << capacity(2) << u"A [B]"_s << QString();
    // D is at index 3 and would be lost by trimming the end, so A and B go from the start instead.
    QTest::newRow("smaller capacity drops rows from the start for the current row")
        << 4 << u"A B C [D]"_s << capacity(2) << u"C [D]"_s << QString();
    QTest::newRow("capacity of one keeps only the current row")
        << 3 << u"A [B] C"_s << capacity(1) << u"[B]"_s << QString();
    // The floor of one means there is always room for the current row.
    QTest::newRow("capacity below one is one")
        << 2 << u"[A] B"_s << capacity(0) << u"[A]"_s << QString();
    QTest::newRow("larger capacity keeps the rows")
        << 2 << u"A [B]"_s << capacity(5) << u"A [B]"_s << QString();
    QTest::newRow("insert into an empty window")
        << 3 << u"[]"_s << insert(u"N"_s) << u"[N]"_s << QString();
    QTest::newRow("insert before the current row")
        << 4 << u"A [B] C"_s << insert(u"N"_s) << u"A [N] B C"_s << QString();
    QTest::newRow("insert into a full window drops the last row")
        << 3 << u"A [B] C"_s << insert(u"N"_s) << u"A [N] B"_s << QString();
    // The new row takes C's place as current, and C, pushed one further, no longer fits.
    QTest::newRow("insert at the last row of a full window drops that row")
        << 3 << u"A B [C]"_s << insert(u"N"_s) << u"A B [N]"_s << QString();
    QTest::newRow("insert into a window of one")
        << 1 << u"[A]"_s << insert(u"N"_s) << u"[N]"_s << QString();
    // Position 1 lies within the first three rows, so D and E are cut.
    QTest::newRow("assign trims from the end")
        << 3 << u"[]"_s << assign({u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s}, 1) << u"A [B] C"_s
        << QString();
    // Position 9 is brought back to the last row, E at index 4, and the rows before C then go to
    // make E fit.
    QTest::newRow("assign past the end makes the last row current")
        << 3 << u"[]"_s << assign({u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s}, 9) << u"C D [E]"_s
        << QString();
    QTest::newRow("assign nothing") << 3 << u"A [B]"_s << assign({}, -1) << u"[]"_s << QString();
}

void tst_RowWindow::shouldRefillAroundRemovedRow_data()
{
    addColumns();
    QTest::newRow("remove makes the following row current")
        << 3 << u"A [B] C"_s << removeCurrent << u"A [C]"_s << QString();
    // The position stays at 1 while only one row is left. It is a passing state, to be ended by
    // append() or keepCurrentWithin().
    QTest::newRow("remove the last row held leaves the position past the end")
        << 3 << u"A [B]"_s << removeCurrent << u"A []"_s << QString();
    // C lands on index 1, where the position was waiting, and so becomes current; D after it
    // changes nothing.
    QTest::newRow("a row appended then becomes current")
        << 3 << u"A [B]"_s << then({removeCurrent, append(u"C"_s), append(u"D"_s)}) << u"A [C] D"_s
        << QString();
    QTest::newRow("with none appended the last row becomes current again")
        << 3 << u"A [B]"_s << then({removeCurrent, keepWithin}) << u"[A]"_s << QString();
    // With no rows left there is nothing to step back to, and keepCurrentWithin() leaves the
    // window empty.
    QTest::newRow("remove the only row")
        << 3 << u"[A]"_s << then({removeCurrent, keepWithin}) << u"[]"_s << QString();
    // The position moves from 0 to 2 along with C, so the same row stays current.
    QTest::newRow("prepend keeps the current row")
        << 4 << u"[C] D"_s << prepend({u"A"_s, u"B"_s}) << u"A B [C] D"_s << QString();
    QTest::newRow("append keeps the current row")
        << 3 << u"[A]"_s << append(u"B"_s) << u"[A] B"_s << QString();
    // Inserting N gives "A B [N]" and drops C, removing N gives "A B []", and appending C fills
    // the waiting position. keepCurrentWithin() then has nothing to correct.
    QTest::newRow("a new row dropped brings back the row it pushed out")
        << 3 << u"A B [C]"_s << then({insert(u"N"_s), removeCurrent, append(u"C"_s), keepWithin})
        << u"A B [C]"_s << QString();
}

// The window is plain data, so no application object is needed.
QTEST_APPLESS_MAIN(tst_RowWindow)
#include "tst_rowwindow.moc"
