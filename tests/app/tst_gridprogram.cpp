// The real program under a virtual X server: a value typed into a grid cell with real key
// events reaches the SQLite file, whether the row was left before the program ended or not.

#include "programsession.h"

#include <QTest>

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
const QStringList QuitCentre = {u"454"_s, u"560"_s};

QString areaOf(const QString &file, const QString &name)
{
    QString area;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
        db.setDatabaseName(file);
        db.open();
        QSqlQuery query(db);
        query.prepare(u"SELECT Area FROM country WHERE Name = ?"_s);
        query.addBindValue(name);
        if (query.exec() && query.next())
            area = query.value(0).toString();
    }
    QSqlDatabase::removeDatabase(u"check"_s);
    return area;
}

} // namespace

class TestGridProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void typedValueReachesTheFile_data();
    void typedValueReachesTheFile();
};

void TestGridProgram::initTestCase()
{
    for (const QString &tool : {u"Xvfb"_s, u"xdotool"_s})
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(),
                 qPrintable(tool + u" is needed (tools/test.sh installs it)"_s));
}

void TestGridProgram::typedValueReachesTheFile_data()
{
    QTest::addColumn<bool>("leaveRow");
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("row left, then Quit") << true << false;
    QTest::newRow("row still in edit, then Quit") << false << false;
    QTest::newRow("row still in edit, then the window closed") << false << true;
}

void TestGridProgram::typedValueReachesTheFile()
{
    QFETCH(bool, leaveRow);
    QFETCH(bool, closeWindow);

    // Given the program on a small table.
    XServer server;
    QVERIFY2(!server.display().isEmpty(), "Xvfb did not start");
    Home home;
    const QString file = home.createDatabase(Countries);
    QProcess program;
    program.setProcessEnvironment(home.environment(server.display()));
    program.start(QStringLiteral(COUNTRYSUM_EXECUTABLE), {});
    QVERIFY(program.waitForStarted(StartLimitMs));
    const QStringList windows = waitForWindows(server.display(), u"^Sum of field at DBGrid$"_s);
    QVERIFY2(!windows.isEmpty(), "the window did not show");
    const QString window = windows.first();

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

QTEST_GUILESS_MAIN(TestGridProgram)
#include "tst_gridprogram.moc"
