// The program on a Galera cluster of three MariaDB nodes: the test cluster that
// COUNTRYSUM_TEST_GALERA names ("nodes=host:port,host:port,host:port;user=...;dir=..."), as
// tests/servers/galera-test-cluster.sh prints it. Each test makes a database of its own, which the
// cluster copies to every node, dropped at its end, and writes its own alias file (an alias
// NODE1, NODE2, NODE3 for each node, DRIVER = MARIADB) and option file.

#include "countrytable.h"
#include "testengines.h"

#include "db/displaytext.h"
#include "db/exception.h"
#include "db/query.h"
#include "db/session.h"
#include "engine/countrytable.h"
#include "engine/engineerror.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

// Generous: it only ends a hung test. A node cut off is told so after Galera's own suspicion
// timeout, and one that rejoins catches up first.
constexpr int WaitLimitMs = 120000;

QHash<QString, QString> clusterSettings()
{
    return testing::settingsIn(u"COUNTRYSUM_TEST_GALERA"_s);
}

// The country table with the types MariaDB takes: a key must have a length (see the tests'
// list of engines).
QString countrySchema()
{
    return testing::testEngine(u"mariadb"_s).countrySchema(engine::countryTableStatement());
}

// A node of the cluster, reached as another user would, through the server's own client.
struct Node
{
    QString host;
    QString port;
    QString user;

    // Runs statements in database (none: no database); returns the lines of what the last one
    // gives, its columns split by tabs. With causal, the node first applies every change the
    // cluster committed before, so that what another node committed is seen.
    QStringList sql(const QString &statements, const QString &database = {},
                    bool causal = true) const
    {
        QString text = causal ? u"SET SESSION wsrep_sync_wait = 1; "_s : QString();
        if (!database.isEmpty())
            text += u"USE %1; "_s.arg(database);
        QProcess client;
        client.start(u"mariadb"_s, {u"--no-defaults"_s, u"--protocol=TCP"_s, u"-h"_s, host, u"-P"_s,
                                    port, u"-u"_s, user, u"--batch"_s, u"--skip-column-names"_s,
                                    u"--raw"_s, u"-e"_s, text + statements});
        if (!client.waitForFinished(WaitLimitMs) || client.exitCode() != 0)
            qFatal("%s: %s", qPrintable(statements), client.readAllStandardError().constData());
        return QString::fromUtf8(client.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    // A status variable of the node, asked without waiting for the cluster.
    QString status(const QString &name) const
    {
        const QStringList lines = sql(u"SHOW GLOBAL STATUS LIKE '%1'"_s.arg(name), {}, false);
        return lines.isEmpty() ? QString() : lines.first().section(u'\t', 1);
    }

    // True when the node is in the cluster's primary component, with all three nodes, and
    // takes statements.
    bool inWholeCluster() const
    {
        return status(u"wsrep_ready"_s) == u"ON"_s && status(u"wsrep_cluster_size"_s) == u"3"_s;
    }
};

// The country table and the totals of the main window, on one alias: Calculate's SQL totals
// and its walk, over one state of the table.
struct Window
{
    explicit Window(const QString &alias)
    {
        country.table->setDatabaseName(alias);
        totals->setDatabaseName(alias);
        totals->setSql({u"SELECT SUM(area), SUM(population) FROM COUNTRY"_s});
        totalArea->setFieldName(u"SUM OF area"_s);
        totalArea->setDataSet(totals);
        totalPopulation->setFieldName(u"SUM OF population"_s);
        totalPopulation->setDataSet(totals);
        country.table->open();
    }

    struct Sums
    {
        int count = 0;
        double sqlArea = 0;
        double sqlPopulation = 0;
        double walkedArea = 0;
        double walkedPopulation = 0;
    };

    // As the main window's Calculate does.
    Sums calculate()
    {
        Sums sums;
        db::TReadSnapshot snapshot(*country.table->database());
        sums.count = country.table->recordCount();
        totals->close();
        totals->open();
        sums.sqlArea = totalArea->asFloat();
        sums.sqlPopulation = totalPopulation->asFloat();
        country.table->first();
        while (!country.table->isEof()) {
            sums.walkedArea += country.area->asFloat();
            sums.walkedPopulation += country.population->asFloat();
            country.table->next();
        }
        snapshot.check();
        country.table->first();
        return sums;
    }

    testing::CountryTable country;
    db::TQuery *totals = new db::TQuery(&country.owner);
    db::TFloatField *totalArea = new db::TFloatField(&country.owner);
    db::TFloatField *totalPopulation = new db::TFloatField(&country.owner);
};

// The first line of an error's message: the engine's text for its code.
QString firstLine(const db::EDatabaseError &error)
{
    return error.message().section(u"\r\n"_s, 0, 0);
}

} // namespace

class tst_Galera : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void shouldWorkOnAnyNode_data();
    void shouldWorkOnAnyNode();
    void shouldCalculateOnOneNodeWhatAnotherPosted_data();
    void shouldCalculateOnOneNodeWhatAnotherPosted();
    void shouldRefuseChangesOnNodeCutOffFromClusterUntilItRejoins();
    void shouldRefuseConflictWithAnotherNodeAsChangedByAnotherUser_data();
    void shouldRefuseConflictWithAnotherNodeAsChangedByAnotherUser();

private:
    // Runs statements in the test's database on node n (1 to 3).
    QStringList sql(int n, const QString &statements) const
    {
        return m_nodes.at(n - 1).sql(statements, m_database);
    }
    // Waits until node n is in the whole cluster again.
    bool waitForWholeCluster(int n) const
    {
        return QTest::qWaitFor([&] { return m_nodes.at(n - 1).inWholeCluster(); }, WaitLimitMs);
    }
    void writeFile(const QString &name, const QString &text) const
    {
        QFile file(m_home->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    QList<Node> m_nodes;
    std::optional<QTemporaryDir> m_home;
    QString m_database;
    // Set again at the end of the test: which node was cut off, and the second node's retries.
    int m_isolated = 0;
    QString m_retries;
};

void tst_Galera::init()
{
    db::readDecimalSeparator(QLocale::c());
    const QHash<QString, QString> settings = clusterSettings();
    if (settings.isEmpty())
        QSKIP("no Galera cluster configured (COUNTRYSUM_TEST_GALERA)");
    m_nodes.clear();
    for (const QString &address : settings.value(u"nodes"_s).split(u',', Qt::SkipEmptyParts)) {
        m_nodes.append(
            Node{address.section(u':', 0, 0), address.section(u':', 1), settings.value(u"user"_s)});
    }
    QCOMPARE(m_nodes.size(), 3);
    m_home.emplace();
    QVERIFY(m_home->isValid());
    // The client library reads the user's option file from the home folder.
    qputenv("HOME", m_home->path().toUtf8());
    qputenv("DBENGINE_CONFIG", m_home->filePath(u"aliases.ini"_s).toUtf8());
    const QString database = u"cs_%1"_s.arg(QRandomGenerator::global()->generate(), 0, 36);
    m_nodes.first().sql(u"CREATE DATABASE %1"_s.arg(database));
    m_database = database;
    sql(1, u"%1; INSERT INTO country VALUES ('A', 'Town A', 1.5, 10),"
           " ('B', 'Town B', 2.5, 20), ('C', 'Town C', 3.5, 30), ('D', 'Town D', 4.5, 40)"_s.arg(
               countrySchema()));
    // Every node has the rows before the program reads them there: a node answers from what
    // it has applied, which may lag behind what another node committed.
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(sql(n, u"SELECT COUNT(*) FROM country"_s), QStringList{u"4"_s});
    writeFile(u".my.cnf"_s, u"[client]\nuser = %1\n"_s.arg(settings.value(u"user"_s)));
    QString aliases;
    for (int n = 1; n <= 3; ++n) {
        aliases +=
            u"[NODE%1]\nDRIVER = MARIADB\nHOST = %2\nPORT = %3\nDATABASE = %4\n"_s.arg(n).arg(
                m_nodes.at(n - 1).host, m_nodes.at(n - 1).port, m_database);
    }
    writeFile(u"aliases.ini"_s, aliases);
}

void tst_Galera::cleanup()
{
    db::TSession::defaultSession().close();
    if (m_isolated) {
        const Node &node = m_nodes.at(std::exchange(m_isolated, 0) - 1);
        node.sql(u"SET GLOBAL wsrep_provider_options = 'gmcast.isolate=0'"_s, {}, false);
        if (!QTest::qWaitFor([&] { return node.inWholeCluster(); }, WaitLimitMs))
            qWarning("the node cut off did not come back to its cluster");
    }
    if (!m_retries.isEmpty()) {
        m_nodes.at(1).sql(
            u"SET GLOBAL wsrep_retry_autocommit = %1"_s.arg(std::exchange(m_retries, {})));
    }
    if (!m_database.isEmpty())
        m_nodes.first().sql(u"DROP DATABASE IF EXISTS %1"_s.arg(std::exchange(m_database, {})));
    m_home.reset();
}

void tst_Galera::shouldWorkOnAnyNode_data()
{
    QTest::addColumn<int>("node");
    QTest::newRow("the node that started the cluster") << 1;
    QTest::newRow("the second node") << 2;
    QTest::newRow("the third node") << 3;
}

void tst_Galera::shouldWorkOnAnyNode()
{
    QFETCH(int, node);
    // Given the window open on an alias naming one node
    Window window(u"NODE%1"_s.arg(node));
    testing::CountryTable &country = window.country;
    QCOMPARE(country.table->recordCount(), 4);
    QCOMPARE(country.name->displayText(), u"A"_s);

    // When a row is browsed to and edited
    country.table->next();
    QCOMPARE(country.name->displayText(), u"B"_s);
    country.table->edit();
    country.capital->setText(u"Edited"_s);
    country.table->post();

    // Then it is posted, stored on that node and on the others
    QCOMPARE(country.table->state(), db::DataSetState::Browse);
    QCOMPARE(country.capital->displayText(), u"Edited"_s);
    for (int n = 1; n <= 3; ++n) {
        QCOMPARE(sql(n, u"SELECT Capital FROM country WHERE Name = 'B'"_s),
                 QStringList{u"Edited"_s});
    }
}

void tst_Galera::shouldCalculateOnOneNodeWhatAnotherPosted_data()
{
    QTest::addColumn<int>("postedOn");
    QTest::addColumn<int>("calculatedOn");
    QTest::newRow("posted on the first node, calculated on the second") << 1 << 2;
    QTest::newRow("posted on the third node, calculated on the first") << 3 << 1;
}

void tst_Galera::shouldCalculateOnOneNodeWhatAnotherPosted()
{
    QFETCH(int, postedOn);
    QFETCH(int, calculatedOn);
    // Given two windows, on aliases naming two nodes, whose sessions read what the cluster
    // committed before (causal reads, which the node itself otherwise does not wait for)
    writeFile(u".my.cnf"_s,
              u"[client]\nuser = %1\n[countrysum]\n"
              "init-command = SET SESSION wsrep_sync_wait = 1\n"_s.arg(m_nodes.first().user));
    Window writer(u"NODE%1"_s.arg(postedOn));
    Window reader(u"NODE%1"_s.arg(calculatedOn));
    const Window::Sums before = reader.calculate();
    QCOMPARE(before.count, 4);
    QCOMPARE(before.sqlArea, 12.0);
    QCOMPARE(before.walkedPopulation, 100.0);

    // When a row is changed and posted in the one
    writer.country.table->edit();
    writer.country.area->setText(u"100.5"_s);
    writer.country.population->setText(u"1000"_s);
    writer.country.table->post();
    QCOMPARE(writer.country.table->state(), db::DataSetState::Browse);

    // Then Calculate in the other counts it, by SQL and by the walk
    const Window::Sums after = reader.calculate();
    QCOMPARE(after.count, 4);
    QCOMPARE(after.sqlArea, 111.0);
    QCOMPARE(after.sqlPopulation, 1090.0);
    QCOMPARE(after.walkedArea, 111.0);
    QCOMPARE(after.walkedPopulation, 1090.0);
}

void tst_Galera::shouldRefuseChangesOnNodeCutOffFromClusterUntilItRejoins()
{
    // Given a row being edited in the window open on the third node
    Window window(u"NODE3"_s);
    testing::CountryTable &country = window.country;
    country.table->edit();
    country.capital->setText(u"Kept"_s);

    // When the node is cut off from the two others, which go on as the cluster without it
    const Node &third = m_nodes.at(2);
    third.sql(u"SET GLOBAL wsrep_provider_options = 'gmcast.isolate=1'"_s, {}, false);
    m_isolated = 3;
    QVERIFY(
        QTest::qWaitFor([&] { return third.status(u"wsrep_ready"_s) == u"OFF"_s; }, WaitLimitMs));

    // Then the post is refused in words, and the row stays as typed, stored nowhere
    try {
        country.table->post();
        QFAIL("no error");
    } catch (const db::EDBEngineError &error) {
        QCOMPARE(error.errorCode(), quint16(engine::ServerOutOfCluster));
        QCOMPARE(firstLine(error), engine::errorCodeText(engine::ServerOutOfCluster));
        QVERIFY2(error.message().contains(u"try again once the node is back in its cluster"_s),
                 qPrintable(error.message()));
    }
    QCOMPARE(country.table->state(), db::DataSetState::Edit);
    QCOMPARE(country.capital->displayText(), u"Kept"_s);
    QCOMPARE(sql(1, u"SELECT Capital FROM country WHERE Name = 'A'"_s), QStringList{u"Town A"_s});

    // And once the node is back in the cluster, the same post is made, without opening again,
    // and the rows read again
    third.sql(u"SET GLOBAL wsrep_provider_options = 'gmcast.isolate=0'"_s, {}, false);
    QVERIFY(waitForWholeCluster(3));
    m_isolated = 0;
    country.table->post();
    QCOMPARE(country.table->state(), db::DataSetState::Browse);
    QCOMPARE(sql(1, u"SELECT Capital FROM country WHERE Name = 'A'"_s), QStringList{u"Kept"_s});
    country.table->last();
    QCOMPARE(country.name->displayText(), u"D"_s);
}

void tst_Galera::shouldRefuseConflictWithAnotherNodeAsChangedByAnotherUser_data()
{
    QTest::addColumn<QString>("retries");
    QTest::addColumn<QString>("serverText");
    // By default the node runs a statement that lost to another node's change once more
    // (wsrep_retry_autocommit): the row then no longer matches. Without, the conflict comes
    // back as a deadlock.
    QTest::newRow("statement run again by the node") << u"1"_s << QString();
    QTest::newRow("conflict given back by the node")
        << u"0"_s << u"Deadlock found when trying to get lock"_s;
}

void tst_Galera::shouldRefuseConflictWithAnotherNodeAsChangedByAnotherUser()
{
    QFETCH(QString, retries);
    QFETCH(QString, serverText);
    const Node &second = m_nodes.at(1);
    m_retries = second.sql(u"SELECT @@GLOBAL.wsrep_retry_autocommit"_s).value(0);
    second.sql(u"SET GLOBAL wsrep_retry_autocommit = %1"_s.arg(retries));
    // The program's change, once made on its node, waits there for a gate that a session of
    // the test holds, so that another node's change of the same row comes while it is under
    // way: a trigger of the program's change alone.
    sql(1, u"CREATE TABLE gate (id INT PRIMARY KEY, v INT); INSERT INTO gate VALUES (1, 0);"
           " CREATE TRIGGER held AFTER UPDATE ON country FOR EACH ROW"
           " UPDATE gate SET v = v + 1 WHERE id = 1 AND NEW.Capital = 'Mine'"_s);

    // Given a row being edited in the window open on the second node
    Window window(u"NODE2"_s);
    testing::CountryTable &country = window.country;
    country.table->edit();
    country.capital->setText(u"Mine"_s);
    QProcess gate;
    gate.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gate.start(u"mariadb"_s, {u"--no-defaults"_s, u"--protocol=TCP"_s, u"-h"_s, second.host,
                              u"-P"_s, second.port, u"-u"_s, second.user, u"--batch"_s,
                              u"--unbuffered"_s, u"--skip-column-names"_s, m_database});
    gate.write("START TRANSACTION; UPDATE gate SET v = v WHERE id = 1; SELECT 'holding';\n");
    while (!gate.canReadLine() && gate.waitForReadyRead(WaitLimitMs)) {
    }
    QCOMPARE(gate.readLine().trimmed(), QByteArray("holding"));
    const int aborted = second.status(u"wsrep_local_bf_aborts"_s).toInt();

    // When the row is posted, and the first node changes it while the post is under way
    std::atomic<bool> otherChanged = false;
    std::thread other([&] {
        // Each question is a client of its own: the thread has no event loop to wait in.
        QDeadlineTimer limit(WaitLimitMs);
        bool waiting = false;
        while (!waiting && !limit.hasExpired()) {
            waiting = second.sql(u"SELECT COUNT(*) FROM information_schema.INNODB_TRX"
                                 " WHERE trx_state = 'LOCK WAIT'"_s,
                                 {}, false) == QStringList{u"1"_s};
        }
        if (waiting) {
            sql(1, u"UPDATE country SET Population = 11 WHERE Name = 'A'"_s);
            otherChanged = true;
        }
    });
    QString message;
    quint16 code = 0;
    try {
        country.table->post();
    } catch (const db::EDBEngineError &error) {
        message = error.message();
        code = error.errorCode();
    }
    other.join();
    gate.closeWriteChannel();
    QVERIFY(gate.waitForFinished(WaitLimitMs));
    QVERIFY(otherChanged);

    // Then the post lost to the other node's change (its node aborted it), and is refused as
    // a row changed by another user, the row staying as typed
    QVERIFY2(second.status(u"wsrep_local_bf_aborts"_s).toInt() > aborted,
             "the post did not meet the other node's change");
    QCOMPARE(code, quint16(engine::RowChangedElsewhere));
    QCOMPARE(message.section(u"\r\n"_s, 0, 0), engine::errorCodeText(engine::RowChangedElsewhere));
    if (!serverText.isEmpty())
        QVERIFY2(message.contains(serverText), qPrintable(message));
    QCOMPARE(country.table->state(), db::DataSetState::Edit);
    QCOMPARE(country.capital->displayText(), u"Mine"_s);

    // And once the row is read again, showing the other change, the edit made again is posted
    QCOMPARE(sql(2, u"SELECT Population FROM country WHERE Name = 'A'"_s), QStringList{u"11"_s});
    country.table->cancel();
    QCOMPARE(country.population->displayText(), u"11"_s);
    QCOMPARE(country.capital->displayText(), u"Town A"_s);
    country.table->edit();
    country.capital->setText(u"Mine"_s);
    country.table->post();
    QCOMPARE(country.table->state(), db::DataSetState::Browse);
    QCOMPARE(sql(1, u"SELECT Capital, Population FROM country WHERE Name = 'A'"_s),
             QStringList{u"Mine\t11"_s});
}

QTEST_GUILESS_MAIN(tst_Galera)

#include "tst_galera.moc"
