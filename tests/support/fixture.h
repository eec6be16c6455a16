#pragma once

// A test database with an alias file that the engine reads through DBENGINE_CONFIG, on one of
// the engines of tests/engines.ini (testengines.h): by default the one COUNTRYSUM_TEST_ENGINE
// names, SQLite when it names none. On SQLite the database is a file in a temporary folder; on
// a server, a database of its own on the server the engine's settings describe, dropped at the
// end. An engine reached through a pooler has its database made on the server as well, but its
// aliases reach it through the pooler, as many teams reach their server; the fixture's own
// statements still go to the server. The default session is closed when the fixture ends, so
// each test starts the engine afresh on its own aliases.

#include "testengines.h"

#include "db/session.h"
#include "engine/countrytable.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace testing {

// The country table as the program makes it, with the key type of the engine tested.
inline QString countrySchema(const TestEngine &engine = currentEngine())
{
    return engine.countrySchema(engine::countryTableStatement());
}

// One INSERT of Row 001 to Row <count>, each with Area i and Population 1000 i.
inline QString insertNumberedRows(int count)
{
    QStringList rows;
    for (int i = 1; i <= count; ++i)
        rows.append(QStringLiteral("('Row %1', 'Capital', %2, %3)")
                        .arg(i, 3, 10, QChar(u'0'))
                        .arg(i)
                        .arg(i * 1000));
    return QStringLiteral("INSERT INTO country VALUES ") + rows.join(QStringLiteral(", "));
}

// The settings of the PostgreSQL test server, from COUNTRYSUM_TEST_PG.
inline QHash<QString, QString> postgresSettings()
{
    return testEngine(QStringLiteral("postgres")).serverSettings();
}

// True when the aliases reach the test server through a pooler.
inline bool testsPooler()
{
    return currentEngine().isPooled();
}

// The port an alias reaches the test server by: the pooler's when the tests go through it.
inline QString aliasPort()
{
    return currentEngine().aliasPort();
}

// Skips the test when its engine's server (or pooler) is not configured.
#define COUNTRYSUM_REQUIRE_ENGINE()                                                                \
    do {                                                                                           \
        const QString missing = testing::currentEngine().missing();                                \
        if (!missing.isEmpty())                                                                    \
            QSKIP(qPrintable(missing));                                                            \
    } while (false)

// Skips a test of SQLite files when the suite runs against a server.
#define COUNTRYSUM_SQLITE_ONLY()                                                                   \
    do {                                                                                           \
        if (testing::currentEngine().isServer())                                                   \
            QSKIP("concerns SQLite files only");                                                   \
    } while (false)

class Fixture
{
public:
    // A fixture on the engine that COUNTRYSUM_TEST_ENGINE names.
    Fixture() : Fixture(currentEngine()) {}
    explicit Fixture(const TestEngine &engine) : m_engine(engine)
    {
        qputenv("DBENGINE_CONFIG", aliasFile().toUtf8());
        logInAs(m_engine.serverSettings().value(QStringLiteral("user")));
    }
    ~Fixture()
    {
        db::TSession::defaultSession().close();
        qunsetenv("DBENGINE_CONFIG");
        for (const QString &database : std::as_const(m_serverDatabases))
            run(adminDatabase(), m_engine.statement(QStringLiteral("drop database"), database));
    }

    // Makes an alias without a user name log in as the user given (at first, the server's test
    // user): through the variable the engine's client library reads, or the option file in the
    // folder it names.
    void logInAs(const QString &user) const
    {
        const QString userVariable = m_engine.value(QStringLiteral("user variable"));
        if (!userVariable.isEmpty())
            qputenv(userVariable.toLatin1().constData(), user.toUtf8());
        const QString optionHome = m_engine.value(QStringLiteral("option home"));
        if (!optionHome.isEmpty()) {
            // The client library looks for the folders of option files once, when it starts:
            // the folder stays for the process, its file is read at each login.
            static const QTemporaryDir home;
            QFile file(home.filePath(QStringLiteral("my.cnf")));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                qFatal("cannot write the option file");
            file.write("[client]\nuser = " + user.toUtf8() + "\n");
            qputenv(optionHome.toLatin1().constData(), home.path().toUtf8());
        }
    }

    const TestEngine &engine() const { return m_engine; }
    bool isServer() const { return m_engine.isServer(); }
    // Where statements go that concern no test database (making and dropping them).
    QString adminDatabase() const { return m_engine.value(QStringLiteral("admin database")); }
    // The country table as the program makes it, on this engine.
    QString countrySchema() const { return testing::countrySchema(m_engine); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString aliasFile() const { return path(QStringLiteral("aliases.ini")); }

    // Writes the alias file as given.
    void writeAliases(const QByteArray &text) const
    {
        QFile file(aliasFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write the alias file");
        file.write(text);
    }
    // The alias DBDEMOS on a database made by createDatabase() (or on a SQLite file path), on
    // the server or through the pooler as the tests run, or through the port given, with the
    // lines given added.
    QByteArray aliasText(const QString &database, const QString &port = {},
                         const QString &more = {}) const
    {
        if (!isServer())
            return "[DBDEMOS]\nDRIVER = SQLITE\nPATH = " + database.toUtf8() + "\n" + more.toUtf8();
        return QStringLiteral("[DBDEMOS]\nDRIVER = %1\nHOST = %2\nPORT = %3\nDATABASE = %4\n%5")
            .arg(m_engine.driver(), m_engine.serverSettings().value(QStringLiteral("host")),
                 port.isEmpty() ? m_engine.aliasPort() : port, database, more)
            .toUtf8();
    }
    // Points DBDEMOS at a database made by createDatabase(), as aliasText() writes it.
    void aliasTo(const QString &database, const QString &port = {}, const QString &more = {}) const
    {
        writeAliases(aliasText(database, port, more));
    }

    // Creates a database by running the statements; returns what aliasTo() takes: the SQLite
    // file's path, or the server database's name.
    QString createDatabase(const QString &name, const QStringList &statements)
    {
        QString database = path(name);
        if (isServer()) {
            database = QStringLiteral("cs_%1_%2")
                           .arg(QRandomGenerator::global()->generate(), 0, 36)
                           .arg(QString(name).replace(QRegularExpression(QStringLiteral("\\W")),
                                                      QStringLiteral("_")));
            run(adminDatabase(), m_engine.statement(QStringLiteral("create database"), database));
            m_serverDatabases.append(database);
        }
        for (const QString &statement : statements)
            run(database, statement);
        return database;
    }

    // A country table with the rows given as (name, capital, area, population) SQL values.
    QString createCountries(const QString &name, const QStringList &rows)
    {
        QStringList statements{countrySchema()};
        for (const QString &row : rows)
            statements.append(QStringLiteral("INSERT INTO country VALUES (%1)").arg(row));
        return createDatabase(name, statements);
    }

    // A country table with those rows that DBDEMOS points at; returns what createDatabase() does.
    QString useCountries(const QStringList &rows)
    {
        const QString database = createCountries(QStringLiteral("countries.sqlite"), rows);
        aliasTo(database);
        return database;
    }

    // Runs a statement in a database through a connection of its own, as another user would.
    void run(const QString &database, const QString &statement) const
    {
        withConnection(database, [&](QSqlQuery &query) { check(query, statement); });
    }

    // The rows of the country table as "Name|Capital|Area|Population", in key order.
    QStringList countryRows(const QString &database) const
    {
        QStringList rows;
        withConnection(database, [&](QSqlQuery &query) {
            check(query, QStringLiteral(
                             "SELECT Name, Capital, Area, Population FROM country ORDER BY Name"));
            while (query.next()) {
                QStringList values;
                for (int i = 0; i < 4; ++i)
                    values.append(query.value(i).isNull() ? QStringLiteral("null")
                                                          : query.value(i).toString());
                rows.append(values.join(u'|'));
            }
        });
        return rows;
    }

    // The first column of what a statement returns, run as another user would.
    QStringList firstColumn(const QString &database, const QString &statement) const
    {
        QStringList values;
        withConnection(database, [&](QSqlQuery &query) {
            check(query, statement);
            while (query.next())
                values.append(query.value(0).toString());
        });
        return values;
    }

    // The server's numbers of the program's sessions on the database.
    QStringList programSessions(const QString &database) const
    {
        return firstColumn(database, m_engine.value(QStringLiteral("program sessions")));
    }

    // A connection of its own to a database, as another user's program holds one; named name.
    // Through the pooler when the aliases go through one.
    QSqlDatabase connect(const QString &name, const QString &database, bool throughPooler) const
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(m_engine.qtDriver(), name);
        if (isServer()) {
            const auto settings = m_engine.serverSettings();
            db.setHostName(settings.value(QStringLiteral("host")));
            db.setPort(
                (throughPooler ? m_engine.aliasPort() : settings.value(QStringLiteral("port")))
                    .toInt());
            db.setUserName(settings.value(QStringLiteral("user")));
        }
        db.setDatabaseName(database);
        return db;
    }

    // Stops the test server, and starts it again as it was (waiting for the pooler to log in
    // again when the aliases go through one).
    void haltServer() const
    {
        if (!m_engine.haltServer())
            qFatal("the %s server did not stop", m_engine.titleText().constData());
    }
    void resumeServer(const QString &database) const
    {
        if (!m_engine.resumeServer())
            qFatal("the %s server did not start again", m_engine.titleText().constData());
        waitForPooler(database);
    }

    // Through the pooler, waits until it logs in to the server again: after a failed login
    // (the server stopped), pgbouncer refuses its clients for a while (server_login_retry).
    void waitForPooler(const QString &database) const
    {
        if (!m_engine.isPooled())
            return;
        for (int attempt = 0; attempt < 300; ++attempt) {
            const QString name =
                QStringLiteral("pooler-%1").arg(QRandomGenerator::global()->generate());
            bool open = false;
            {
                QSqlDatabase db = connect(name, database, true);
                open = db.open() && QSqlQuery(db).exec(QStringLiteral("SELECT 1"));
            }
            QSqlDatabase::removeDatabase(name);
            if (open)
                return;
            QTest::qWait(100);
        }
        qFatal("the pooler did not log in to the server again");
    }

    // A fingerprint of the files in the folder, to show that nothing was written.
    QByteArray snapshot() const
    {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        const QStringList files = QDir(m_dir.path()).entryList(QDir::Files, QDir::Name);
        for (const QString &f : files) {
            QFile file(path(f));
            hash.addData(f.toUtf8());
            if (file.open(QIODevice::ReadOnly))
                hash.addData(file.readAll());
        }
        return hash.result();
    }

private:
    static void check(QSqlQuery &query, const QString &statement)
    {
        if (!query.exec(statement))
            qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    }

    template <typename Use> void withConnection(const QString &database, Use &&use) const
    {
        const QString name =
            QStringLiteral("fixture-%1").arg(QRandomGenerator::global()->generate());
        {
            QSqlDatabase db = connect(name, database, false);
            if (!db.open())
                qFatal("cannot open %s: %s", qPrintable(database),
                       qPrintable(db.lastError().text()));
            QSqlQuery query(db);
            const QString start = m_engine.value(QStringLiteral("fixture session"));
            if (!start.isEmpty())
                check(query, start);
            use(query);
        }
        QSqlDatabase::removeDatabase(name);
    }

    TestEngine m_engine;
    QTemporaryDir m_dir;
    QStringList m_serverDatabases;
};

} // namespace testing
