// The main window on a PostgreSQL primary with a streaming standby, both on loopback and of the
// test's own (so the shared test server is left alone): when the primary stops and the standby
// is promoted, the window goes on on the new primary; an edit caught in between is kept on
// screen and stored when posted again; a server that takes no changes says so.
//
// When COUNTRYSUM_TEST_ENGINE is "pooled", the window reaches the servers through a pgbouncer
// of the test's own in transaction mode, as a team does that has its pooler follow the
// failover: the pooler sends every transaction to the primary of the moment, and once the
// standby is promoted, it is pointed at it and reads its configuration again.

#include "app/unit1.h"

#include "ui/application.h"

#include "boxanswerer.h"
#include "db/displaytext.h"
#include "db/exception.h"
#include "fixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace ui;

namespace {

constexpr int RowCount = 120;

const QString ServerScript = QStringLiteral(PG_TEST_SERVER_SCRIPT);
const QString PoolerScript = QStringLiteral(PGBOUNCER_TEST_SCRIPT);

const QStringList Totals = {u"120"_s, u"7260"_s, u"7260000"_s, u"7260"_s, u"7260000"_s};

QStringList results()
{
    return {Form1->LabelNoLines->text(), Form1->DBTextSumArea->text(),
            Form1->DBTextSumPopulation->text(), Form1->LabelArea->text(),
            Form1->LabelPopulation->text()};
}

// Does something in the window and lets the event loop run a while after it, as a user waits;
// returns the texts of the error boxes shown meanwhile.
template <typename Action> QStringList boxesOf(Action &&action)
{
    testing::BoxAnswerer answerer;
    action();
    QTest::qWait(300);
    QStringList texts;
    for (const testing::ShownBox &box : std::as_const(answerer.boxes))
        texts.append(box.text);
    return texts;
}

// Runs a command to its end and returns what it printed; a failure ends the test program, as
// the fixture's own failures do.
QString runCommand(QStringList command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(command.takeFirst(), command);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        qFatal("failed: %s", qPrintable(command.join(u' ')));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A primary server and a streaming standby of it, each in a folder of its own, made by the
// test server script. COUNTRYSUM_TEST_PG names the primary of the moment, so that the fixture
// makes and reads its databases there.
class ServerPair
{
public:
    struct Server
    {
        QString dir;
        quint16 port = 0;
        QString settings; // as the script prints them
    };

    ServerPair()
    {
        // The server runs as postgres when the test runs as root: it must reach its folder.
        if (geteuid() == 0)
            ::chmod(QFile::encodeName(m_dir.path()).constData(), 0711);
        m_primary = make(u"start"_s);
        useAsPrimary(*m_primary);
        if (testing::testsPooler()) {
            m_poolerPort = runCommand({u"bash"_s, PoolerScript, u"start"_s, poolerDir(), u"free"_s,
                                       QString::number(m_primary->port)})
                               .section(u'\n', -1)
                               .toUShort();
        }
    }
    ~ServerPair()
    {
        if (m_poolerPort)
            runCommand({u"bash"_s, PoolerScript, u"stop"_s, poolerDir()});
        for (const std::optional<Server> &server : {m_primary, m_standby}) {
            if (server)
                runCommand({u"bash"_s, ServerScript, u"stop"_s, server->dir});
        }
    }

    const Server &primary() const { return *m_primary; }
    // The port of the pooler in front of the primary; 0 when the test reaches the servers
    // directly.
    quint16 poolerPort() const { return m_poolerPort; }
    const Server &standby() const { return *m_standby; }

    void ensurePrimary()
    {
        if (!m_primary)
            promote();
    }
    // A standby of the primary of the moment, when there is none.
    void ensureStandby()
    {
        if (!m_standby)
            m_standby = make(u"standby"_s, {QString::number(m_primary->port)});
    }

    // Waits until the standby has replayed all the primary wrote.
    void waitForStandby() const
    {
        const QString written = query(*m_primary, u"SELECT pg_current_wal_lsn()::text"_s);
        for (int i = 0; i < 600; ++i) {
            if (query(*m_standby, u"SELECT pg_last_wal_replay_lsn() >= '%1'::pg_lsn"_s.arg(
                                      written)) == u"true"_s)
                return;
            QTest::qSleep(50);
        }
        qFatal("the standby did not catch up");
    }

    // Stops the primary in that mode and promotes the standby in its place.
    void failover(const QString &mode)
    {
        stopPrimary(mode);
        promote();
    }
    void stopPrimary(const QString &mode)
    {
        pgCtl(*m_primary, {u"stop"_s, u"-m"_s, mode});
        m_primary.reset();
    }
    void promote()
    {
        pgCtl(*m_standby, {u"promote"_s});
        m_primary = std::exchange(m_standby, std::nullopt);
        useAsPrimary(*m_primary);
        if (m_poolerPort) {
            runCommand({u"bash"_s, PoolerScript, u"point"_s, poolerDir(),
                        QString::number(m_primary->port)});
        }
    }

    // The first value a statement returns on that server, run from a connection of its own.
    static QString query(const Server &server, const QString &statement,
                         const QString &database = u"postgres"_s)
    {
        const QString name = u"pair-%1"_s.arg(server.port);
        QString value;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
            db.setHostName(u"127.0.0.1"_s);
            db.setPort(server.port);
            db.setUserName(u"postgres"_s);
            db.setDatabaseName(database);
            QSqlQuery q(db);
            if (!db.open() || !q.exec(statement))
                qFatal("%s: %s", qPrintable(statement),
                       qPrintable((db.isOpen() ? q.lastError() : db.lastError()).text()));
            if (q.next())
                value = q.value(0).toString();
        }
        QSqlDatabase::removeDatabase(name);
        return value;
    }

private:
    Server make(const QString &action, const QStringList &more = {})
    {
        // The script finds a port that is free, and starts the server again on another one
        // when that was taken before the server could bind it.
        Server server{m_dir.filePath(QString::number(m_made++)), 0, {}};
        server.settings =
            runCommand(QStringList{u"bash"_s, ServerScript, action, server.dir, u"free"_s} + more)
                .section(u'\n', -1);
        for (const QString &pair : server.settings.split(u';')) {
            if (pair.startsWith(u"port="_s))
                server.port = pair.mid(5).toUShort();
        }
        Q_ASSERT(server.port != 0);
        return server;
    }

    QString poolerDir() const { return m_dir.filePath(u"pooler"_s); }

    static void useAsPrimary(const Server &server)
    {
        qputenv("COUNTRYSUM_TEST_PG", server.settings.toUtf8());
    }

    static void pgCtl(const Server &server, const QStringList &arguments)
    {
        QStringList command{testing::postgresSettings().value(u"bin"_s) + u"/pg_ctl"_s, u"-D"_s,
                            server.dir + u"/data"_s, u"-w"_s};
        command += arguments;
        if (geteuid() == 0)
            command = QStringList{u"runuser"_s, u"-u"_s, u"postgres"_s, u"--"_s} + command;
        runCommand(command);
    }

    QTemporaryDir m_dir;
    int m_made = 0;
    std::optional<Server> m_primary;
    std::optional<Server> m_standby;
    quint16 m_poolerPort = 0;
};

const QString Lost = u"The connection to the database server was lost"_s;

} // namespace

class tst_Failover : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase() { m_servers.reset(); }

    void shouldGoOnOnPromotedStandby_data();
    void shouldGoOnOnPromotedStandby();
    void shouldKeepEditCaughtInFailover_data();
    void shouldKeepEditCaughtInFailover();
    void shouldSayServerTakesNoChanges_data();
    void shouldSayServerTakesNoChanges();

private:
    // Shows the window on an alias with those keys ({primary}, {standby} and {db} filled in).
    void showWindow(const QString &keys);
    // The capital of the first row, as the new primary has it.
    QString storedCapital() const
    {
        return ServerPair::query(m_servers->primary(),
                                 u"SELECT capital FROM country WHERE name = 'Row 001'"_s,
                                 m_database);
    }

    std::optional<ServerPair> m_servers;
    std::optional<testing::Fixture> m_fixture;
    QString m_database;
};

// Two hosts, the first of them the primary; only a server taking writes will do.
const QString BothHosts = u"CONNECTION = postgresql://127.0.0.1:{primary},127.0.0.1:{standby}/{db}"
                          "?target_session_attrs=read-write\nTIMEOUT = 5\n"_s;
const QString PrimaryOnly = u"HOST = 127.0.0.1\nPORT = {primary}\nDATABASE = {db}\nTIMEOUT = 5\n"_s;

void tst_Failover::initTestCase()
{
    if (testing::postgresSettings().isEmpty())
        QSKIP("no PostgreSQL server configured (COUNTRYSUM_TEST_PG)");
    db::readDecimalSeparator(QLocale::c());
    m_servers.emplace();
}

void tst_Failover::init()
{
    // A failover leaves the promoted standby alone: each case has a standby of its own.
    m_servers->ensureStandby();
    m_fixture.emplace(testing::testEngine(u"postgres"_s));
    m_database = m_fixture->createDatabase(
        u"failover"_s, {testing::countrySchema(), testing::insertNumberedRows(RowCount)});
    m_servers->waitForStandby();
}

void tst_Failover::cleanup()
{
    Application->destroyForms();
    Form1 = nullptr;
    // A case that failed half way may have left only a standby: its databases go there.
    m_servers->ensurePrimary();
    m_fixture.reset();
}

void tst_Failover::showWindow(const QString &keys)
{
    // Through the pooler, it alone is named: it knows the primary of the moment.
    QString text = u"[DBDEMOS]\nDRIVER = POSTGRES\n"_s +
                   (m_servers->poolerPort() && (keys == BothHosts || keys == PrimaryOnly)
                        ? QString(PrimaryOnly)
                              .replace(u"{primary}"_s, QString::number(m_servers->poolerPort()))
                        : keys);
    text.replace(u"{primary}"_s, QString::number(m_servers->primary().port))
        .replace(u"{standby}"_s, QString::number(m_servers->standby().port))
        .replace(u"{db}"_s, m_database);
    m_fixture->writeAliases(text.toUtf8());
    Application->createForm(Form1);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    Form1->DBGrid1->setFocus();
}

void tst_Failover::shouldGoOnOnPromotedStandby_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("primary stopped fast") << u"fast"_s;
    QTest::newRow("primary stopped immediately") << u"immediate"_s;
}

void tst_Failover::shouldGoOnOnPromotedStandby()
{
    QFETCH(QString, mode);
    // Given the window open on an alias listing the primary and its standby
    showWindow(BothHosts);
    QCOMPARE(boxesOf([] { Form1->ButtonCalculate->click(); }), QStringList());

    // When the primary stops and the standby is promoted
    m_servers->failover(mode);

    // Then a move, a Calculate and an edit posted all work on the new primary, without a word
    QCOMPARE(boxesOf([] { QTest::keyClick(Form1->DBGrid1, Qt::Key_End, Qt::ControlModifier); }),
             QStringList());
    QCOMPARE(Form1->TablePaysName->displayText(), u"Row 120"_s);
    QCOMPARE(boxesOf([] { Form1->ButtonCalculate->click(); }), QStringList());
    QCOMPARE(results(), Totals);
    QTest::keyClick(Form1->DBGrid1, Qt::Key_Home, Qt::ControlModifier);
    Form1->TablePays->edit();
    Form1->TablePaysCapital->setText(u"Moved"_s);
    Form1->TablePays->post();
    QCOMPARE(storedCapital(), u"Moved"_s);
}

void tst_Failover::shouldKeepEditCaughtInFailover_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("underWay"); // else the primary is gone before the post
    QTest::newRow("primary stopped fast before the post") << u"fast"_s << false;
    QTest::newRow("primary stopped immediately before the post") << u"immediate"_s << false;
    QTest::newRow("primary stopped fast while the post is under way") << u"fast"_s << true;
    QTest::newRow("primary stopped immediately while the post is under way")
        << u"immediate"_s << true;
}

void tst_Failover::shouldKeepEditCaughtInFailover()
{
    QFETCH(QString, mode);
    QFETCH(bool, underWay);
    // Given a row being edited in the window open on the primary and its standby, and, when
    // the post is to be under way, a trigger that keeps the server busy with it
    if (underWay) {
        m_fixture->run(m_database, u"CREATE FUNCTION slowly() RETURNS trigger AS $$ BEGIN"
                                   " PERFORM pg_sleep(30); RETURN NEW; END $$ LANGUAGE plpgsql"_s);
        m_fixture->run(m_database, u"CREATE TRIGGER slowly BEFORE UPDATE ON country"
                                   " FOR EACH ROW EXECUTE FUNCTION slowly()"_s);
        m_servers->waitForStandby();
    }
    showWindow(BothHosts);
    Form1->TablePays->edit();
    Form1->TablePaysCapital->setText(u"Kept"_s);

    // When the primary stops before the post, or while the post is under way
    std::thread stopping;
    const auto joinStopping = qScopeGuard([&] {
        if (stopping.joinable())
            stopping.join();
    });
    if (underWay) {
        stopping = std::thread([&] {
            QTest::qSleep(500);
            m_servers->stopPrimary(mode);
        });
    } else {
        m_servers->stopPrimary(mode);
    }

    // Then the post ends with the lost connection, well within the alias's bound, and the row
    // stays in edit mode with the text typed. A pooler keeps the program's connection when the
    // primary stops while it is idle, and holds the post while it tries to reach the server:
    // the post then ends at the alias's bound, as one the server does not answer.
    QElapsedTimer timer;
    timer.start();
    try {
        Form1->TablePays->post();
        QFAIL("no error");
    } catch (const db::EDBEngineError &error) {
        QCOMPARE(error.message().section(u"\r\n"_s, 0, 0),
                 testing::testsPooler() && !underWay
                     ? u"The database server did not answer in time"_s
                     : Lost);
    }
    if (stopping.joinable())
        stopping.join();
    QVERIFY2(timer.elapsed() < 5000 + 3000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(Form1->TablePays->state(), db::DataSetState::Edit);
    QCOMPARE(Form1->TablePaysCapital->displayText(), u"Kept"_s);

    // And once the standby is promoted (and the trigger gone), posting again stores it there
    m_servers->promote();
    if (underWay)
        ServerPair::query(m_servers->primary(), u"DROP TRIGGER slowly ON country"_s, m_database);
    Form1->TablePays->post();
    QCOMPARE(Form1->TablePays->state(), db::DataSetState::Browse);
    QCOMPARE(storedCapital(), u"Kept"_s);
}

void tst_Failover::shouldSayServerTakesNoChanges_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("standby"); // else the primary is made read-only
    // A pooler is pointed at the primary.
    if (!testing::testsPooler()) {
        QTest::newRow("alias naming only the standby")
            << u"CONNECTION = postgresql://127.0.0.1:{standby}/{db}\nTIMEOUT = 5\n"_s << true;
    }
    QTest::newRow("primary made read-only while the window is open") << PrimaryOnly << false;
}

void tst_Failover::shouldSayServerTakesNoChanges()
{
    QFETCH(QString, keys);
    QFETCH(bool, standby);
    // Given a row being edited in the window open on a server that takes no changes
    showWindow(keys);
    QCOMPARE(Form1->TablePaysName->displayText(), u"Row 001"_s);
    const ServerPair::Server primary = m_servers->primary();
    const auto readOnly = [&](bool on) {
        ServerPair::query(primary, on ? u"ALTER SYSTEM SET default_transaction_read_only = on"_s
                                      : u"ALTER SYSTEM RESET default_transaction_read_only"_s);
        ServerPair::query(primary, u"SELECT pg_reload_conf()"_s);
        // The setting reaches the window's session before its next statement.
        QTest::qSleep(300);
    };
    const auto writable = qScopeGuard([&] {
        if (!standby)
            readOnly(false);
    });
    if (!standby)
        readOnly(true);
    Form1->TablePays->edit();
    Form1->TablePaysCapital->setText(u"Kept"_s);

    // When the row is posted, it says so in words, and the row stays as typed
    try {
        Form1->TablePays->post();
        QFAIL("no error");
    } catch (const db::EDBEngineError &error) {
        QCOMPARE(error.message().split(u"\r\n"_s).mid(0, 4),
                 (QStringList{u"The server takes no changes: it is a read-only standby or in"
                              " read-only mode"_s,
                              u"The change is kept here: post it again once the alias reaches the"
                              " primary server (list it, with target_session_attrs=read-write),"
                              " or ask the server's administrator"_s,
                              u"Cannot change the table"_s, u"Table: country"_s}));
    }
    QCOMPARE(Form1->TablePays->state(), db::DataSetState::Edit);
    QCOMPARE(Form1->TablePaysCapital->displayText(), u"Kept"_s);

    // And once the server takes changes, posting again stores it
    if (standby)
        m_servers->failover(u"fast"_s);
    else
        readOnly(false);
    Form1->TablePays->post();
    QCOMPARE(storedCapital(), u"Kept"_s);
}

int main(int argc, char *argv[])
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    TApplication application(argc, argv);
    tst_Failover test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_failover.moc"
