#pragma once

// A test database with an alias file that the engine reads through DBENGINE_CONFIG. The
// database is a SQLite file in a temporary folder, or, when COUNTRYSUM_TEST_ENGINE is
// "postgres", a database of its own on the server that COUNTRYSUM_TEST_PG names
// ("host=...;port=...;user=...;password=..."), dropped at the end. When it is "pooled", the
// database is made on that server as well, but the aliases reach it through the pooler that
// COUNTRYSUM_TEST_POOLER names ("host=...;port=...;dir=...", a pgbouncer in transaction mode),
// as many teams reach their server; the fixture's own statements still go to the server. The
// default session is closed when the fixture ends, so each test starts the engine afresh on
// its own aliases.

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

// The country table as the program makes it.
inline const QString CountrySchema = engine::countryTableStatement();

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

inline QHash<QString, QString> settingsIn(const char *variable)
{
    QHash<QString, QString> settings;
    const QString text = qEnvironmentVariable(variable);
    for (const QString &pair : text.split(u';', Qt::SkipEmptyParts))
        settings.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    return settings;
}

// The settings of the test server, from COUNTRYSUM_TEST_PG.
inline QHash<QString, QString> postgresSettings()
{
    return settingsIn("COUNTRYSUM_TEST_PG");
}

// The settings of the pooler in front of it, from COUNTRYSUM_TEST_POOLER.
inline QHash<QString, QString> poolerSettings()
{
    return settingsIn("COUNTRYSUM_TEST_POOLER");
}

// True when the aliases reach the test server through the pooler.
inline bool testsPooler()
{
    return qEnvironmentVariable("COUNTRYSUM_TEST_ENGINE") == QStringLiteral("pooled");
}

inline bool testsPostgres()
{
    return qEnvironmentVariable("COUNTRYSUM_TEST_ENGINE") == QStringLiteral("postgres") ||
           testsPooler();
}

// The port an alias reaches the test server by: the pooler's when the tests go through it.
inline QString aliasPort()
{
    return (testsPooler() ? poolerSettings() : postgresSettings()).value(QStringLiteral("port"));
}

// The engines a test database can be made on.
enum class TestEngine { SQLite, Postgres };

// The engines there are to test: SQLite always, PostgreSQL when its server is configured.
// A test that runs over them makes one data row per engine, named by engineName().
inline QList<TestEngine> testEngines()
{
    QList<TestEngine> engines{TestEngine::SQLite};
    if (!postgresSettings().isEmpty())
        engines.append(TestEngine::Postgres);
    return engines;
}

inline const char *engineName(TestEngine engine)
{
    return engine == TestEngine::Postgres ? "PostgreSQL" : "SQLite";
}

// Skips the test when it runs against PostgreSQL without a server.
#define COUNTRYSUM_REQUIRE_ENGINE()                                                                \
    do {                                                                                           \
        if (testing::testsPostgres() && testing::postgresSettings().isEmpty())                     \
            QSKIP("no PostgreSQL server configured (COUNTRYSUM_TEST_PG)");                         \
        if (testing::testsPooler() && testing::poolerSettings().isEmpty())                         \
            QSKIP("no pooler configured (COUNTRYSUM_TEST_POOLER)");                                \
    } while (false)

// Skips a test of SQLite files when the suite runs against PostgreSQL.
#define COUNTRYSUM_SQLITE_ONLY()                                                                   \
    do {                                                                                           \
        if (testing::testsPostgres())                                                              \
            QSKIP("concerns SQLite files only");                                                   \
    } while (false)

class Fixture
{
public:
    // A fixture on the engine that COUNTRYSUM_TEST_ENGINE names.
    Fixture() : Fixture(testsPostgres() ? TestEngine::Postgres : TestEngine::SQLite) {}
    explicit Fixture(TestEngine engine) : m_engine(engine)
    {
        qputenv("DBENGINE_CONFIG", aliasFile().toUtf8());
        // An alias without a user name logs in as the server's default user.
        if (isPostgres())
            qputenv("PGUSER", postgresSettings().value(QStringLiteral("user")).toUtf8());
    }
    ~Fixture()
    {
        db::TSession::defaultSession().close();
        qunsetenv("DBENGINE_CONFIG");
        for (const QString &database : std::as_const(m_serverDatabases))
            run(QStringLiteral("postgres"),
                QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(database));
    }

    bool isPostgres() const { return m_engine == TestEngine::Postgres; }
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
    // Points DBDEMOS at a database made by createDatabase() (or at a SQLite file path), on
    // the server or through the pooler as the tests run.
    void aliasTo(const QString &database) const
    {
        if (!isPostgres()) {
            writeAliases("[DBDEMOS]\nDRIVER = SQLITE\nPATH = " + database.toUtf8() + "\n");
            return;
        }
        const auto pg = postgresSettings();
        writeAliases(
            QStringLiteral("[DBDEMOS]\nDRIVER = POSTGRES\nHOST = %1\nPORT = %2\nDATABASE = %3\n")
                .arg(pg.value(QStringLiteral("host")), aliasPort(), database)
                .toUtf8());
    }

    // Creates a database by running the statements; returns what aliasTo() takes: the SQLite
    // file's path, or the server database's name.
    QString createDatabase(const QString &name, const QStringList &statements)
    {
        QString database = path(name);
        if (isPostgres()) {
            database = QStringLiteral("cs_%1_%2")
                           .arg(QRandomGenerator::global()->generate(), 0, 36)
                           .arg(QString(name).replace(QRegularExpression(QStringLiteral("\\W")),
                                                      QStringLiteral("_")));
            run(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(database));
            m_serverDatabases.append(database);
        }
        for (const QString &statement : statements)
            run(database, statement);
        return database;
    }

    // A country table with the rows given as (name, capital, area, population) SQL values.
    QString createCountries(const QString &name, const QStringList &rows)
    {
        QStringList statements{CountrySchema};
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

    // The server's numbers of the program's sessions on the database (PostgreSQL).
    QStringList programSessions(const QString &database) const
    {
        return firstColumn(database, QStringLiteral("SELECT pid FROM pg_stat_activity"
                                                    " WHERE datname = current_database()"
                                                    " AND application_name = 'countrysum'"));
    }

    // Through the pooler, waits until it logs in to the server again: after a failed login
    // (the server stopped), pgbouncer refuses its clients for a while (server_login_retry).
    void waitForPooler(const QString &database) const
    {
        if (!testsPooler())
            return;
        for (int attempt = 0; attempt < 300; ++attempt) {
            const QString name =
                QStringLiteral("pooler-%1").arg(QRandomGenerator::global()->generate());
            bool open = false;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
                db.setHostName(postgresSettings().value(QStringLiteral("host")));
                db.setPort(aliasPort().toInt());
                db.setUserName(postgresSettings().value(QStringLiteral("user")));
                db.setDatabaseName(database);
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
            QSqlDatabase db;
            if (isPostgres()) {
                const auto pg = postgresSettings();
                db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
                db.setHostName(pg.value(QStringLiteral("host")));
                db.setPort(pg.value(QStringLiteral("port")).toInt());
                db.setUserName(pg.value(QStringLiteral("user")));
            } else {
                db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            }
            db.setDatabaseName(database);
            if (!db.open())
                qFatal("cannot open %s: %s", qPrintable(database),
                       qPrintable(db.lastError().text()));
            QSqlQuery query(db);
            use(query);
        }
        QSqlDatabase::removeDatabase(name);
    }

    TestEngine m_engine;
    QTemporaryDir m_dir;
    QStringList m_serverDatabases;
};

} // namespace testing
