// The Calculate command of the main window while other users write to the table: its figures
// are of one state of the table, and a read that fails in the middle of the walk ends the
// command once. Runs on SQLite and on the test server.

#include "app/unit1.h"

#include "ui/application.h"

#include "boxanswerer.h"
#include "db/datasource.h"
#include "db/displaytext.h"
#include "fixture.h"
#include "stallingproxy.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <functional>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace ui;

namespace {

constexpr int RowCount = 120;

const QStringList TotalsBefore = {u"120"_s, u"7260"_s, u"7260000"_s, u"7260"_s, u"7260000"_s};

// The five results as the window shows them.
QStringList results()
{
    return {Form1->LabelNoLines->text(), Form1->DBTextSumArea->text(),
            Form1->DBTextSumPopulation->text(), Form1->LabelArea->text(),
            Form1->LabelPopulation->text()};
}

// Does something once, when the walk has moved that many rows.
class WalkStep : public db::TDataLink
{
public:
    WalkStep(int step, std::function<void()> action) : m_step(step), m_action(std::move(action))
    {
        setDataSource(Form1->DataSourcePays);
    }
    void dataSetScrolled(int) override { moved(); }
    void dataSetChanged() override { moved(); }

private:
    void moved()
    {
        if (m_action && ++m_moves == m_step)
            std::exchange(m_action, {})();
    }
    int m_step;
    int m_moves = 0;
    std::function<void()> m_action;
};

// Clicks Calculate and lets the event loop run a while after it, as a user waits; returns the
// texts of the error boxes shown meanwhile.
QStringList clickCalculate()
{
    testing::BoxAnswerer answerer;
    Form1->ButtonCalculate->click();
    QTest::qWait(300);
    QStringList texts;
    for (const testing::ShownBox &box : std::as_const(answerer.boxes))
        texts.append(box.text);
    return texts;
}

const QString ReadAgain = u"The table was changed by another user while it was being read\r\n"
                          "What was read is of more than one moment: read it again."_s;

} // namespace

class tst_CalculateShared : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void shouldShowFiguresOfOneStateWhileOthersCommit_data();
    void shouldShowFiguresOfOneStateWhileOthersCommit();
    void shouldEndWalkThatCannotReadWithOneBoxAndRecover_data();
    void shouldEndWalkThatCannotReadWithOneBoxAndRecover();
    void shouldSayColumnsChangedOnceAndReadThemAgain();
    void shouldShowTheCountAndSayWhyTheSumsCannotBeRead();

private:
    void loadForm(const QString &journal, const std::function<void()> &alias = {});

    std::optional<testing::Fixture> m_fixture;
    QString m_database;
};

void tst_CalculateShared::init()
{
    COUNTRYSUM_REQUIRE_ENGINE();
    db::readDecimalSeparator(QLocale::c());
    m_fixture.emplace();
}

void tst_CalculateShared::cleanup()
{
    Application->destroyForms();
    Form1 = nullptr;
    m_fixture.reset();
}

void tst_CalculateShared::loadForm(const QString &journal, const std::function<void()> &alias)
{
    // The totals are 7260 and 7260000.
    QStringList statements{testing::countrySchema(), testing::insertNumberedRows(RowCount)};
    if (!m_fixture->isServer())
        statements.prepend(u"PRAGMA journal_mode = %1"_s.arg(journal));
    m_database = m_fixture->createDatabase(u"countries.sqlite"_s, statements);
    if (alias)
        alias();
    else
        m_fixture->aliasTo(m_database);
    Application->createForm(Form1);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void tst_CalculateShared::shouldShowFiguresOfOneStateWhileOthersCommit_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("totalsAfter");

    // Each change is committed by another user when the walk has passed row 10, so that a walk
    // reading the table as it is now would add a row twice, skip one or add one the count has
    // not seen.
    const QList<std::pair<const char *, QString>> changes{
        {"a row walked renamed ahead",
         u"UPDATE country SET Name = 'Row 999' WHERE Name = 'Row 005'"_s},
        {"a row ahead renamed behind",
         u"UPDATE country SET Name = 'Row 000' WHERE Name = 'Row 100'"_s},
        {"a row inserted ahead", u"INSERT INTO country VALUES ('Row 500', 'C', 7000000, 1)"_s},
        {"a row ahead deleted", u"DELETE FROM country WHERE Name = 'Row 100'"_s},
    };
    // Where the database holds one state for a reader while others write (SQLite in
    // write-ahead-log mode, a server), the figures are of the state before the change. A SQLite
    // file in rollback-journal mode could hold it only by keeping the writer waiting for the
    // walk: the writer goes on, and the figures are refused as being of two moments.
    const testing::TestEngine &engine = testing::currentEngine();
    for (const auto &[name, change] : changes) {
        if (engine.isServer()) {
            QTest::addRow("%s, %s", engine.titleText().constData(), name)
                << QString() << change << TotalsBefore;
            continue;
        }
        QTest::addRow("write-ahead log, %s", name) << u"WAL"_s << change << TotalsBefore;
        QTest::addRow("rollback journal, %s", name) << u"DELETE"_s << change << QStringList();
    }
}

void tst_CalculateShared::shouldShowFiguresOfOneStateWhileOthersCommit()
{
    QFETCH(QString, journal);
    QFETCH(QString, change);
    QFETCH(QStringList, totalsAfter);
    loadForm(journal);
    // Given another user who commits a change in the middle of the walk
    WalkStep step(10, [&] {
        // A long walk lets the file go between its reads, so a writer can come in: here, on
        // the return to the event loop.
        QCoreApplication::processEvents();
        m_fixture->run(m_database, change);
    });

    // When Calculate is clicked
    const QStringList boxes = clickCalculate();

    // Then the five figures are of the state before the change, or refused with a word
    if (totalsAfter.isEmpty()) {
        QCOMPARE(boxes, QStringList{ReadAgain});
    } else {
        QCOMPARE(boxes, QStringList());
        QCOMPARE(results(), totalsAfter);
    }
    // And the table was left to the writer: the next Calculate reads the state after it
    QCOMPARE(clickCalculate(), QStringList());
    const QStringList after = results();
    QCOMPARE(after.at(1), after.at(3));
    QCOMPARE(after.at(2), after.at(4));
}

void tst_CalculateShared::shouldEndWalkThatCannotReadWithOneBoxAndRecover_data()
{
    QTest::addColumn<bool>("stall");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<int>("rowsAfter");
    if (!testing::currentEngine().isServer()) {
        QTest::newRow("file locked by another program") << false << QString() << 0;
        return;
    }
    QTest::newRow("server stopped") << false << QString() << 0;
    // Within the bound of the alias's TIMEOUT, as every call. The rows of a small table come
    // before the walk begins: this one has more after them than the walk has on its way.
    QTest::newRow("server stops answering")
        << true << u"The database server did not answer in time"_s << 400000;
}

void tst_CalculateShared::shouldEndWalkThatCannotReadWithOneBoxAndRecover()
{
    QFETCH(bool, stall);
    QFETCH(QString, headline);
    QFETCH(int, rowsAfter);
    // Given a walk that can no longer read when it has passed row 10: another program locks the
    // SQLite file (in rollback-journal mode, where the lock keeps readers out), the server
    // stops, or it stops answering
    std::optional<testing::StallingProxy> proxy;
    if (stall) {
        proxy.emplace(m_fixture->engine().serverSettings().value(u"port"_s).toUShort());
        loadForm({}, [&] {
            // Rows walked after the others, adding nothing to the totals.
            m_fixture->run(m_database,
                           u"INSERT INTO country SELECT CONCAT('Wide ', LPAD(CAST(i AS CHAR(6)), 6,"
                           " '0')), 'Capital', 0, 0 FROM (%1) n"_s.arg(
                               m_fixture->engine().numbers(rowsAfter)));
            m_fixture->aliasTo(m_database, QString::number(proxy->port()), u"TIMEOUT = 2\n"_s);
        });
    } else {
        loadForm(u"DELETE"_s);
    }
    const QString locker = u"locker"_s;
    std::function<void()> cause;
    std::function<void()> causeGone;
    if (stall) {
        cause = [&] { proxy->setStalled(true); };
        causeGone = [&] { proxy->setStalled(false); };
    } else if (m_fixture->isServer()) {
        cause = [&] { m_fixture->haltServer(); };
        causeGone = [&] { m_fixture->resumeServer(m_database); };
    } else {
        cause = [&] {
            QCoreApplication::processEvents();
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, locker);
            db.setDatabaseName(m_database);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(u"BEGIN EXCLUSIVE"_s));
        };
        causeGone = [&] {
            QVERIFY(QSqlQuery(QSqlDatabase::database(locker)).exec(u"ROLLBACK"_s));
            QSqlDatabase::database(locker).close();
        };
    }
    WalkStep step(10, cause);

    // When Calculate is clicked, one box tells why, and nothing else comes while the cause stays
    const QStringList boxes = clickCalculate();
    QCOMPARE(boxes.size(), 1);
    if (!headline.isEmpty())
        QCOMPARE(boxes.first().section(u"\r\n"_s, 0, 0), headline);
    QCOMPARE(results().mid(3), (QStringList{u"0"_s, u"0"_s}));
    QCOMPARE(clickCalculate().size(), 1);

    // Then once the cause is gone, the next Calculate reads again and is right
    causeGone();
    QCOMPARE(clickCalculate(), QStringList());
    QStringList totals = TotalsBefore;
    totals.first() = QString::number(RowCount + rowsAfter);
    QCOMPARE(results(), totals);
    QSqlDatabase::removeDatabase(locker);
}

void tst_CalculateShared::shouldSayColumnsChangedOnceAndReadThemAgain()
{
    // A server that keeps the statements prepared for a session as they were (PostgreSQL) ends
    // those whose result's columns another user changed; one that prepares them again by itself
    // has no such statement to say so of.
    const QString retype = m_fixture->engine().value(u"retype a column"_s);
    if (retype.isEmpty())
        QSKIP("concerns a server's prepared statements, which this engine keeps no stale one of");
    // Given another user who changed the type of a column the grid reads, to one its field takes
    loadForm({});
    m_fixture->run(m_database, retype);

    // When Calculate is clicked, its one state is lost with the statement the change made
    // stale, and it says why once
    const QStringList boxes = clickCalculate();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith(u"The columns of the table were changed"_s),
             qPrintable(boxes.first()));

    // Then the next Calculate reads the columns again and is right
    QCOMPARE(clickCalculate(), QStringList());
    QCOMPARE(results(), TotalsBefore);
}

void tst_CalculateShared::shouldShowTheCountAndSayWhyTheSumsCannotBeRead()
{
    // Given the figures of a first Calculate, another user who then adds a row, and the engine's
    // sums asking for a column that is not there
    loadForm(u"WAL"_s);
    QCOMPARE(clickCalculate(), QStringList());
    QCOMPARE(results(), TotalsBefore);
    m_fixture->run(m_database, u"INSERT INTO country VALUES ('Zz', 'Zz', 1, 1)"_s);
    const QStringList sums = Form1->Query1->sql();
    Form1->Query1->setSql({u"SELECT SUM(area), SUM(nothing) FROM COUNTRY"_s});

    // When Calculate is clicked, one box gives the engine's reason
    const QStringList boxes = clickCalculate();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains(u"nothing"_s), qPrintable(boxes.first()));

    // Then the count is this click's, no sums show, and the walk, which did not begin, leaves
    // the first click's totals marked as not this click's
    QCOMPARE(results(), (QStringList{u"121"_s, QString(), QString(), u"7260"_s, u"7260000"_s}));
    QVERIFY(!Form1->LabelArea->isEnabled());
    // And once the sums ask for what is there, the next Calculate gives this state's figures
    Form1->Query1->setSql(sums);
    QCOMPARE(clickCalculate(), QStringList());
    QCOMPARE(results(), (QStringList{u"121"_s, u"7261"_s, u"7260001"_s, u"7261"_s, u"7260001"_s}));
}

int main(int argc, char *argv[])
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    TApplication application(argc, argv);
    tst_CalculateShared test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_calculateshared.moc"
