#include "fixture.h"
#include "stallingproxy.h"

#include "countrytable.h"
#include "db/exception.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

using namespace testing;

namespace {
// Only ends a test that hangs; nothing is measured against it.
constexpr int WaitLimitMs = 60000;
} // namespace

// What a PostgreSQL server does to a session at work beyond what any server does (see
// tst_serversession): calls cut off while the server holds them, logins given up as psql gives
// them up, sessions with settings of their own, and locks held by another session.
class tst_PostgresSession : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void shouldNeverStoreLaterAChangeWhosePostTimedOut_data();
    void shouldNeverStoreLaterAChangeWhosePostTimedOut();
    void shouldGiveUpConnectingWhenPsqlDoes_data();
    void shouldGiveUpConnectingWhenPsqlDoes();
    void shouldChangeRowsWhateverTheSessionDefaults_data();
    void shouldChangeRowsWhateverTheSessionDefaults();
    void shouldSayRowOrTableIsLockedByAnotherSession_data();
    void shouldSayRowOrTableIsLockedByAnotherSession();

private:
    QHash<QString, QString> m_pg;
};

void tst_PostgresSession::init()
{
    m_pg = postgresSettings();
    if (m_pg.isEmpty())
        QSKIP("no PostgreSQL server configured (COUNTRYSUM_TEST_PG)");
    // On the server, or through the pooler when the tests run so.
    if (!testsPooler())
        qputenv("COUNTRYSUM_TEST_ENGINE", "postgres");
    COUNTRYSUM_REQUIRE_ENGINE();
}

void tst_PostgresSession::shouldNeverStoreLaterAChangeWhosePostTimedOut_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("hold");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QStringList>("rows"); // in the end, of the table
    QTest::addColumn<QString>("shown");    // in the end, the current row's name and capital
    const QStringList unchanged{u"A|Town A|1.5|10"_s, u"B|Town B|1.5|10"_s};
    QTest::newRow("changed row, post held in the network")
        << u"edit"_s << u"network"_s << false << unchanged << u"A|Town A"_s;
    QTest::newRow("changed row, post waiting on the server for a lock")
        << u"edit"_s << u"lock"_s << false << unchanged << u"A|Town A"_s;
    QTest::newRow("changed row, answer lost after the change was stored")
        << u"edit"_s << u"answer"_s << true << QStringList{u"A|Kept|1.5|10"_s, u"B|Town B|1.5|10"_s}
        << u"A|Kept"_s;
    QTest::newRow("new row, post held in the network")
        << u"insert"_s << u"network"_s << false << unchanged << u"A|Town A"_s;
    QTest::newRow("deleted row, delete held in the network")
        << u"delete"_s << u"network"_s << false << unchanged << u"A|Town A"_s;
    QTest::newRow("deleted row, answer lost after the row was deleted")
        << u"delete"_s << u"answer"_s << true << QStringList{u"B|Town B|1.5|10"_s} << u"B|Town B"_s;
}

void tst_PostgresSession::shouldNeverStoreLaterAChangeWhosePostTimedOut()
{
    QFETCH(QString, action);
    QFETCH(QString, hold);
    QFETCH(bool, stored);
    QFETCH(QStringList, rows);
    QFETCH(QString, shown);
    // Given a change made to a table reached through a stand-in for the server with a bound of
    // 2 seconds, and a trigger that waits for a lock as long as another session holds it (its
    // own setting lifts the session's lock timeout).
    Fixture fixture;
    const QString database = fixture.createCountries(u"cut_off"_s, letterRows(u"AB"_s));
    fixture.run(database, u"CREATE FUNCTION wait_for_release() RETURNS trigger LANGUAGE plpgsql"
                          " SET lock_timeout = 0 AS $$ BEGIN PERFORM pg_advisory_xact_lock(1);"
                          " RETURN NEW; END $$"_s);
    fixture.run(database, u"CREATE TRIGGER waiting BEFORE UPDATE ON country FOR EACH ROW"
                          " EXECUTE FUNCTION wait_for_release()"_s);
    StallingProxy proxy(m_pg.value(u"port"_s).toUShort());
    fixture.writeAliases(u"[DBDEMOS]\nDRIVER = POSTGRES\nHOST = 127.0.0.1\nPORT = %1\n"
                         "DATABASE = %2\nTIMEOUT = 2\n"_s.arg(proxy.port())
                             .arg(database)
                             .toUtf8());
    CountryTable country;
    country.table->open();
    // Every field is read, as when a grid shows them all.
    for (const db::TField *field : country.table->fields())
        field->displayText();
    if (action == u"edit"_s) {
        country.table->edit();
        country.capital->setText(u"Kept"_s);
    } else if (action == u"insert"_s) {
        country.table->append();
        country.name->setText(u"C"_s);
        country.capital->setText(u"Kept"_s);
    }
    const QStringList cutOff = fixture.programSessions(database);
    QCOMPARE(cutOff.size(), 1);
    const auto removeOther = qScopeGuard([] { QSqlDatabase::removeDatabase(u"other session"_s); });
    QSqlDatabase other = QSqlDatabase::addDatabase(u"QPSQL"_s, u"other session"_s);
    other.setHostName(m_pg.value(u"host"_s));
    other.setPort(m_pg.value(u"port"_s).toInt());
    other.setUserName(m_pg.value(u"user"_s));
    other.setDatabaseName(database);
    QVERIFY(other.open());
    QSqlQuery holding(other);
    QVERIFY(holding.exec(u"BEGIN"_s));
    if (hold == u"lock"_s)
        QVERIFY(holding.exec(u"SELECT pg_advisory_xact_lock(1)"_s));
    else if (hold == u"network"_s)
        proxy.stallOpenConnections();
    else
        proxy.stallAnswers();

    // When the post is cut off, the session that sent it is ended on the server before the
    // user is told; a change it did not store is kept here, and the message says so.
    const db::DataSetState state = country.table->state();
    try {
        if (action == u"delete"_s)
            country.table->deleteRecord();
        else
            country.table->post();
        QVERIFY2(stored, "no error");
    } catch (const db::EDBEngineError &error) {
        QVERIFY2(!stored, qPrintable(error.message()));
        const QStringList lines = error.message().split(u"\r\n"_s);
        QCOMPARE(lines.first(), u"The database server did not answer in time"_s);
        QVERIFY2(lines.contains(u"The change was not stored: the server ended the session that"
                                " sent it, and it is kept here to post again"_s),
                 qPrintable(error.message()));
        QCOMPARE(country.table->state(), state);
        if (action != u"delete"_s)
            QCOMPARE(country.capital->displayText(), u"Kept"_s);
    }
    QVERIFY(!fixture.programSessions(database).contains(cutOff.first()));

    // And after the change is given up and whatever held the post lets go, the table and the
    // row shown hold the same.
    country.table->cancel();
    proxy.setStalled(false);
    QVERIFY(holding.exec(u"ROLLBACK"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.programSessions(database).contains(cutOff.first()),
                             WaitLimitMs);
    QCOMPARE(fixture.countryRows(database), rows);
    QCOMPARE(country.name->displayText() + u'|' + country.capital->displayText(), shown);
}

void tst_PostgresSession::shouldGiveUpConnectingWhenPsqlDoes_data()
{
    QTest::addColumn<QString>("keys");       // the alias's, beside DRIVER
    QTest::addColumn<QString>("connection"); // psql's, saying the same
    QTest::addColumn<QString>("serviceFile");
    QTest::addColumn<QByteArray>("connectTimeout"); // PGCONNECT_TIMEOUT
    const QString server = u"host=127.0.0.1 port={port} dbname={db}"_s;
    QTest::newRow("PGCONNECT_TIMEOUT") << u"HOST = 127.0.0.1\nPORT = {port}\nDATABASE = {db}\n"_s
                                       << server << QString() << QByteArray("2");
    QTest::newRow("connect_timeout of the service the alias names")
        << u"SERVICE = stalled\n"_s << u"service=stalled"_s
        << u"[stalled]\nhost=127.0.0.1\nport={port}\ndbname={db}\nconnect_timeout=2\n"_s
        << QByteArray();
}

void tst_PostgresSession::shouldGiveUpConnectingWhenPsqlDoes()
{
    QFETCH(QString, keys);
    QFETCH(QString, connection);
    QFETCH(QString, serviceFile);
    QFETCH(QByteArray, connectTimeout);
    // Given a server that stopped answering, an alias that gives no TIMEOUT, and a connect
    // timeout of 2 seconds among the client library's settings.
    Fixture fixture;
    const QString database = fixture.createCountries(u"connect_timeout"_s, letterRows(u"AB"_s));
    StallingProxy proxy(m_pg.value(u"port"_s).toUShort());
    proxy.setStalled(true);
    const auto withServer = [&](QString text) {
        return text.replace(u"{port}"_s, QString::number(proxy.port()))
            .replace(u"{db}"_s, database);
    };
    fixture.writeAliases((u"[DBDEMOS]\nDRIVER = POSTGRES\n"_s + withServer(keys)).toUtf8());
    QFile file(fixture.path(u"pg_service.conf"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(withServer(serviceFile).toUtf8());
    file.close();
    const QByteArray before = qgetenv("PGCONNECT_TIMEOUT");
    const QByteArray beforeFile = qgetenv("PGSERVICEFILE");
    connectTimeout.isNull() ? qunsetenv("PGCONNECT_TIMEOUT")
                            : qputenv("PGCONNECT_TIMEOUT", connectTimeout);
    qputenv("PGSERVICEFILE", file.fileName().toUtf8());
    const auto restore = qScopeGuard([&] {
        before.isNull() ? qunsetenv("PGCONNECT_TIMEOUT") : qputenv("PGCONNECT_TIMEOUT", before);
        beforeFile.isNull() ? qunsetenv("PGSERVICEFILE") : qputenv("PGSERVICEFILE", beforeFile);
    });

    // psql gives up connecting,
    QProcess psql;
    psql.start(m_pg.value(u"bin"_s) + u"/psql"_s,
               {u"-X"_s, u"-c"_s, u"SELECT 1"_s, withServer(connection)});
    QVERIFY(psql.waitForFinished(60000));
    QVERIFY(psql.exitCode() != 0);
    QVERIFY(psql.readAllStandardError().contains("timeout expired"));

    // and so does the program, before its own bound of 30 seconds would end the wait.
    QElapsedTimer timer;
    timer.start();
    CountryTable country;
    try {
        country.table->open();
        QFAIL("no error");
    } catch (const db::EDBEngineError &error) {
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(error.message().contains(u"timeout expired"_s), qPrintable(error.message()));
    }
}

void tst_PostgresSession::shouldChangeRowsWhateverTheSessionDefaults_data()
{
    // The %1 takes the database name. With extra_float_digits at 0 the server writes a double with
    // 15 significant digits, so 0.30000000000000004 would be read as 0.3 and no longer match the
    // stored value; -15 leaves fewer digits still.
    QTest::addColumn<QString>("setting");
    QTest::newRow("database rounds floats")
        << u"ALTER DATABASE \"%1\" SET extra_float_digits = 0"_s;
    QTest::newRow("role rounds floats further")
        << u"ALTER ROLE CURRENT_USER IN DATABASE \"%1\" SET extra_float_digits = -15"_s;
}

void tst_PostgresSession::shouldChangeRowsWhateverTheSessionDefaults()
{
    QFETCH(QString, setting);
    // Given values that only their full digits tell apart from their neighbours.
    Fixture fixture;
    // The first row needs 17 significant digits; 1e-310 lies below the smallest normal double,
    // about 2.2e-308.
    const QString database = fixture.createCountries(
        u"defaults"_s,
        {u"'A', 'a', 1234567.8912345678, 0.30000000000000004"_s, u"'B', 'b', 1e-310, 2"_s});
    // Such defaults apply to sessions started afterwards, so this must come before the table is
    // opened.
    fixture.run(u"postgres"_s, setting.arg(database));
    fixture.aliasTo(database);

    // The rows can be changed and deleted: what was read matches what is stored.
    CountryTable country;
    country.table->open();
    country.table->edit();
    country.capital->setText(u"Kept"_s);
    country.table->post();
    country.table->next();
    country.table->deleteRecord();
    country.table->close();
    // Removes the first row only if its numbers are still exact, so an empty table at the end
    // proves both the delete above and that the post kept the values.
    fixture.run(database, u"DELETE FROM country WHERE Capital = 'Kept'"
                          " AND Area = 1234567.8912345678 AND Population = 0.30000000000000004"_s);
    QCOMPARE(fixture.countryRows(database), QStringList());
}

void tst_PostgresSession::shouldSayRowOrTableIsLockedByAnotherSession_data()
{
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QString>("action");
    QTest::newRow("row locked, posting its change")
        << u"SELECT * FROM country WHERE Name = 'A' FOR UPDATE"_s << u"post"_s;
    QTest::newRow("row locked, deleting it")
        << u"SELECT * FROM country WHERE Name = 'A' FOR UPDATE"_s << u"delete"_s;
    QTest::newRow("table locked, reading rows")
        << u"LOCK TABLE country IN ACCESS EXCLUSIVE MODE"_s << u"read"_s;
    QTest::newRow("table locked, counting rows")
        << u"LOCK TABLE country IN ACCESS EXCLUSIVE MODE"_s << u"count"_s;
    QTest::newRow("table locked, posting a change")
        << u"LOCK TABLE country IN ACCESS EXCLUSIVE MODE"_s << u"post"_s;
    QTest::newRow("table locked, deleting a row")
        << u"LOCK TABLE country IN ACCESS EXCLUSIVE MODE"_s << u"delete"_s;
}

void tst_PostgresSession::shouldSayRowOrTableIsLockedByAnotherSession()
{
    QFETCH(QString, lock);
    QFETCH(QString, action);
    // Given a table open with a bound of 2 seconds, and another session that holds a lock.
    Fixture fixture;
    const QString database = fixture.createCountries(u"locked"_s, letterRows(u"AB"_s));
    fixture.writeAliases(
        u"[DBDEMOS]\nDRIVER = POSTGRES\nHOST = %1\nPORT = %2\nDATABASE = %3\n"
        "TIMEOUT = 2\n"_s.arg(m_pg.value(u"host"_s), m_pg.value(u"port"_s), database)
            .toUtf8());
    CountryTable country;
    country.table->open();
    if (action == u"post"_s) {
        country.table->edit();
        country.capital->setText(u"Mine"_s);
    }
    const QStringList connected = fixture.programSessions(database);
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(u"QPSQL"_s, u"other session"_s);
        other.setHostName(m_pg.value(u"host"_s));
        other.setPort(m_pg.value(u"port"_s).toInt());
        other.setUserName(m_pg.value(u"user"_s));
        other.setDatabaseName(database);
        QVERIFY(other.open());
        QSqlQuery holding(other);
        QVERIFY(holding.exec(u"BEGIN"_s));
        QVERIFY2(holding.exec(lock), qPrintable(holding.lastError().text()));

        // When the action waits for the lock past the bound, it ends saying who holds what.
        const auto act = [&] {
            if (action == u"post"_s)
                country.table->post();
            else if (action == u"delete"_s)
                country.table->deleteRecord();
            else if (action == u"read"_s)
                country.table->first();
            else {
                // The count read with the rows stands for them; one of a state of its own is
                // asked for.
                db::TReadSnapshot snapshot(*country.table->database());
                country.table->recordCount();
            }
        };
        try {
            act();
            QFAIL("no error");
        } catch (const db::EDBEngineError &error) {
            QCOMPARE(error.message().section(u"\r\n"_s, 0, 0),
                     u"The row or table is locked by another session"_s);
        }
        // Nothing of it still waits on the server, to be carried out once the lock is gone.
        QCOMPARE(fixture.firstColumn(database, u"SELECT pid FROM pg_stat_activity"
                                               " WHERE datname = current_database()"
                                               " AND application_name = 'countrysum'"
                                               " AND state = 'active'"_s),
                 QStringList());
        QVERIFY(holding.exec(u"ROLLBACK"_s));

        // And once the lock is gone, the same action works, on the same connection.
        act();
        QCOMPARE(fixture.programSessions(database), connected);
    }
    QSqlDatabase::removeDatabase(u"other session"_s);
    if (action == u"post"_s)
        QCOMPARE(fixture.countryRows(database).first(), u"A|Mine|1.5|10"_s);
    if (action == u"delete"_s)
        QCOMPARE(fixture.countryRows(database).size(), 1);
}

// QProcess and the SQL drivers need an application object, but no display.
QTEST_GUILESS_MAIN(tst_PostgresSession)
#include "tst_postgressession.moc"
