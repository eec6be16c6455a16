#include "fixture.h"

#include "countrytable.h"
#include "db/exception.h"

#include <QProcess>
#include <QScopeGuard>

using namespace testing;

// What only a database server does: logging in, and losing the connection.
class tst_Postgres : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup() { db::TSession::defaultSession().setLoginPrompt({}); }
    void shouldLogInWithPromptedPassword();
    void shouldFailOpeningWhenLoginIsRefused_data();
    void shouldFailOpeningWhenLoginIsRefused();
    void shouldKeepEditedRowAcrossServerRestart();
    void shouldLeaveHostAndPortToTheClientLibrary_data();
    void shouldLeaveHostAndPortToTheClientLibrary();

private:
    QString loginAlias(Fixture &fixture);
    QHash<QString, QString> m_pg;
};

void tst_Postgres::init()
{
    m_pg = postgresSettings();
    if (m_pg.isEmpty())
        QSKIP("no PostgreSQL server configured (COUNTRYSUM_TEST_PG)");
    qputenv("COUNTRYSUM_TEST_ENGINE", "postgres");
}

QString tst_Postgres::loginAlias(Fixture &fixture)
{
    const QString database = fixture.createCountries(u"login"_s, letterRows(u"AB"_s));
    fixture.writeAliases(u"[DBDEMOS]\nDRIVER = POSTGRES\nHOST = %1\nPORT = %2\nDATABASE = %3\n"
                         "USER NAME = countrysum_login\n"_s
                             .arg(m_pg.value(u"host"_s), m_pg.value(u"port"_s), database)
                             .toUtf8());
    return database;
}

void tst_Postgres::shouldLogInWithPromptedPassword()
{
    Fixture fixture;
    loginAlias(fixture);
    QStringList asked;
    db::TSession::defaultSession().setLoginPrompt(
        [&](const QString &database, QString &userName, QString &password) {
            asked << database << userName;
            password = m_pg.value(u"password"_s);
            return true;
        });
    CountryTable country;
    country.table->open();
    QCOMPARE(asked, (QStringList{u"DBDEMOS"_s, u"countrysum_login"_s}));
    QCOMPARE(country.name->displayText(), u"A"_s);
}

void tst_Postgres::shouldFailOpeningWhenLoginIsRefused_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::newRow("cancelled") << true << QString() << u"Cannot connect to database 'DBDEMOS'"_s;
    QTest::newRow("wrong password")
        << false << u"not-the-password"_s
        << u"password authentication failed for user \"countrysum_login\""_s;
}

void tst_Postgres::shouldFailOpeningWhenLoginIsRefused()
{
    QFETCH(bool, cancel);
    QFETCH(QString, password);
    QFETCH(QString, message);
    Fixture fixture;
    loginAlias(fixture);
    db::TSession::defaultSession().setLoginPrompt([&](const QString &, QString &, QString &typed) {
        typed = password;
        return !cancel;
    });
    CountryTable country;
    try {
        country.table->open();
        QFAIL("no error");
    } catch (const db::EDatabaseError &error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
        QVERIFY(password.isEmpty() || !error.message().contains(password));
    }
    QVERIFY(!country.table->isActive());
}

void tst_Postgres::shouldKeepEditedRowAcrossServerRestart()
{
    // Given a row being edited.
    Fixture fixture;
    const QString database = fixture.createCountries(u"restart"_s, letterRows(u"AB"_s));
    fixture.aliasTo(database);
    CountryTable country;
    country.table->open();
    country.table->edit();
    country.capital->setText(u"Kept"_s);

    // When the server stops, posting fails and the row stays as typed.
    const QString pgCtl = m_pg.value(u"bin"_s) + u"/pg_ctl"_s;
    const QStringList data{u"-D"_s, m_pg.value(u"dir"_s) + u"/data"_s, u"-w"_s};
    const auto pgCtlRun = [&](const QStringList &arguments) {
        QProcess process;
        if (geteuid() == 0)
            process.start(u"runuser"_s,
                          QStringList{u"-u"_s, u"postgres"_s, u"--"_s, pgCtl} + arguments);
        else
            process.start(pgCtl, arguments);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
    };
    pgCtlRun(QStringList{u"stop"_s, u"-m"_s, u"fast"_s} + data);
    QVERIFY_THROWS_EXCEPTION(db::EDBEngineError, country.table->post());
    QCOMPARE(country.table->state(), db::DataSetState::Edit);
    QCOMPARE(country.capital->displayText(), u"Kept"_s);

    // And when it is back, the next post works without opening anything anew.
    pgCtlRun(QStringList{u"start"_s, u"-l"_s, m_pg.value(u"dir"_s) + u"/server.log"_s} + data);
    country.table->post();
    QCOMPARE(fixture.countryRows(database).first(), u"A|Kept|1.5|10"_s);
}

void tst_Postgres::shouldLeaveHostAndPortToTheClientLibrary_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("PGHOST naming the loopback address") << u"host"_s;
    QTest::newRow("PGHOST naming the local socket's folder") << u"dir"_s;
}

void tst_Postgres::shouldLeaveHostAndPortToTheClientLibrary()
{
    QFETCH(QString, host);
    // Given an alias without HOST and PORT, and the server named only by the environment
    Fixture fixture;
    const QString database = fixture.createCountries(u"libpq_defaults"_s, letterRows(u"AB"_s));
    fixture.writeAliases(u"[DBDEMOS]\nDRIVER = POSTGRES\nDATABASE = %1\n"_s.arg(database).toUtf8());
    const QByteArray oldHost = qgetenv("PGHOST");
    const QByteArray oldPort = qgetenv("PGPORT");
    qputenv("PGHOST", m_pg.value(host).toUtf8());
    qputenv("PGPORT", m_pg.value(u"port"_s).toUtf8());
    const auto restore = qScopeGuard([&] {
        oldHost.isNull() ? qunsetenv("PGHOST") : qputenv("PGHOST", oldHost);
        oldPort.isNull() ? qunsetenv("PGPORT") : qputenv("PGPORT", oldPort);
    });

    // When the table opens, it reads the server's rows
    CountryTable country;
    country.table->open();
    QCOMPARE(country.name->displayText(), u"A"_s);
}

QTEST_GUILESS_MAIN(tst_Postgres)
#include "tst_postgres.moc"
