// The real program started under a virtual X server of its own: its window, its ends and its
// failed start-ups.

#include "programsession.h"

#include "engine/countrytable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace testing;

namespace {

const QString MainCaption = u"^Sum of field at DBGrid$"_s;
const QString ErrorCaption = u"^Application Error$"_s;

const QStringList CountryTable = {
    engine::countryTableStatement(),
    u"INSERT INTO country VALUES ('Afghanistan', 'Kabul', 652090, 37172386)"_s,
    u"INSERT INTO country VALUES ('Albania', 'Tirana', 28748, 2866376)"_s,
    u"INSERT INTO country VALUES ('Zimbabwe', 'Harare', 390580, 14439018)"_s};

} // namespace

class tst_Startup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void shouldShowTheWindowAndEnd_data();
    void shouldShowTheWindowAndEnd();
    void shouldShowOneErrorBoxAndExitWithOneWhenStartUpFails_data();
    void shouldShowOneErrorBoxAndExitWithOneWhenStartUpFails();
    void shouldMapThePostgresDriverOnlyWhenAnAliasNamesIt_data();
    void shouldMapThePostgresDriverOnlyWhenAnAliasNamesIt();
    void shouldExposeTheWindowsTextsToAScreenReader();
};

void tst_Startup::initTestCase()
{
    for (const QString &tool : {u"Xvfb"_s, u"xdotool"_s})
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(),
                 qPrintable(tool + u" is needed (tools/test.sh installs it)"_s));
}

void tst_Startup::shouldShowTheWindowAndEnd_data()
{
    QTest::addColumn<bool>("byQuit");
    QTest::newRow("Quit") << true;
    QTest::newRow("closing the window") << false;
}

void tst_Startup::shouldShowTheWindowAndEnd()
{
    QFETCH(bool, byQuit);
    // Given the program started on a country table
    XServer server;
    QVERIFY2(!server.display().isEmpty(), "Xvfb did not start");
    Home home;
    home.aliasTo(home.createDatabase(CountryTable));
    QProcess program;
    program.setProcessEnvironment(home.environment(server.display()));
    program.start(QStringLiteral(COUNTRYSUM_EXECUTABLE), {});

    // Then its window shows at its designed place and size
    const QStringList windows = waitForWindows(server.display(), MainCaption);
    QCOMPARE(windows.size(), 1);
    const std::optional<QString> geometry =
        xdotool(server.display(), {u"getwindowgeometry"_s, windows.first()});
    QVERIFY(geometry);
    QVERIFY2(geometry->contains(u"Position: 236,101"_s), qPrintable(*geometry));
    QVERIFY2(geometry->contains(u"Geometry: 666x620"_s), qPrintable(*geometry));

    // When Quit is clicked or the window is closed, the program ends with exit code 0
    if (byQuit)
        QVERIFY(xdotool(server.display(), {u"mousemove"_s, u"--window"_s, windows.first(), u"454"_s,
                                           u"560"_s, u"click"_s, u"1"_s}));
    else
        QVERIFY(requestClose(server.display(), windows.first()));
    QVERIFY2(program.waitForFinished(StartLimitMs), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(program.readAllStandardError().indexOf("Exception") < 0);
}

void tst_Startup::shouldShowOneErrorBoxAndExitWithOneWhenStartUpFails_data()
{
    QTest::addColumn<QString>("aliases");
    QTest::addColumn<QStringList>("schema");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("message");
    // The engine's driver modules: as built, or the engine alone in a folder with none
    // ("none") or a damaged one ("damaged") in the drivers folder beside it, or the program
    // beside it with Qt's plugins but its SQL drivers ("no Qt SQLite driver").
    QTest::addColumn<QString>("driverModules");

    QTest::newRow("database file missing")
        << u"[DBDEMOS]\nDRIVER = SQLITE\nPATH = %1/missing.sqlite\n"_s << QStringList()
        << u"EDBEngineError"_s << u"Database file does not exist\nFile: %1/missing.sqlite."_s
        << QString();
    QTest::newRow("alias not defined")
        << u"[OTHER]\nDRIVER = SQLITE\nPATH = %1/countries.sqlite\n"_s << CountryTable
        << u"EDBEngineError"_s << u"Unknown database alias\nAlias: DBDEMOS\nFile: %1/aliases.ini."_s
        << QString();
    QTest::newRow("field missing")
        << u"[DBDEMOS]\nDRIVER = SQLITE\nPATH = %1/countries.sqlite\n"_s
        << QStringList{u"CREATE TABLE country (Name TEXT PRIMARY KEY, Area REAL,"
                       " Population REAL)"_s}
        << u"EDatabaseError"_s << u"TablePays: Field 'Capital' not found."_s << QString();
    // As installed without the package that holds the PostgreSQL driver.
    QTest::newRow("PostgreSQL driver not installed")
        << u"[DBDEMOS]\nDRIVER = POSTGRES\nHOST = 127.0.0.1\nDATABASE = countries\n"_s
        << QStringList() << u"EDBEngineError"_s
        << u"The database driver for POSTGRES is not installed\n"
           "Install the package countrysum-postgresql to use it\nAlias: DBDEMOS."_s
        << u"none"_s;
    QTest::newRow("PostgreSQL driver damaged")
        << u"[DBDEMOS]\nDRIVER = POSTGRES\nHOST = 127.0.0.1\nDATABASE = countries\n"_s
        << QStringList() << u"EDBEngineError"_s
        << u"The database driver for POSTGRES cannot be loaded\n"
           "Cannot load library %1/engine/drivers/postgres.so"_s
        << u"damaged"_s;
    // As installed without Qt's SQLite driver, which the engine needs to start: the engine's
    // start-up message, with its code.
    QTest::newRow("Qt's SQLite driver not installed")
        << u"[DBDEMOS]\nDRIVER = SQLITE\nPATH = %1/countries.db\n"_s << QStringList()
        << u"EDBEngineError"_s
        << u"An error occurred while attempting to initialize the database engine (error $2108)."_s
        << u"no Qt SQLite driver"_s;
}

void tst_Startup::shouldShowOneErrorBoxAndExitWithOneWhenStartUpFails()
{
    QFETCH(QString, aliases);
    QFETCH(QStringList, schema);
    QFETCH(QString, className);
    QFETCH(QString, message);
    QFETCH(QString, driverModules);
    // Given the program started on an alias that cannot open the table
    XServer server;
    QVERIFY2(!server.display().isEmpty(), "Xvfb did not start");
    Home home;
    if (!schema.isEmpty())
        home.createDatabase(schema);
    home.writeAliases(aliases.arg(home.path(QString())));
    QProcessEnvironment env = home.environment(server.display());
    if (!driverModules.isEmpty()) {
        // A copy of the engine's library, found before the built one: its driver modules are
        // looked for beside it.
        QVERIFY(QDir(home.path(QString())).mkpath(u"engine/drivers"_s));
        QVERIFY(QFile::copy(
            QStringLiteral(ENGINE_LIBRARY),
            home.path(u"engine/"_s + QFileInfo(QStringLiteral(ENGINE_LIBRARY)).fileName())));
        if (driverModules == u"damaged"_s) {
            QFile module(home.path(u"engine/drivers/postgres.so"_s));
            QVERIFY(module.open(QIODevice::WriteOnly));
            module.write("cut short");
        }
        env.insert(u"LD_LIBRARY_PATH"_s, home.path(u"engine"_s));
    }
    QString executable = QStringLiteral(COUNTRYSUM_EXECUTABLE);
    if (driverModules == u"no Qt SQLite driver"_s) {
        // A copy of the program, whose qt.conf has Qt look for its plugins in a folder that
        // holds every kind of Qt's own but its SQL drivers.
        QVERIFY(QDir(home.path(QString())).mkpath(u"app"_s));
        executable = home.path(u"app/countrysum"_s);
        QVERIFY(QFile::copy(QStringLiteral(COUNTRYSUM_EXECUTABLE), executable));
        QFile conf(home.path(u"app/qt.conf"_s));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Paths]\nPlugins = " + home.path(u"plugins"_s).toUtf8() + "\n");
        conf.close();
        QVERIFY(QDir(home.path(QString())).mkpath(u"plugins"_s));
        const QDir qtPlugins(QLibraryInfo::path(QLibraryInfo::PluginsPath));
        for (const QString &kind : qtPlugins.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (kind != u"sqldrivers"_s)
                QVERIFY(QFile::link(qtPlugins.filePath(kind), home.path(u"plugins/"_s + kind)));
        }
        env.remove(u"QT_PLUGIN_PATH"_s);
    }
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(executable, {});

    // Then one error box shows, and no main window
    const QStringList boxes = waitForWindows(server.display(), ErrorCaption);
    QCOMPARE(boxes.size(), 1);
    QVERIFY(shownWindows(server.display(), MainCaption).isEmpty());

    // And after OK the program ends with exit code 1, having told why
    QVERIFY(xdotool(server.display(), {u"windowfocus"_s, u"--sync"_s, boxes.first()}));
    QVERIFY(xdotool(server.display(), {u"key"_s, u"Return"_s}));
    QVERIFY2(program.waitForFinished(StartLimitMs), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QString report = QString::fromLocal8Bit(program.readAllStandardError());
    const QRegularExpression header(
        u"^Exception %1 in module countrysum at [0-9A-F]{8}\\.$"_s.arg(className),
        QRegularExpression::MultilineOption);
    QVERIFY2(header.match(report).hasMatch(), qPrintable(report));
    QVERIFY2(report.contains(message.arg(QDir::cleanPath(home.path(QString())))),
             qPrintable(report));
}

void tst_Startup::shouldMapThePostgresDriverOnlyWhenAnAliasNamesIt_data()
{
    QTest::addColumn<QString>("aliases");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("mapped");

    QTest::newRow("default database") << QString() << MainCaption << false;
    // Nothing listens on port 1: the connection is refused, and the error box shows.
    QTest::newRow("alias naming POSTGRES")
        << u"[DBDEMOS]\nDRIVER = POSTGRES\nHOST = 127.0.0.1\nPORT = 1\nDATABASE = countries\n"_s
        << ErrorCaption << true;
}

void tst_Startup::shouldMapThePostgresDriverOnlyWhenAnAliasNamesIt()
{
    QFETCH(QString, aliases);
    QFETCH(QString, caption);
    QFETCH(bool, mapped);
    // Given the program started on the built-in default database, or on a PostgreSQL alias
    XServer server;
    QVERIFY2(!server.display().isEmpty(), "Xvfb did not start");
    Home home;
    QProcessEnvironment env = home.environment(server.display());
    if (aliases.isEmpty()) {
        env.remove(u"DBENGINE_CONFIG"_s);
        env.insert(u"XDG_CONFIG_DIRS"_s, home.path(u"config"_s));
    } else {
        home.writeAliases(aliases);
    }
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(COUNTRYSUM_EXECUTABLE), {});

    // When its first window shows
    QCOMPARE(waitForWindows(server.display(), caption).size(), 1);

    // Then libpq and the driver module are in its memory only when an alias names POSTGRES
    QFile maps(u"/proc/%1/maps"_s.arg(program.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QString libraries = QString::fromLocal8Bit(maps.readAll());
    QVERIFY2(libraries.contains(u"libQt6Widgets.so"_s), qPrintable(libraries));
    QCOMPARE(libraries.contains(u"/libpq.so"_s), mapped);
    QCOMPARE(libraries.contains(u"/drivers/postgres.so"_s), mapped);
    if (!mapped)
        QVERIFY(QFile::exists(home.path(u"data/countrysum/dbdemos.sqlite"_s)));
    program.kill();
    program.waitForFinished(StartLimitMs);
}

void tst_Startup::shouldExposeTheWindowsTextsToAScreenReader()
{
    const QString python = QStandardPaths::findExecutable(u"python3"_s, {u"/usr/bin"_s});
    const QString launcher = u"/usr/libexec/at-spi-bus-launcher"_s;
    QVERIFY2(!python.isEmpty() && QFile::exists(launcher),
             "python3-pyatspi and at-spi2-core are needed (tools/test.sh installs them)");

    // Given a session bus with the accessibility bus on it, and the program started on it
    XServer server;
    QVERIFY2(!server.display().isEmpty(), "Xvfb did not start");
    QProcess bus;
    bus.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
    QVERIFY(bus.waitForStarted(StartLimitMs));
    while (!bus.canReadLine() && bus.waitForReadyRead(StartLimitMs)) {
    }
    const QString address = QString::fromLatin1(bus.readLine().trimmed());
    QVERIFY2(!address.isEmpty(), "the session bus did not start");

    Home home;
    home.aliasTo(home.createDatabase(CountryTable));
    QProcessEnvironment env = home.environment(server.display());
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, address);
    QProcess accessibilityBus;
    accessibilityBus.setProcessEnvironment(env);
    accessibilityBus.start(launcher, {u"--launch-immediately"_s});
    QVERIFY(accessibilityBus.waitForStarted(StartLimitMs));
    env.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(COUNTRYSUM_EXECUTABLE), {});
    QVERIFY(!waitForWindows(server.display(), MainCaption).isEmpty());

    // When a screen reader walks the program's window
    QProcess reader;
    reader.setProcessEnvironment(env);
    reader.start(python, {QStringLiteral(ACCESSIBLE_TREE_SCRIPT), u"countrysum"_s});
    QVERIFY(reader.waitForFinished(StartLimitMs));
    const QString tree = QString::fromUtf8(reader.readAllStandardOutput());
    QCOMPARE(reader.exitCode(), 0);

    // Then it finds the window by its caption, every label, text and button by its text (a
    // result with what it totals), and the grid as a named table of column titles and cells
    QStringList nodes = tree.split(u'\n', Qt::SkipEmptyParts);
    const QStringList expected = {u"frame|Sum of field at DBGrid"_s,
                                  u"label|Amount of lines: 0"_s,
                                  u"label|Sum of area, Solution 1 (SQL)"_s,
                                  u"label|Sum of population, Solution 1 (SQL)"_s,
                                  u"label|Solution 1 : SQL"_s,
                                  u"label|Solution 2 : Buckle"_s,
                                  u"label|Sum of area, Solution 2 (Buckle): 0"_s,
                                  u"label|Sum of population, Solution 2 (Buckle): 0"_s,
                                  u"label|Sum"_s,
                                  u"label|Amount of lines"_s,
                                  u"push button|Calculate"_s,
                                  u"push button|Quit"_s,
                                  u"table|Countries"_s,
                                  u"table column header|Name"_s,
                                  u"table column header|Capital"_s,
                                  u"table column header|Area"_s,
                                  u"table column header|Population"_s,
                                  u"table cell|Afghanistan"_s,
                                  u"table cell|Kabul"_s,
                                  u"table cell|Zimbabwe"_s};
    for (const QString &node : expected)
        QVERIFY2(nodes.removeOne(node), qPrintable(node + u" is missing from:\n"_s + tree));

    program.terminate();
    program.waitForFinished(StartLimitMs);
    accessibilityBus.terminate();
    accessibilityBus.waitForFinished(StartLimitMs);
    bus.terminate();
    bus.waitForFinished(StartLimitMs);
}

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
