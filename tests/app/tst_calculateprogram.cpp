// The real program under a virtual X server: Calculate clicked with the mouse, its results read
// as a screen reader reads them.

#include "programsession.h"

#include "engine/countrytable.h"

#include <QDeadlineTimer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace testing;

namespace {

// About 8 billion people, so the totals pass 2^32; the last row's values end in .5, which the
// walk rounds to the even neighbour before adding.
const QStringList WorldTable = {
    engine::countryTableStatement(),
    u"INSERT INTO country VALUES ('China', 'Beijing', 9596961, 1411750000)"_s,
    u"INSERT INTO country VALUES ('India', 'New Delhi', 3287263, 1428627663)"_s,
    u"INSERT INTO country VALUES ('Rest of the world', NULL, 135000000.5, 5200000000.5)"_s};

// The centre of Calculate in the window at 120 ppi.
const QStringList CalculateCentre = {u"207"_s, u"561"_s};

// The texts of the results panel's labels as a screen reader finds them, in the form's order:
// the count, the two SQL totals, the two captions, the two walk totals, the two headings.
QStringList panelTexts(const QProcessEnvironment &env, QString *tree)
{
    QProcess reader;
    reader.setProcessEnvironment(env);
    reader.start(QStandardPaths::findExecutable(u"python3"_s, {u"/usr/bin"_s}),
                 {QStringLiteral(ACCESSIBLE_TREE_SCRIPT), u"countrysum"_s});
    if (!reader.waitForFinished(StartLimitMs) || reader.exitCode() != 0)
        return {};
    *tree = QString::fromUtf8(reader.readAllStandardOutput());
    QStringList labels;
    for (const QString &node : tree->split(u'\n', Qt::SkipEmptyParts)) {
        if (node.startsWith(u"label|"_s))
            labels.append(node.mid(6));
    }
    return labels.mid(0, 9);
}

// True once the panel's texts are those expected, read again until then.
bool panelShows(const QProcessEnvironment &env, const QStringList &expected, QString *tree)
{
    for (QDeadlineTimer deadline(StartLimitMs); !deadline.hasExpired(); QTest::qWait(100)) {
        if (panelTexts(env, tree) == expected)
            return true;
    }
    return false;
}

} // namespace

class tst_CalculateProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void shouldShowTheFiveResultsToAScreenReaderOnClick();
    void shouldShowFiguresOfOneStateWhileAnotherClientRenamesARow();
};

void tst_CalculateProgram::initTestCase()
{
    for (const QString &tool : {u"Xvfb"_s, u"xdotool"_s, u"dbus-daemon"_s})
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(),
                 qPrintable(tool + u" is needed (tools/test.sh installs it)"_s));
    QVERIFY2(!QStandardPaths::findExecutable(u"python3"_s, {u"/usr/bin"_s}).isEmpty() &&
                 QFile::exists(QString::fromLatin1(AccessibilityBus::Launcher)),
             "python3-pyatspi and at-spi2-core are needed (tools/test.sh installs them)");
}

void tst_CalculateProgram::shouldShowTheFiveResultsToAScreenReaderOnClick()
{
    // Given the program started on a country table, read by a screen reader
    XServer server;
    QVERIFY2(!server.display().isEmpty(), "Xvfb did not start");
    Home home;
    home.createDatabase(WorldTable);
    const AccessibilityBus bus(home.environment(server.display()));
    QVERIFY2(bus.isRunning(), "the accessibility bus did not start");
    QProcess program;
    program.setProcessEnvironment(bus.environment());
    program.start(QStringLiteral(COUNTRYSUM_EXECUTABLE), {});
    const QStringList windows = waitForWindows(server.display(), u"^Sum of field at DBGrid$"_s);
    QCOMPARE(windows.size(), 1);
    QString tree;
    QCOMPARE(panelTexts(bus.environment(), &tree),
             (QStringList{u"Amount of lines: 0"_s, u"Sum of area, Solution 1 (SQL)"_s,
                          u"Sum of population, Solution 1 (SQL)"_s, u"Solution 1 : SQL"_s,
                          u"Solution 2 : Buckle"_s, u"Sum of area, Solution 2 (Buckle): 0"_s,
                          u"Sum of population, Solution 2 (Buckle): 0"_s, u"Sum"_s,
                          u"Amount of lines"_s}));

    // When Calculate is clicked with the mouse
    QVERIFY(xdotool(server.display(), QStringList{u"mousemove"_s, u"--window"_s, windows.first()} +
                                          CalculateCentre + QStringList{u"click"_s, u"1"_s}));

    // Then the count, the engine's sums and the walk's totals are read beside each other
    const QStringList expected = {u"Amount of lines: 3"_s,
                                  u"Sum of area, Solution 1 (SQL): 147884224.5"_s,
                                  u"Sum of population, Solution 1 (SQL): 8040377663.5"_s,
                                  u"Solution 1 : SQL"_s,
                                  u"Solution 2 : Buckle"_s,
                                  u"Sum of area, Solution 2 (Buckle): 147884224"_s,
                                  u"Sum of population, Solution 2 (Buckle): 8040377663"_s,
                                  u"Sum"_s,
                                  u"Amount of lines"_s};
    QVERIFY2(panelShows(bus.environment(), expected, &tree),
             qPrintable(u"the screen reader found:\n"_s + tree));

    program.terminate();
    program.waitForFinished(StartLimitMs);
}

void tst_CalculateProgram::shouldShowFiguresOfOneStateWhileAnotherClientRenamesARow()
{
    // Given the program started on a table long enough that its walk takes a while, in a file
    // with a write-ahead log as the built-in database has
    XServer server;
    QVERIFY2(!server.display().isEmpty(), "Xvfb did not start");
    Home home;
    const QString file = home.createDatabase(
        {u"PRAGMA journal_mode = WAL"_s, WorldTable.first(), u"CREATE TABLE beat (x)"_s,
         u"INSERT INTO country WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
         " WHERE i < 10000) SELECT printf('Row %05d', i), 'C', i, i * 1000 FROM n"_s});
    const AccessibilityBus bus(home.environment(server.display()));
    QVERIFY2(bus.isRunning(), "the accessibility bus did not start");
    QProcess program;
    program.setProcessEnvironment(bus.environment());
    program.start(QStringLiteral(COUNTRYSUM_EXECUTABLE), {});
    const QStringList windows = waitForWindows(server.display(), u"^Sum of field at DBGrid$"_s);
    QCOMPARE(windows.size(), 1);
    QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"other"_s);
    other.setDatabaseName(file);
    QVERIFY(other.open());
    QSqlQuery query(other);
    // A reader holding an older state keeps the log from being copied back whole: that tells a
    // walk is on.
    const auto walking = [&] {
        return query.exec(u"PRAGMA wal_checkpoint(PASSIVE)"_s) && query.next() &&
               query.value(1).toInt() != query.value(2).toInt();
    };

    // When Calculate is clicked, and another client renames the first row past the walk's
    // place while the walk goes on
    QVERIFY(xdotool(server.display(), QStringList{u"mousemove"_s, u"--window"_s, windows.first()} +
                                          CalculateCentre + QStringList{u"click"_s, u"1"_s}));
    bool began = false;
    for (QDeadlineTimer deadline(StartLimitMs); !began && !deadline.hasExpired();
         QTest::qWait(20)) {
        QVERIFY(query.exec(u"INSERT INTO beat VALUES (1)"_s));
        began = walking();
    }
    QVERIFY2(began, "the walk did not begin");
    QVERIFY(query.exec(u"UPDATE country SET Name = 'Row 99999' WHERE Name = 'Row 00001'"_s));
    QVERIFY2(walking(), "the walk ended before the row was renamed");

    // Then the count, the engine's sums and the walk's totals are all of the state before it
    const QStringList expected = {u"Amount of lines: 10000"_s,
                                  u"Sum of area, Solution 1 (SQL): 50005000"_s,
                                  u"Sum of population, Solution 1 (SQL): 50005000000"_s,
                                  u"Solution 1 : SQL"_s,
                                  u"Solution 2 : Buckle"_s,
                                  u"Sum of area, Solution 2 (Buckle): 50005000"_s,
                                  u"Sum of population, Solution 2 (Buckle): 50005000000"_s,
                                  u"Sum"_s,
                                  u"Amount of lines"_s};
    QString tree;
    QVERIFY2(panelShows(bus.environment(), expected, &tree),
             qPrintable(u"the screen reader found:\n"_s + tree));

    query.finish();
    other.close();
    program.terminate();
    program.waitForFinished(StartLimitMs);
    other = {};
    QSqlDatabase::removeDatabase(u"other"_s);
}

QTEST_GUILESS_MAIN(tst_CalculateProgram)
#include "tst_calculateprogram.moc"
