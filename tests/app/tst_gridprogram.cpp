// The real program under a virtual X server: a value typed into a grid cell with real key
// events reaches the SQLite file, whether the row was left before the program ended or not,
// an edit refused because another user changed the row can be made again after Esc, and after
// an error box raised by a click on a button the keyboard is back in the grid, as a screen
// reader sees it, so that Esc drops the change and Quit then ends the program.

#include "programsession.h"

#include "engine/countrytable.h"

#include <QDeadlineTimer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace testing;

namespace {

const QStringList Countries = {
    engine::countryTableStatement(),
    u"INSERT INTO country VALUES ('Andorra', 'Andorra la Vella', 468, 77006)"_s,
    u"INSERT INTO country VALUES ('Malta', 'Valletta', 316, 493559)"_s};

// Points in the window at 120 ppi: the Area cell of the first row, and Quit's centre.
const QStringList AreaOfFirstRow = {u"340"_s, u"50"_s};
const QStringList CapitalOfFirstRow = {u"230"_s, u"50"_s};
const QStringList QuitCentre = {u"454"_s, u"560"_s};
const QStringList CalculateCentre = {u"207"_s, u"561"_s};

// Runs a statement on the file through a connection of its own; the first value it selects.
QString runOn(const QString &file, const QString &statement, const QString &name = {})
{
    QString value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
        db.setDatabaseName(file);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=10000"_s);
        db.open();
        QSqlQuery query(db);
        query.prepare(statement);
        if (!name.isEmpty())
            query.addBindValue(name);
        if (!query.exec())
            qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        else if (query.next())
            value = query.value(0).toString();
    }
    QSqlDatabase::removeDatabase(u"check"_s);
    return value;
}

QString areaOf(const QString &file, const QString &name)
{
    return runOn(file, u"SELECT Area FROM country WHERE Name = ?"_s, name);
}

// The program started on the small table under a virtual X server of its own, read by a screen
// reader when asked.
struct RunningProgram
{
    XServer server;
    Home home;
    QString file;
    QProcess program;
    QString window;
    std::optional<AccessibilityBus> bus;

    // Starts the program and waits for its window; false when either does not come.
    bool start(bool accessible = false)
    {
        if (server.display().isEmpty())
            return false;
        file = home.createDatabase(Countries);
        QProcessEnvironment env = home.environment(server.display());
        if (accessible) {
            bus.emplace(env);
            if (!bus->isRunning())
                return false;
            env = bus->environment();
        }
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(COUNTRYSUM_EXECUTABLE), {});
        if (!program.waitForStarted(StartLimitMs))
            return false;
        window = waitForWindows(server.display(), u"^Sum of field at DBGrid$"_s).value(0);
        return !window.isEmpty();
    }
    // Clicks at that point of the window with the mouse.
    bool click(const QStringList &at) const
    {
        return bool(xdotool(server.display(), QStringList{u"mousemove"_s, u"--window"_s, window} +
                                                  at + QStringList{u"click"_s, u"1"_s}));
    }
    // Changes the first row in the grid: a click on its capital, the keys pressed, the text
    // typed; then another user runs the statement on the file, unless it is empty. False when
    // the X server did not take the input.
    bool makeChange(const QString &keys, const QString &text, const QString &otherUser) const
    {
        if (!click(CapitalOfFirstRow))
            return false;
        for (const QString &key : keys.split(u' ', Qt::SkipEmptyParts)) {
            if (!xdotool(server.display(), {u"key"_s, u"--window"_s, window, key}))
                return false;
        }
        if (!xdotool(server.display(), {u"type"_s, u"--window"_s, window, text}))
            return false;
        if (!otherUser.isEmpty())
            runOn(file, otherUser);
        return true;
    }
};

// What the file holds, all its rows in one text.
QString storedRows(const QString &file)
{
    return runOn(file, u"SELECT group_concat(Name || Capital || Population) FROM country"_s);
}

// Waits for the message box with that caption and answers it with a key (Return unless told),
// as a user would; true once it has gone. The box is given the focus first: there is no window
// manager to do it, and the key goes through the X server's focus so that its release cannot go
// astray.
bool answerBox(const QString &display, const QString &caption, const QString &key = u"Return"_s)
{
    const QString box = waitForWindows(display, caption).value(0);
    return !box.isEmpty() && xdotool(display, {u"windowfocus"_s, u"--sync"_s, box}) &&
           xdotool(display, {u"key"_s, key}) && waitForWindowGone(display, box);
}

// The nodes that a screen reader finds focused in the program, one "role|name" a line.
QString focusedNodes(const QProcessEnvironment &env)
{
    QProcess reader;
    reader.setProcessEnvironment(env);
    reader.start(QStandardPaths::findExecutable(u"python3"_s, {u"/usr/bin"_s}),
                 {QStringLiteral(ACCESSIBLE_TREE_SCRIPT), u"countrysum"_s, u"--focused"_s});
    if (!reader.waitForFinished(StartLimitMs) || reader.exitCode() != 0)
        return u"(the screen reader found no program)"_s;
    return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
}

} // namespace

class tst_GridProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void shouldWriteTypedValueToTheFile_data();
    void shouldWriteTypedValueToTheFile();
    void shouldMakeRefusedEditAgainOverTheOtherUsersChange();
    void shouldGiveTheKeyboardBackToTheGridAfterAnErrorBox_data();
    void shouldGiveTheKeyboardBackToTheGridAfterAnErrorBox();
    void shouldEndWithoutPendingChangeWhenAskedInItsBox_data();
    void shouldEndWithoutPendingChangeWhenAskedInItsBox();
};

void tst_GridProgram::initTestCase()
{
    for (const QString &tool : {u"Xvfb"_s, u"xdotool"_s})
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(),
                 qPrintable(tool + u" is needed (tools/test.sh installs it)"_s));
}

void tst_GridProgram::shouldWriteTypedValueToTheFile_data()
{
    QTest::addColumn<bool>("leaveRow");
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("row left, then Quit") << true << false;
    QTest::newRow("row still in edit, then Quit") << false << false;
    QTest::newRow("row still in edit, then the window closed") << false << true;
}

void tst_GridProgram::shouldWriteTypedValueToTheFile()
{
    QFETCH(bool, leaveRow);
    QFETCH(bool, closeWindow);

    // Given the program on a small table.
    RunningProgram run;
    QVERIFY2(run.start(), "the program's window did not show");
    const XServer &server = run.server;
    const QString &file = run.file;
    QProcess &program = run.program;
    const QString &window = run.window;

    // When a value is typed into the first row's Area cell with real key events.
    QVERIFY(xdotool(server.display(), QStringList{u"mousemove"_s, u"--window"_s, window} +
                                          AreaOfFirstRow + QStringList{u"click"_s, u"1"_s}));
    QVERIFY(xdotool(server.display(), {u"type"_s, u"--window"_s, window, u"1234.5"_s}));
    if (leaveRow)
        QVERIFY(xdotool(server.display(), {u"key"_s, u"--window"_s, window, u"Down"_s}));

    // And the program is ended.
    if (closeWindow) {
        QVERIFY(requestClose(server.display(), window));
    } else {
        QVERIFY(xdotool(server.display(), QStringList{u"mousemove"_s, u"--window"_s, window} +
                                              QuitCentre + QStringList{u"click"_s, u"1"_s}));
    }

    // Then it ends normally and the file holds the value.
    QVERIFY2(program.waitForFinished(StartLimitMs), "the program did not end");
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(areaOf(file, u"Andorra"_s), u"1234.5"_s);
    QCOMPARE(areaOf(file, u"Malta"_s), u"316"_s);
}

void tst_GridProgram::shouldMakeRefusedEditAgainOverTheOtherUsersChange()
{
    // Given the program on a small table.
    RunningProgram run;
    QVERIFY2(run.start(), "the program's window did not show");
    const XServer &server = run.server;
    const QString &file = run.file;
    QProcess &program = run.program;
    const QString &window = run.window;
    const auto key = [&](const QString &name) {
        return bool(xdotool(server.display(), {u"key"_s, u"--window"_s, window, name}));
    };
    const auto type = [&](const QString &text) {
        return bool(xdotool(server.display(), {u"type"_s, u"--window"_s, window, text}));
    };

    // When the first row's capital is typed, and another user changes its population meanwhile.
    QVERIFY(xdotool(server.display(), QStringList{u"mousemove"_s, u"--window"_s, window} +
                                          CapitalOfFirstRow + QStringList{u"click"_s, u"1"_s}));
    QVERIFY(type(u"Mine"_s));
    runOn(file, u"UPDATE country SET Population = 99 WHERE Name = 'Andorra'"_s);

    // Then leaving the row is refused with the standard error box, which is answered.
    QVERIFY(key(u"Down"_s));
    QVERIFY2(answerBox(server.display(), u"^Countrysum$"_s), "no error box, or it stayed");
    // The window manager would give the focus back to the window; there is none here.
    QVERIFY(xdotool(server.display(), {u"windowfocus"_s, u"--sync"_s, window}));

    // When Esc brings back the stored row, and the capital is typed again and the row left.
    QVERIFY(key(u"Escape"_s));
    QVERIFY(type(u"Mine"_s));
    QVERIFY(key(u"Down"_s));
    QVERIFY(xdotool(server.display(), QStringList{u"mousemove"_s, u"--window"_s, window} +
                                          QuitCentre + QStringList{u"click"_s, u"1"_s}));

    // Then the program ends normally, the edit is written and the other user's change kept.
    QVERIFY2(program.waitForFinished(StartLimitMs), "the program did not end");
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(runOn(file, u"SELECT Capital || '|' || Population FROM country WHERE Name = ?"_s,
                   u"Andorra"_s),
             u"Mine|99.0"_s);
    QCOMPARE(areaOf(file, u"Malta"_s), u"316"_s);
}

void tst_GridProgram::shouldGiveTheKeyboardBackToTheGridAfterAnErrorBox_data()
{
    QTest::addColumn<QString>("keys");       // pressed after a click on the first row's capital
    QTest::addColumn<QString>("text");       // then typed
    QTest::addColumn<QString>("otherUser");  // then run on the file by another user
    QTest::addColumn<QStringList>("button"); // then clicked
    // What a screen reader then finds focused: the current cell, and the grid itself unless
    // the cell editor has the keys.
    QTest::addColumn<QString>("focused");

    QTest::newRow("a refused value, Quit")
        << u"Right"_s << u"5--"_s << QString() << QuitCentre << u"table cell|468"_s;
    QTest::newRow("a taken key, Calculate")
        << u"Down Insert Left"_s << u"Andorra"_s << QString() << CalculateCentre
        << u"table|Countries\ntable cell|Andorra"_s;
    QTest::newRow("a row changed by another user, Quit")
        << QString() << u"Mine"_s << u"UPDATE country SET Population = 99 WHERE Name = 'Andorra'"_s
        << QuitCentre << u"table|Countries\ntable cell|Mine"_s;
}

void tst_GridProgram::shouldGiveTheKeyboardBackToTheGridAfterAnErrorBox()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(QString, otherUser);
    QFETCH(QStringList, button);
    QFETCH(QString, focused);
    QVERIFY2(!QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty() &&
                 QFile::exists(QString::fromLatin1(AccessibilityBus::Launcher)),
             "dbus, at-spi2-core and python3-pyatspi are needed (tools/test.sh installs them)");

    // Given the program on a small table, read by a screen reader.
    RunningProgram run;
    QVERIFY2(run.start(true), "the program's window did not show");
    const QString display = run.server.display();

    // When a change is made in the grid and a button clicked that cannot go on with it.
    QVERIFY(run.makeChange(keys, text, otherUser));
    const QString stored = storedRows(run.file);
    QVERIFY(run.click(button));

    // Then the standard error box comes, and once it is answered the program has given the
    // keyboard back to the grid's current cell by itself: no window manager runs here.
    QVERIFY2(answerBox(display, u"^Countrysum$"_s), "no error box, or it stayed");
    QString found;
    for (QDeadlineTimer deadline(StartLimitMs); !deadline.hasExpired(); QTest::qWait(100)) {
        found = focusedNodes(run.bus->environment());
        if (found == focused)
            break;
    }
    QCOMPARE(found, focused);

    // When Esc is pressed on the keyboard, wherever the X server sends it, and Quit clicked.
    QVERIFY(xdotool(display, {u"key"_s, u"Escape"_s}));
    QVERIFY(run.click(QuitCentre));

    // Then the program ends normally with no further box, the change dropped.
    QVERIFY2(run.program.waitForFinished(StartLimitMs),
             qPrintable(u"the program did not end; boxes shown: "_s +
                        shownWindows(display, u"^Countrysum$"_s).join(u' ')));
    QCOMPARE(run.program.exitCode(), 0);
    QCOMPARE(storedRows(run.file), stored);
}

void tst_GridProgram::shouldEndWithoutPendingChangeWhenAskedInItsBox_data()
{
    QTest::addColumn<QString>("keys");      // pressed after a click on the first row's capital
    QTest::addColumn<QString>("text");      // then typed
    QTest::addColumn<QString>("otherUser"); // then run on the file by another user
    QTest::addColumn<bool>("closeWindow");  // then the window closed, or else Quit clicked

    const QString otherUser = u"UPDATE country SET Population = 99 WHERE Name = 'Andorra'"_s;
    QTest::newRow("a taken key, Quit")
        << u"Down Insert Left"_s << u"Andorra"_s << QString() << false;
    QTest::newRow("a row changed by another user, Quit")
        << QString() << u"Mine"_s << otherUser << false;
    QTest::newRow("a row changed by another user, the window closed")
        << QString() << u"Mine"_s << otherUser << true;
    QTest::newRow("a refused value, the window closed")
        << u"Right"_s << u"5--"_s << QString() << true;
}

void tst_GridProgram::shouldEndWithoutPendingChangeWhenAskedInItsBox()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(QString, otherUser);
    QFETCH(bool, closeWindow);

    // Given the program on a small table, with a change in the grid that cannot be written.
    RunningProgram run;
    QVERIFY2(run.start(), "the program's window did not show");
    const QString display = run.server.display();
    QVERIFY(run.makeChange(keys, text, otherUser));
    const QString stored = storedRows(run.file);

    // When the program is ended, and its box answered with its button that ends it anyway.
    if (closeWindow)
        QVERIFY(requestClose(display, run.window));
    else
        QVERIFY(run.click(QuitCentre));
    QVERIFY2(answerBox(display, u"^Countrysum$"_s, u"alt+q"_s), "no box, or it stayed");

    // Then the program ends normally, the change dropped.
    QVERIFY2(run.program.waitForFinished(StartLimitMs), "the program did not end");
    QCOMPARE(run.program.exitCode(), 0);
    QCOMPARE(storedRows(run.file), stored);
}

QTEST_GUILESS_MAIN(tst_GridProgram)
#include "tst_gridprogram.moc"
