#include "fixture.h"

#include "db/exception.h"
#include "db/session.h"

#include <QCoreApplication>
#include <QSignalSpy>

using namespace Qt::Literals::StringLiterals;

class tst_Session : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldReportMissingDriverAsStartupError();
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

QTEST_GUILESS_MAIN(tst_Session)
#include "tst_session.moc"
