#include "fixture.h"

#include "db/exception.h"
#include "db/session.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace Qt::Literals::StringLiterals;

class tst_Session : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldReportMissingDriverAsStartupError();
    void shouldRefuseBadAliasBeforeAskingForLogin_data();
    void shouldRefuseBadAliasBeforeAskingForLogin();
};

void tst_Session::shouldReportMissingDriverAsStartupError()
{
    // Given no place where the database drivers could be found.
    const QStringList paths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    testing::Fixture fixture;
    fixture.aliasTo(fixture.path(u"c.sqlite"_s));

    // When a database is opened.
    db::TSession &session = db::TSession::defaultSession();
    QSignalSpy starting(&session, &db::TSession::starting);
    try {
        session.openDatabase(u"DBDEMOS"_s);
        QFAIL("no error");
    } catch (const db::EDBEngineError &error) {
        // Then the engine's start-up text names the code, and the session stays inactive.
        QCOMPARE(
            error.message(),
            u"An error occurred while attempting to initialize the database engine (error $2108)"_s);
        QCOMPARE(error.errorCode(), quint16(0x2108));
        QCOMPARE(error.className(), u"EDBEngineError"_s);
    }
    QVERIFY(!session.isActive());
    QCOMPARE(starting.size(), 2);
    QCOMPARE(starting.last().first().toBool(), false);

    // And with the drivers back, the next access starts the engine.
    QCoreApplication::setLibraryPaths(paths);
    fixture.createCountries(u"c.sqlite"_s, {});
    QVERIFY(session.openDatabase(u"DBDEMOS"_s));
    QVERIFY(session.isActive());
}

void tst_Session::shouldRefuseBadAliasBeforeAskingForLogin_data()
{
    QTest::addColumn<QByteArray>("keys"); // beside DRIVER and USER NAME
    QTest::addColumn<QString>("message");
    const QString invalid = u"A parameter of the database alias has an invalid value\r\n"_s;
    QTest::newRow("port not a number")
        << QByteArray("PORT = fifty\n") << invalid + u"Parameter: PORT = fifty\r\nAlias: DBDEMOS"_s;
    QTest::newRow("unknown SSL mode")
        << QByteArray("SSLMODE = sometimes\n")
        << invalid + u"Parameter: SSLMODE = sometimes\r\nAlias: DBDEMOS"_s;
    QTest::newRow("timeout of zero")
        << QByteArray("TIMEOUT = 0\n") << invalid + u"Parameter: TIMEOUT = 0\r\nAlias: DBDEMOS"_s;
    QTest::newRow("malformed connection string")
        << QByteArray("CONNECTION = host=db dbname\n")
        << invalid + u"Parameter: CONNECTION\r\n"
                     "missing \"=\" after \"dbname\" in connection info string\r\nAlias: DBDEMOS"_s;
    QTest::newRow("user given by the key and by the string")
        << QByteArray("CONNECTION = user=bob\n")
        << invalid + u"Parameter: USER NAME\r\n"
                     "CONNECTION gives user as well: give each setting once\r\nAlias: DBDEMOS"_s;
    QTest::newRow("key given twice")
        << QByteArray("HOST = db\nHOST = db2\n")
        << u"Malformed line in the database engine configuration file\r\nFile: {file}, line 5\r\n"
           "The key HOST of the alias DBDEMOS is given a second time (first on line 4)"_s;
}

void tst_Session::shouldRefuseBadAliasBeforeAskingForLogin()
{
    QFETCH(QByteArray, keys);
    QFETCH(QString, message);
    // Given an alias that names a user, with a value the driver refuses (no server is needed).
    testing::Fixture fixture(testing::testEngine(u"sqlite"_s));
    fixture.writeAliases("[DBDEMOS]\nDRIVER = POSTGRES\nUSER NAME = alice\n" + keys);
    db::TSession &session = db::TSession::defaultSession();
    bool asked = false;
    session.setLoginPrompt(
        [&](const QString &, QString &, engine::Secret &) { return asked = true; });
    const auto forget = qScopeGuard([&] { session.setLoginPrompt({}); });

    // When the database is opened, the alias is refused, and no password was asked for.
    try {
        session.openDatabase(u"DBDEMOS"_s);
        QFAIL("no error");
    } catch (const db::EDBEngineError &error) {
        QCOMPARE(error.message(), QString(message).replace(u"{file}"_s, fixture.aliasFile()));
    }
    QVERIFY(!asked);
}

QTEST_GUILESS_MAIN(tst_Session)
#include "tst_session.moc"
