#include "fixture.h"
#include "stallingproxy.h"

#include "countrytable.h"
#include "db/exception.h"

#include <QElapsedTimer>

using namespace testing;

// What any database server does to a session at work: going away and coming back, and
// stalling. Runs on each server of the engine list; on SQLite it skips itself.
class tst_ServerSession : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void shouldKeepEditedRowAcrossServerRestart();
    void shouldEndCallToStalledServerWithinTimeout_data();
    void shouldEndCallToStalledServerWithinTimeout();
};

void tst_ServerSession::init()
{
    if (!currentEngine().isServer())
        QSKIP("concerns a database server");
    COUNTRYSUM_REQUIRE_ENGINE();
}

void tst_ServerSession::shouldKeepEditedRowAcrossServerRestart()
{
    // Given a row being edited.
    Fixture fixture;
    const QString database = fixture.createCountries(u"restart"_s, letterRows(u"AB"_s));
    fixture.aliasTo(database);
    CountryTable country;
    country.table->open();
    country.table->edit();
    country.capital->setText(u"Kept"_s);

    // When the server stops, posting fails and the row stays as typed (through a pooler, which
    // keeps the connection and holds the post while it tries to reach the server, once the
    // alias's bound has passed, and then cannot tell whether the change was stored).
    fixture.haltServer();
    try {
        country.table->post();
        QFAIL("no error");
    } catch (const db::EDBEngineError &error) {
        const QStringList lines = error.message().split(u"\r\n"_s);
        const QStringList cause =
            testsPooler() ? QStringList{u"The database server did not answer in time"_s,
                                        u"No answer within 30 seconds; the next action connects"
                                        " again"_s,
                                        u"Whether the change was stored is not known: the server"
                                        " could not be reached in time to end the session that"
                                        " sent it, which may still store it. Post the change"
                                        " again, or cancel it to see what is stored, once the"
                                        " server answers"_s}
                          : QStringList{u"The connection to the database server was lost"_s};
        const QStringList expected =
            cause + QStringList{u"Cannot change the table"_s, u"Table: country"_s};
        QCOMPARE(lines.mid(0, expected.size()), expected);
    }
    QCOMPARE(country.table->state(), db::DataSetState::Edit);
    QCOMPARE(country.capital->displayText(), u"Kept"_s);

    // And when it is back, the next post works without opening anything anew.
    fixture.resumeServer(database);
    country.table->post();
    QCOMPARE(fixture.countryRows(database).first(), u"A|Kept|1.5|10"_s);
}

void tst_ServerSession::shouldEndCallToStalledServerWithinTimeout_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("headline");
    QTest::newRow("posting a change")
        << u"post"_s << u"The database server did not answer in time"_s;
    QTest::newRow("reading rows") << u"read"_s << u"The database server did not answer in time"_s;
    // Past the batches read at once and those sent when the walk began, in one state, as
    // Calculate walks.
    QTest::newRow("walking the table in one state")
        << u"walk"_s << u"The database server did not answer in time"_s;
    QTest::newRow("connecting") << u"open"_s << u"Cannot open the database"_s;
}

void tst_ServerSession::shouldEndCallToStalledServerWithinTimeout()
{
    QFETCH(QString, action);
    QFETCH(QString, headline);
    // Given a table reached through a stand-in for the server, with a bound of 2 seconds.
    Fixture fixture;
    const QString database =
        action == u"walk"_s
            ? fixture.createDatabase(u"stall"_s,
                                     {fixture.countrySchema(),
                                      u"INSERT INTO country SELECT CONCAT('A', i), 'a',"
                                      " i, i FROM (%1) n"_s.arg(fixture.engine().numbers(400000))})
            : fixture.createCountries(u"stall"_s, letterRows(u"AB"_s));
    StallingProxy proxy(fixture.engine().serverSettings().value(u"port"_s).toUShort());
    fixture.aliasTo(database, QString::number(proxy.port()), u"TIMEOUT = 2\n"_s);
    CountryTable country;
    bool stallMidWalk = action == u"walk"_s;
    const auto act = [&] {
        if (action == u"post"_s) {
            country.table->post();
        } else if (action == u"read"_s) {
            country.table->first();
        } else if (action == u"walk"_s) {
            db::TReadSnapshot snapshot(*country.table->database());
            country.table->first();
            for (int walked = 1; !country.table->isEof(); ++walked) {
                if (stallMidWalk && walked == 1000)
                    proxy.setStalled(true);
                country.table->next();
            }
            country.table->first();
        } else {
            country.table->close();
            db::TSession::defaultSession().close();
            country.table->open();
        }
    };
    country.table->open();
    country.table->edit();
    country.capital->setText(u"Kept"_s);
    if (action != u"post"_s)
        country.table->cancel();

    // When the server stops answering, the call ends with the bound and says why.
    proxy.setStalled(!stallMidWalk);
    QElapsedTimer timer;
    timer.start();
    try {
        act();
        QFAIL("no error");
    } catch (const db::EDBEngineError &error) {
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(error.message().section(u"\r\n"_s, 0, 0), headline);
        // No connection can be made to end the session that has the change: it may be stored
        // yet.
        if (action == u"post"_s) {
            QVERIFY2(error.message().contains(u"Whether the change was stored is not known"_s),
                     qPrintable(error.message()));
        }
    }

    // And once it answers again, the same action connects anew and works.
    proxy.setStalled(false);
    stallMidWalk = false;
    act();
    QCOMPARE(country.name->displayText(), action == u"walk"_s ? u"A1"_s : u"A"_s);
    if (action == u"post"_s)
        QCOMPARE(fixture.countryRows(database).first(), u"A|Kept|1.5|10"_s);
}

QTEST_GUILESS_MAIN(tst_ServerSession)
#include "tst_serversession.moc"
