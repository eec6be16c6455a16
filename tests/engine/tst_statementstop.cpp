// A statement that a call waits for, stopped when the user asks: the engine asks its driver to
// end it in the database, and tells the stop the user asked for from the database's own error.
// The test waits as the program's shell does (engine::CallAside::setWaiting()), on each engine
// whose driver stops a statement.

#include "fixture.h"

#include "engine/callaside.h"
#include "engine/engine.h"
#include "engine/engineerror.h"

using namespace Qt::Literals::StringLiterals;

class tst_StatementStop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { COUNTRYSUM_REQUIRE_ENGINE(); }
    void cleanup() { engine::CallAside::setWaiting({}, {}); }
    void shouldStopAStatementThatRunsLongWhenTheUserAsks_data();
    void shouldStopAStatementThatRunsLongWhenTheUserAsks();
};

void tst_StatementStop::shouldStopAStatementThatRunsLongWhenTheUserAsks_data()
{
    QTest::addColumn<bool>("stopAsked");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<quint16>("code");
    QTest::newRow("stopped as the user asked: the stop, no error of the database")
        << true << true << quint16(engine::StatementStopped);
    QTest::newRow("stopped with no stop asked: the database's error")
        << false << true << quint16(engine::CannotExecuteQuery);
    QTest::newRow("a stop asked of no statement: the statement runs to its end")
        << true << false << quint16(engine::NoError);
}

void tst_StatementStop::shouldStopAStatementThatRunsLongWhenTheUserAsks()
{
    QFETCH(bool, stopAsked);
    QFETCH(bool, stopped);
    QFETCH(quint16, code);
    // Given a database of the engine, and a statement that runs until it is stopped (an hour
    // of the server's sleep, or a count that SQLite works out in one step for hours)
    testing::Fixture fixture;
    const QString longStatement = fixture.engine().value(u"stopped statement"_s);
    if (longStatement.isEmpty())
        QSKIP("the engine's driver does not stop a statement (no 'stopped statement')");
    fixture.useCountries({});
    const auto started = engine::Engine::start(engine::AliasConfig::fromFile(fixture.aliasFile()));
    const std::unique_ptr<engine::Database> database = started->openDatabase(u"DBDEMOS"_s);
    // ... and a program that waits for its calls, stopping what a call waits for once it has
    // found it still waiting (a statement that runs, or waits for its answer)
    int stops = 0;
    engine::CallAside::setWaiting(
        [] { return true; },
        [&](const engine::CallAside::Ended &ended, const engine::CallAside::Stop &stop) {
            while (!ended(std::chrono::milliseconds(20))) {
                if (stopped && stop) {
                    stop();
                    ++stops;
                }
            }
        },
        [&] { return stopAsked; });

    // When the statement runs (or, with nothing to stop, one that ends by itself)
    quint16 failure = engine::NoError;
    try {
        const std::unique_ptr<engine::Table> result =
            database->openQuery(stopped ? longStatement : fixture.engine().numbers(5));
        QCOMPARE(result->rowCount(), 5);
    } catch (const engine::EngineError &error) {
        failure = error.code();
    }

    // Then a statement stopped ends with the stop as the error when the user asked for it, and
    // with the database's error when not; one not stopped gives its result
    QCOMPARE(failure, code);
    QCOMPARE(stops > 0, stopped);
    // ... and the database answers the next statement
    engine::CallAside::setWaiting({}, {});
    const std::unique_ptr<engine::Table> next = database->openQuery(fixture.engine().numbers(3));
    QCOMPARE(next->rowCount(), 3);
}

QTEST_GUILESS_MAIN(tst_StatementStop)
#include "tst_statementstop.moc"
