// The real program under a virtual X server: a value typed into a grid cell with real key
// events reaches the SQLite file, whether the row was left before the program ended or not,
// and an edit refused because another user changed the row can be made again after Esc.

#include "programsession.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

using namespace Qt::Literals::StringLiterals;
using namespace testing;

namespace {

const QStringList Countries = {
    u"CREATE TABLE country (Name TEXT NOT NULL PRIMARY KEY, Capital TEXT, Area REAL,"
    " Population REAL)"_s,
    u"INSERT INTO country VALUES ('Andorra', 'Andorra la Vella', 468, 77006)"_s,
    u"INSERT INTO country VALUES ('Malta', 'Valletta', 316, 493559)"_s};

// Points in the window at 120 ppi: the Area cell of the first row, and Quit's centre.
const QStringList AreaOfFirstRow = {u"340"_s, u"50"_s};
const QStringList CapitalOfFirstRow = {u"230"_s, u"50"_s};
const QStringList QuitCentre = {u"454"_s, u"560"_s};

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

// The windows with that caption shown now.
QStringList shownWindows(const QString &display, const QString &caption)
{
    const std::optional<QString> ids =
        xdotool(display, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, caption});
    return ids ? ids->split(u'\n', Qt::SkipEmptyParts) : QStringList();
}

QString areaOf(const QString &file, const QString &name)
{
    return runOn(file, u"SELECT Area FROM country WHERE Name = ?"_s, name);
}

// The program started on the small table under a virtual X server of its own.
struct RunningProgram
{
    XServer server;
    Home home;
    QString file;
    QProcess program;
    QString window;

    // Starts the program and waits for its window; false when either does not come.
    bool start()
    {
        if (server.display().isEmpty())
            return false;
        file = home.createDatabase(Countries);
        program.setProcessEnvironment(home.environment(server.display()));
        program.start(QStringLiteral(COUNTRYSUM_EXECUTABLE), {});
        if (!program.waitForStarted(StartLimitMs))
            return false;
        window = waitForWindows(server.display(), u"^Sum of field at DBGrid$"_s).value(0);
        return !window.isEmpty();
    }
};

// Answers the message boxes with that caption with Return, as a user would, until none has
// been shown for a while. The box is given the focus first: there is no window manager to do
// it, and the key goes through the X server's focus so that its release cannot go astray.
bool answerBoxes(const QString &display, const QString &caption)
{
    QDeadlineTimer deadline(StartLimitMs);
    int absent = 0;
    while (!deadline.hasExpired() && absent < 5) {
        const QStringList shown = shownWindows(display, caption);
        absent = shown.isEmpty() ? absent + 1 : 0;
        if (!shown.isEmpty() && xdotool(display, {u"windowfocus"_s, u"--sync"_s, shown.first()}))
            xdotool(display, {u"key"_s, u"Return"_s});
        QThread::msleep(100);
    }
    return absent >= 5;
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
        requestClose(server.display(), window);
    } else {
        QVERIFY(xdotool(server.display(), QStringList{u"mousemove"_s, u"--window"_s, window} +
                                              QuitCentre + QStringList{u"click"_s, u"1"_s}));
    }

    // A close request in the window's first moments can go unanswered; it is asked again.
    for (int i = 0; closeWindow && i < 10 && !program.waitForFinished(StartLimitMs / 10); ++i)
        requestClose(server.display(), window);

    // Then it ends normally and the file holds the value.
    QVERIFY2(program.state() == QProcess::NotRunning || program.waitForFinished(StartLimitMs),
             "the program did not end");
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
    QVERIFY2(!waitForWindows(server.display(), u"^Countrysum$"_s).isEmpty(), "no error box");
    QVERIFY2(answerBoxes(server.display(), u"^Countrysum$"_s), "the error box stayed");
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

QTEST_GUILESS_MAIN(tst_GridProgram)
#include "tst_gridprogram.moc"
