/*
 * Runs a CountryTable against a live PostgreSQL server and compares what it shows, or the error it
 * raises, with what the server holds. A test builds a database through its Fixture, points an
 * alias at it and then opens the table, so the alias, the login prompt and the environment have to
 * be in place before open(). The server's address and password come from m_pg, which init() fills
 * before a test runs. The login prompt, the environment variables and the password of the server
 * role outlive a single test, so cleanup() and scope guards put them back. Data functions supply
 * the rows; placeholders such as {host} in them are filled in by withServer() once the database
 * name is known.
 */
#include "fixture.h"

#include "countrytable.h"
#include "db/exception.h"

#include <QProcess>
#include <QScopeGuard>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace testing;

// What only a database server does at opening: logging in, finding the table and its columns
// in the catalog, and reading the client library's own settings.
class tst_Postgres : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    // The prompts set by the tests capture local variables by reference, while the default session
    // lives on after the test. Removing the prompt here keeps a later connection from calling into
    // a stack frame that is gone.
    void cleanup() { db::TSession::defaultSession().setLoginPrompt({}); }
    void shouldLogInWithPromptedPassword();
    void shouldFailOpeningWhenLoginIsRefused_data();
    void shouldFailOpeningWhenLoginIsRefused();
    void shouldAskAgainWhenServerRefusesPasswordOnReconnecting();
    void shouldLeaveHostAndPortToTheClientLibrary_data();
    void shouldLeaveHostAndPortToTheClientLibrary();
    void shouldFindTableAsSearchPathDoes_data();
    void shouldFindTableAsSearchPathDoes();
    void shouldReadCatalogAgainWhenColumnTypeChanges_data();
    void shouldReadCatalogAgainWhenColumnTypeChanges();
    void shouldPostAgainOnceTableIsBackInShape_data();
    void shouldPostAgainOnceTableIsBackInShape();
    void shouldOpenThroughClientLibrarySettings_data();
    void shouldOpenThroughClientLibrarySettings();
    void shouldOpenWhatPsqlOpensOnTheSameSettings_data();
    void shouldOpenWhatPsqlOpensOnTheSameSettings();
    void shouldRefuseClientLibrarySettings_data();
    void shouldRefuseClientLibrarySettings();

private:
    QString withServer(QString text, const QString &database) const;
    // Returns the name of the database it creates. The text in keys is appended to the alias as it
    // stands, so each key needs its own line ending in a newline.
    QString loginAlias(Fixture &fixture, const QString &keys = {});
    // Looked up by the keys host, port, password, dir (the folder of the local socket) and bin
    // (the folder holding psql). An empty hash means that no server is configured, and init() then
    // skips the test.
    QHash<QString, QString> m_pg;
};

void tst_Postgres::init()
{
    // Qt Test calls init() before every data row as well, so the settings are read afresh each
    // time, and QSKIP leaves out just the row about to run.
    m_pg = postgresSettings();
    if (m_pg.isEmpty())
        QSKIP("no PostgreSQL server configured (COUNTRYSUM_TEST_PG)");
    // On the server, or through the pooler when the tests run so.
    if (!testsPooler())
        qputenv("COUNTRYSUM_TEST_ENGINE", "postgres");
    COUNTRYSUM_REQUIRE_ENGINE();
}

// Creates the rows A and B and an alias that gives a user name but no password, so that opening
// the table has to go through the session's login prompt.
QString tst_Postgres::loginAlias(Fixture &fixture, const QString &keys)
{
    const QString database = fixture.createCountries(u"login"_s, letterRows(u"AB"_s));
    fixture.writeAliases(u"[DBDEMOS]\nDRIVER = POSTGRES\nHOST = %1\nPORT = %2\nDATABASE = %3\n"
                         "USER NAME = countrysum_login\n"_s
                             .arg(m_pg.value(u"host"_s), m_pg.value(u"port"_s), database)
                             .toUtf8() +
                         keys.toUtf8());
    return database;
}

void tst_Postgres::shouldLogInWithPromptedPassword()
{
    Fixture fixture;
    loginAlias(fixture);
    QStringList asked;
    // The prompt receives the alias name and may change the user name and the password in place.
    // Returning true goes on with the login, returning false cancels it.
    db::TSession::defaultSession().setLoginPrompt(
        [&](const QString &database, QString &userName, engine::Secret &password) {
            asked << database << userName;
            password = engine::Secret(m_pg.value(u"password"_s));
            return true;
        });
    CountryTable country;
    country.table->open();
    // Each call of the prompt appends two strings, so a list of exactly two also proves that the
    // user was asked once.
    QCOMPARE(asked, (QStringList{u"DBDEMOS"_s, u"countrysum_login"_s}));
    QCOMPARE(country.name->displayText(), u"A"_s);
}

// The cancelled row expects a message of the program itself, while the wrong password expects the
// server's own wording to reach the user.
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
    // The password is handed over in both rows, and the return value alone tells a cancelled login
    // from a refused one.
    db::TSession::defaultSession().setLoginPrompt(
        [&](const QString &, QString &, engine::Secret &typed) {
            typed = engine::Secret(password);
            return !cancel;
        });
    CountryTable country;
    try {
        country.table->open();
        QFAIL("no error");
    } catch (const db::EDatabaseError &error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
        // An empty password has to be let through first, because contains() is true for an empty
        // string and the cancelled row would fail on any message.
        QVERIFY(password.isEmpty() || !error.message().contains(password));
    }
    // A refused login must leave the table closed, not half open.
    QVERIFY(!country.table->isActive());
}

void tst_Postgres::shouldAskAgainWhenServerRefusesPasswordOnReconnecting()
{
    // Given a table opened with the password typed at the login, where the client library
    // tries each connection twice, with SSL and without (as sslmode=prefer does against a
    // server with SSL),
    Fixture fixture;
    // With sslmode=allow libpq tries without SSL first and then again with it, so one wrong
    // password can be refused twice within a single connection attempt.
    loginAlias(fixture, u"SSLMODE = allow\n"_s);
    // The answers in the order they are asked for: the opening, the first reconnect, the second
    // reconnect. A fourth prompt would get an empty string from value(), and the checks on the
    // counter would show it.
    QStringList typed{m_pg.value(u"password"_s), u"not-the-password"_s, u"new-password"_s};
    int asked = 0;
    db::TSession::defaultSession().setLoginPrompt(
        [&](const QString &, QString &, engine::Secret &password) {
            password = engine::Secret(typed.value(asked++));
            return true;
        });
    // A role belongs to the whole server and not to the test's database, so its changed password
    // would break the logins of later tests. The guard also runs when a failed check returns
    // early, and being declared after the fixture it runs while the fixture still exists.
    const auto restore = qScopeGuard([&] {
        fixture.run(u"postgres"_s,
                    u"ALTER ROLE countrysum_login PASSWORD '%1'"_s.arg(m_pg.value(u"password"_s)));
    });
    CountryTable country;
    country.table->open();
    QCOMPARE(asked, 1);

    // when the user's password changes on the server and the session ends,
    fixture.run(u"postgres"_s, u"ALTER ROLE countrysum_login PASSWORD 'new-password'"_s);
    // This one statement both ends the sessions of the role and lists them, giving one row for
    // each session it found.
    const QString sessions =
        u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'countrysum_login'"_s;
    fixture.run(u"postgres"_s, sessions);
    // pg_terminate_backend only sends a signal, so the session may live on for a moment. Polling
    // with the same statement signals any session still there and goes on once no row comes back;
    // without the wait, the next action could still use the old connection.
    QTRY_VERIFY(fixture.firstColumn(u"postgres"_s, sessions).isEmpty());

    // the next action asks for the password again: a wrong one fails it with the server's
    // refusal, said once,
    try {
        country.table->first();
        QFAIL("no error");
    } catch (const db::EDBEngineError &error) {
        // Both tries, without and with SSL, are refused for the same reason, and the user should
        // read that reason once and not twice.
        QCOMPARE(error.message().count(u"password authentication failed"_s), 1);
        // Both typed passwords, not-the-password and new-password, end in "-password". The
        // server's phrase "password authentication failed" has no hyphen before the word, so it
        // does not trip this check.
        QVERIFY(!error.message().contains(u"-password"_s));
    }
    QCOMPARE(asked, 2);

    // and the right one connects, and the action works.
    country.table->first();
    // The table was not opened again after the failed action, so this also shows that a failed
    // reconnect leaves it usable and that the wrong password was not silently tried again.
    QCOMPARE(asked, 3);
    QCOMPARE(country.name->displayText(), u"A"_s);
}

// The column holds a key into m_pg, not an address: "host" gives the network address and "dir" the
// socket's folder. libpq takes a PGHOST that starts with a slash as such a folder.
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
    // qgetenv() gives a null array for a variable that is not set and an empty one for a variable
    // set to nothing. The guard below relies on that difference to unset the one and put back the
    // other.
    const QByteArray oldHost = qgetenv("PGHOST");
    const QByteArray oldPort = qgetenv("PGPORT");
    // libpq reads these variables when it connects, so they must be set before the table opens.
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

void tst_Postgres::shouldFindTableAsSearchPathDoes_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("firstName"); // empty when the table is refused
    QTest::addColumn<QString>("message");
    // Turns the name in the shared schema into a marker, so that the same columns can be created
    // under a qualified name: arg("later.country") gives "TABLE later.country".
    const QString country = QString(countrySchema()).replace(u"TABLE country"_s, u"TABLE %1"_s);
    // The schema public comes first in the path but holds no country table, so the search has to
    // go on to the schema later and find the row L.
    QTest::newRow("table only in a later schema")
        << QStringList{u"CREATE SCHEMA later"_s, country.arg(u"later.country"_s),
                       u"INSERT INTO later.country VALUES ('L', 'l', 1, 1)"_s,
                       u"ALTER DATABASE \"%1\" SET search_path = public, later"_s}
        << u"L"_s << QString();
    // Both schemas hold a country table. The path names earlier first, so the row E must be shown;
    // P would mean that public was preferred regardless of the path.
    QTest::newRow("table of an earlier schema before public's")
        << QStringList{u"CREATE SCHEMA earlier"_s,
                       country.arg(u"earlier.country"_s),
                       u"INSERT INTO earlier.country VALUES ('E', 'e', 1, 1)"_s,
                       country.arg(u"public.country"_s),
                       u"INSERT INTO public.country VALUES ('P', 'p', 1, 1)"_s,
                       u"ALTER DATABASE \"%1\" SET search_path = earlier, public"_s}
        << u"E"_s << QString();
    // The name is found in the catalog here, but a materialized view has no primary key, so the
    // opening is refused with a reason instead of "not found".
    QTest::newRow("materialized view")
        << QStringList{u"CREATE TABLE countries (Name TEXT PRIMARY KEY, Capital TEXT,"
                       " Area DOUBLE PRECISION, Population DOUBLE PRECISION)"_s,
                       u"CREATE MATERIALIZED VIEW country AS SELECT * FROM countries"_s}
        << QString()
        << u"Cannot read the table\r\nTable: country.db\r\n"
           "A view has no key to browse its rows by"_s;
}

void tst_Postgres::shouldFindTableAsSearchPathDoes()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, firstName);
    QFETCH(QString, message);
    Fixture fixture;
    const QString database = fixture.createDatabase(u"search_path"_s, {});
    // Only the ALTER DATABASE statements carry the %1 marker. Calling arg() on a text without a
    // marker makes Qt print a warning, hence the test. A search path set on a database applies to
    // sessions started afterwards, so these statements run before the table connects.
    for (const QString &statement : std::as_const(statements))
        fixture.run(database, statement.contains(u"%1"_s) ? statement.arg(database) : statement);
    fixture.aliasTo(database);
    CountryTable country;
    try {
        country.table->open();
        // Reaching this line with no expected name means that a table was opened which should have
        // been refused.
        QVERIFY2(!firstName.isEmpty(), "opened");
        QCOMPARE(country.name->displayText(), firstName);
        // The rows are changed where they were read from.
        country.table->edit();
        country.capital->setText(u"Mine"_s);
        country.table->post();
        country.table->first();
        QCOMPARE(country.capital->displayText(), u"Mine"_s);
    } catch (const db::EDatabaseError &error) {
        // Serves both kinds of row: where no error is expected the message is empty, so the text
        // of an unexpected error fails the comparison.
        QCOMPARE(error.message(), message);
    }
}

void tst_Postgres::shouldReadCatalogAgainWhenColumnTypeChanges_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message"); // empty when the field takes the new type
    // The value 1.5 is exact in single precision too, so the rows read the same after the change,
    // and the field stays a Float.
    QTest::newRow("area made single precision") << u"real"_s << QString();
    QTest::newRow("capital given a length") << u"varchar(30)"_s << QString();
    // PostgreSQL keeps numeric and double precision apart, and the Float field accepts real but
    // not BCD. This row and the next differ just in the actual type named in the message.
    QTest::newRow("area made numeric")
        << u"numeric"_s
        << u"TablePays: Type mismatch for field 'Area', expecting: Float actual: BCD"_s;
    QTest::newRow("area made text")
        << u"text"_s
        << u"TablePays: Type mismatch for field 'Area', expecting: Float actual: String"_s;
}

void tst_Postgres::shouldReadCatalogAgainWhenColumnTypeChanges()
{
    QFETCH(QString, type);
    QFETCH(QString, message);
    // Given a table read here, whose rows were read and changed through prepared statements.
    Fixture fixture;
    const QString database = fixture.createCountries(u"altered"_s, letterRows(u"ABC"_s));
    fixture.aliasTo(database);
    CountryTable country;
    country.table->open();
    // The change is made to row B, so that row A keeps its population of 10 for the check on the
    // posted row further down.
    country.table->next();
    country.table->edit();
    country.population->setText(u"20"_s);
    country.table->post();
    country.table->first();

    // When another user changes a column's type.
    const QString column = type.startsWith(u"varchar"_s) ? u"Capital"_s : u"Area"_s;
    // PostgreSQL converts double precision to real, numeric or text by assignment, so no USING
    // clause is needed here. There is no such conversion from text back to double precision, which
    // is why the restoring statement below spells out the cast.
    fixture.run(database, u"ALTER TABLE country ALTER COLUMN %1 TYPE %2"_s.arg(column, type));

    // Then the next action reads the catalog again: it works when the field takes the new
    // type, and says which field cannot take it otherwise, at every action until it can.
    const auto walk = [&] {
        QStringList rows;
        for (country.table->first(); !country.table->isEof(); country.table->next())
            rows.append(country.name->displayText() + u'|' + country.area->displayText());
        return rows.join(u' ');
    };
    // The second round shows that the outcome lasts: a refusal must come again and not give way to
    // rows read under the old type, and a success must not depend on having just reread the
    // catalog.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            QCOMPARE(walk(), u"A|1.5 B|1.5 C|1.5"_s);
            // Reached only when the walk gave the right rows, which is a failure if this type
            // should have been refused.
            QVERIFY2(message.isEmpty(), "no error");
        } catch (const db::EDatabaseError &error) {
            QCOMPARE(error.message(), message);
        }
    }
    try {
        country.table->first();
        country.table->edit();
        country.capital->setText(u"Mine"_s);
        country.table->post();
        QVERIFY2(message.isEmpty(), "no error");
        // Read from the server through the fixture and not from the open table, in the order name,
        // capital, area, population.
        QCOMPARE(fixture.countryRows(database).first(), u"A|Mine|1.5|10"_s);
    } catch (const db::EDatabaseError &error) {
        QCOMPARE(error.message(), message);
    }

    // And once the column is as it was, the next action works again.
    fixture.run(database,
                u"ALTER TABLE country ALTER COLUMN %1 TYPE %2"_s.arg(
                    column, column == u"Area"_s ? u"double precision USING Area::double precision"_s
                                                : u"text"_s));
    // The attempt above may have failed after edit() was called. Cancelling drops such a pending
    // change, so that the walk starts from plain browsing.
    country.table->cancel();
    QCOMPARE(walk(), u"A|1.5 B|1.5 C|1.5"_s);
}

// The column change puts the restored capitals back with an UPDATE, since dropping the column lost
// them, and the new column then stands last in the table under a new number in the catalog. The
// renaming leaves the columns alone, but for a while no table answers to the name.
void tst_Postgres::shouldPostAgainOnceTableIsBackInShape_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("restore");
    QTest::newRow("column dropped and added again")
        << u"ALTER TABLE country DROP COLUMN Capital"_s
        << QStringList{u"ALTER TABLE country ADD COLUMN Capital TEXT"_s,
                       u"UPDATE country SET Capital = 'Town ' || Name"_s};
    QTest::newRow("table renamed and named back")
        << u"ALTER TABLE country RENAME TO country_old"_s
        << QStringList{u"ALTER TABLE country_old RENAME TO country"_s};
}

void tst_Postgres::shouldPostAgainOnceTableIsBackInShape()
{
    QFETCH(QString, change);
    QFETCH(QStringList, restore);
    // Given a table open here with a row being edited, whose change was never posted.
    Fixture fixture;
    const QString database = fixture.createCountries(u"reshaped"_s, letterRows(u"AB"_s));
    fixture.aliasTo(database);
    CountryTable country;
    country.table->open();
    country.table->edit();
    country.capital->setText(u"Mine"_s);

    // When another user changes the table so that the change cannot be posted,
    fixture.run(database, change);
    // The post has to raise an error; passing silently would lose the user's change without a
    // word.
    QVERIFY_THROWS_EXCEPTION(db::EDatabaseError, country.table->post());
    // The row must stay in editing with "Mine" still typed in, because the post below is repeated
    // without another edit() or setText().
    QCOMPARE(country.table->state(), db::DataSetState::Edit);

    // then once the table is back in shape the same post works.
    for (const QString &statement : restore)
        fixture.run(database, statement);
    // Works only if what was remembered about the table before the change is not used again, such
    // as a prepared statement or a column's place.
    country.table->post();
    QCOMPARE(fixture.countryRows(database).first(), u"A|Mine|1.5|10"_s);
}

// Fills in the test server's address, a loopback port where nothing listens, and a database.
QString tst_Postgres::withServer(QString text, const QString &database) const
{
    // A socket bound without listening: a connection to its port is refused at once.
    static const quint16 deadPort = [] {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        // The port in the address is left at 0, which lets the system pick a free one;
        // getsockname() then writes the chosen port back into the same structure.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (::bind(socket, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            qFatal("cannot bind on loopback");
        return ntohs(address.sin_port);
    }();
    // Works on its own copy of the text, so the data row is left as it was. The markers are names
    // in braces and not %1, because a URI may hold sequences such as "%20", which QString::arg()
    // would take for a marker. For port 5433, "port={dead},{port}" becomes the unused port
    // followed by 5433.
    return text.replace(u"{host}"_s, m_pg.value(u"host"_s))
        .replace(u"{port}"_s, m_pg.value(u"port"_s))
        .replace(u"{dead}"_s, QString::number(deadPort))
        .replace(u"{db}"_s, database);
}

void tst_Postgres::shouldOpenThroughClientLibrarySettings_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("serviceFile");
    QTest::addColumn<QString>("applicationName");
    const QString service = u"[countries]\nhost={host}\nport={port}\ndbname={db}\n"_s;
    // A connection that is given no application name shows up as countrysum. The next row shows
    // that a name from the service file takes its place.
    QTest::newRow("service file") << u"SERVICE = countries\n"_s << service << u"countrysum"_s;
    QTest::newRow("service file naming the application")
        << u"SERVICE = countries\n"_s << service + u"application_name=team grid\n"_s
        << u"team grid"_s;
    // Neither source is enough alone: the alias has the server and the service has the database,
    // so the two must be combined.
    QTest::newRow("service file giving the database, the alias the server")
        << u"HOST = {host}\nPORT = {port}\nSERVICE = countries\n"_s
        << u"[countries]\ndbname={db}\n"_s << u"countrysum"_s;
    QTest::newRow("URI") << u"CONNECTION = postgresql://{host}:{port}/{db}\n"_s << QString()
                         << u"countrysum"_s;
    // The URI writes the space as %20, and the server must see it decoded.
    QTest::newRow("URI naming the application")
        << u"CONNECTION = postgresql://{host}:{port}/{db}?application_name=team%20grid\n"_s
        << QString() << u"team grid"_s;
    // The setting target_session_attrs is given as well, so the parameters after the host list
    // have to survive along with the list itself.
    QTest::newRow("URI of two hosts, the first refusing")
        << u"CONNECTION = postgresql://{host}:{dead},{host}:{port}/{db}"
           "?target_session_attrs=read-write\n"_s
        << QString() << u"countrysum"_s;
    // Hosts and ports pair up by position: the first host goes with the unused port, the second
    // with the real one.
    QTest::newRow("key=value string of two hosts, the first refusing")
        << u"CONNECTION = host={host},{host} port={dead},{port} dbname={db}"
           " target_session_attrs=read-write\n"_s
        << QString() << u"countrysum"_s;
    // The string may add settings to the alias's keys as long as no setting is given twice;
    // shouldRefuseClientLibrarySettings() covers the clash.
    QTest::newRow("string beside the alias's own keys")
        << u"HOST = {host}\nPORT = {port}\nDATABASE = {db}\nTIMEOUT = 5\n"
           "CONNECTION = target_session_attrs=read-write\n"_s
        << QString() << u"countrysum"_s;
    // Were the value passed on unquoted, its "sslmode=require" would be a setting of its own,
    // which the test server (without SSL) refuses.
    QTest::newRow("value that reads like settings")
        << u"CONNECTION = host={host} port={port} dbname={db}"
           " application_name='it\\'s a\\\\b sslmode=require'\n"_s
        << QString() << u"it's a\\b sslmode=require"_s;
    // A semicolon can start a comment in an INI file. Were the line cut there, the name would be
    // lost or the quote left open.
    QTest::newRow("value holding a semicolon")
        << u"CONNECTION = host={host} port={port} dbname={db} application_name='a;b'\n"_s
        << QString() << u"a;b"_s;
}

// Opens the table through the given settings, then asks the server for the application names of
// the other sessions on this database. The query leaves out its own session, and comparing with a
// list of one name also proves that the program holds a single connection.
void tst_Postgres::shouldOpenThroughClientLibrarySettings()
{
    QFETCH(QString, keys);
    QFETCH(QString, serviceFile);
    // This is the name after libpq has removed the quoting: inside single quotes a backslash keeps
    // the next character as it is, so it\'s a\\b arrives as it's a\b.
    QFETCH(QString, applicationName);
    // Given an alias handing the client library its settings, and a service file.
    Fixture fixture;
    const QString database = fixture.createCountries(u"settings"_s, letterRows(u"AB"_s));
    fixture.writeAliases(
        (u"[DBDEMOS]\nDRIVER = POSTGRES\n"_s + withServer(keys, database)).toUtf8());
    QFile file(fixture.path(u"pg_service.conf"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(withServer(serviceFile, database).toUtf8());
    // Closing writes the buffered text to disk, which has to happen before libpq reads the file.
    file.close();
    const QByteArray oldServiceFile = qgetenv("PGSERVICEFILE");
    // Set for every row, also those with an empty service file, so that the service file of the
    // user running the tests plays no part.
    qputenv("PGSERVICEFILE", file.fileName().toUtf8());
    const auto restore = qScopeGuard([&] {
        oldServiceFile.isNull() ? qunsetenv("PGSERVICEFILE")
                                : qputenv("PGSERVICEFILE", oldServiceFile);
    });

    // When the table opens, it reads the server's rows,
    CountryTable country;
    country.table->open();
    QCOMPARE(country.name->displayText(), u"A"_s);

    // and the server shows the program's connection under its application's name.
    QCOMPARE(fixture.firstColumn(database, u"SELECT application_name FROM pg_stat_activity"
                                           " WHERE datname = current_database()"
                                           " AND pid <> pg_backend_pid()"_s),
             QStringList{applicationName});
}

void tst_Postgres::shouldOpenWhatPsqlOpensOnTheSameSettings_data()
{
    QTest::addColumn<QString>("keys");       // the alias's, beside DRIVER
    QTest::addColumn<QString>("connection"); // psql's, saying the same
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("serviceFile");
    QTest::addColumn<QString>("opened"); // the name in the table opened
    const QString alias = u"HOST = {host}\nPORT = {port}\nDATABASE = {db}\n"_s;
    const QString psql = u"host={host} port={port} dbname={db}"_s;
    const QString service = u"[countries]\nhost={host}\nport={port}\ndbname={db}\n"_s;
    // Puts the schema other before public. The settings that carry it must therefore open the row
    // Other, while those that leave the path alone open Public.
    const QString otherFirst = u"-c search_path=other,public"_s;
    QTest::newRow("PGOPTIONS setting the search path")
        << alias << psql << QStringList{u"PGOPTIONS="_s + otherFirst} << QString() << u"Other"_s;
    QTest::newRow("service file's options setting the search path")
        << u"SERVICE = countries\n"_s << u"service=countries"_s << QStringList()
        << service + u"options="_s + otherFirst + u'\n' << u"Other"_s;
    // PGOPTIONS asks for public alone, so the row Other shows that the options in the string win
    // over the environment.
    QTest::newRow("connection string's options before PGOPTIONS")
        << u"CONNECTION = %1 options='%2'\n"_s.arg(psql, otherFirst)
        << u"%1 options='%2'"_s.arg(psql, otherFirst)
        << QStringList{u"PGOPTIONS=-c search_path=public"_s} << QString() << u"Other"_s;
    // The database is left out of both the alias and psql's string, so the environment alone can
    // supply it.
    QTest::newRow("PGDATABASE naming the database")
        << u"HOST = {host}\nPORT = {port}\n"_s << u"host={host} port={port}"_s
        << QStringList{u"PGDATABASE={db}"_s} << QString() << u"Public"_s;
    // The alias holds nothing but its driver, and psql gets no connection string: server, port and
    // database all come from the service.
    QTest::newRow("PGSERVICE naming the service")
        << QString() << QString() << QStringList{u"PGSERVICE=countries"_s} << service
        << u"Public"_s;
    QTest::newRow("port list, the first port refusing")
        << u"HOST = {host},{host}\nPORT = {dead},{port}\nDATABASE = {db}\n"_s
        << u"host={host},{host} port={dead},{port} dbname={db}"_s << QStringList() << QString()
        << u"Public"_s;
}

void tst_Postgres::shouldOpenWhatPsqlOpensOnTheSameSettings()
{
    QFETCH(QString, keys);
    QFETCH(QString, connection);
    QFETCH(QStringList, environment);
    QFETCH(QString, serviceFile);
    QFETCH(QString, opened);
    // Given a country table in the schema public and another in the schema other, each
    // holding one row that names it,
    Fixture fixture;
    // LIKE with INCLUDING ALL copies the primary key too, so both tables can be browsed and differ
    // just in the name their row holds.
    const QString database = fixture.createDatabase(
        u"psql"_s, {countrySchema(), u"INSERT INTO country VALUES ('Public', '', 1, 1)"_s,
                    u"CREATE SCHEMA other"_s,
                    u"CREATE TABLE other.country (LIKE public.country INCLUDING ALL)"_s,
                    u"INSERT INTO other.country VALUES ('Other', '', 1, 1)"_s});
    // and the settings as an alias, as psql's connection string, in the environment and in
    // a service file.
    fixture.writeAliases(
        (u"[DBDEMOS]\nDRIVER = POSTGRES\n"_s + withServer(keys, database)).toUtf8());
    QFile file(fixture.path(u"pg_service.conf"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(withServer(serviceFile, database).toUtf8());
    file.close();
    // Added to the row's own variables so that the loop below sets it and the guard restores it in
    // the same way.
    environment.append(u"PGSERVICEFILE="_s + file.fileName());
    QList<std::pair<QByteArray, QByteArray>> before;
    // Splits at the first equals sign only: "PGOPTIONS=-c search_path=other,public" gives the name
    // PGOPTIONS and the value "-c search_path=other,public". The old value is noted before the new
    // one is set, since the guard needs it.
    for (const QString &setting : std::as_const(environment)) {
        const QByteArray name = setting.section(u'=', 0, 0).toUtf8();
        before.append({name, qgetenv(name.constData())});
        qputenv(name.constData(), withServer(setting.section(u'=', 1), database).toUtf8());
    }
    const auto restore = qScopeGuard([&] {
        for (const auto &[name, value] : std::as_const(before))
            value.isNull() ? qunsetenv(name.constData()) : qputenv(name.constData(), value);
    });

    // When psql reads the table,
    QProcess psql;
    // The options -A and -t reduce the output to the bare value, and -X skips the user's psqlrc,
    // which could change the output or the search path.
    QStringList arguments{u"-X"_s, u"-A"_s, u"-t"_s, u"-c"_s, u"SELECT name FROM country"_s};
    if (!connection.isEmpty())
        arguments.append(withServer(connection, database));
    // The process inherits this program's environment, so psql sees the same variables and service
    // file as the table opened below.
    psql.start(m_pg.value(u"bin"_s) + u"/psql"_s, arguments);
    // Also false when psql could not be started at all, so a wrong folder is caught here.
    QVERIFY(psql.waitForFinished(60000));
    QVERIFY2(psql.exitCode() == 0, psql.readAllStandardError().constData());

    // the table opened here is the one psql read.
    CountryTable country;
    country.table->open();
    // psql ends the row with a newline, which trimmed() takes off.
    QCOMPARE(country.name->displayText(),
             QString::fromUtf8(psql.readAllStandardOutput().trimmed()));
    // Comparing with psql alone would pass if a setting reached neither side and both opened the
    // same wrong table, so the expected name is checked as well.
    QCOMPARE(country.name->displayText(), opened);
}

void tst_Postgres::shouldRefuseClientLibrarySettings_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("secret"); // must not be shown
    // The same text is expected for both spellings, URI and key=value, so a password has to be
    // noticed after parsing and not by searching for a keyword.
    const QString password = u"A parameter of the database alias has an invalid value\r\n"
                             "Parameter: CONNECTION\r\n"
                             "The connection string holds a password, which an alias must not"
                             " keep: give it in the login dialog (USER NAME), in ~/.pgpass or in"
                             " PGPASSWORD\r\nAlias: DBDEMOS"_s;
    QTest::newRow("password in a URI")
        << u"CONNECTION = postgresql://postgres:s3cret-pw@{host}:{port}/{db}\n"_s << password
        << u"s3cret-pw"_s;
    // The password holds a space and is therefore quoted. Looking for its first word also catches
    // a message that shows just a part of it.
    QTest::newRow("password setting")
        << u"CONNECTION = host={host} port={port} dbname={db} password='s3cret pw'\n"_s << password
        << u"s3cret"_s;
    QTest::newRow("malformed string")
        << u"CONNECTION = host={host} dbname\n"_s
        << u"A parameter of the database alias has an invalid value\r\n"
           "Parameter: CONNECTION\r\n"
           "missing \"=\" after \"dbname\" in connection info string\r\nAlias: DBDEMOS"_s
        << QString();
    // The bracket of the IPv6 address is never closed, so parsing fails before the password can be
    // told apart. The parser's message would quote the whole URI, which is why "..." is expected
    // in its place.
    QTest::newRow("malformed URI holding a password")
        << u"CONNECTION = postgresql://postgres:s3cret-pw@[::1/{db}\n"_s
        << u"A parameter of the database alias has an invalid value\r\n"
           "Parameter: CONNECTION\r\n"
           "end of string reached when looking for matching \"]\" in IPv6 host address in"
           " URI: \"...\"\r\nAlias: DBDEMOS"_s
        << u"s3cret-pw"_s;
    // The misspelt key is meant: the message has to name it as the user wrote it.
    QTest::newRow("unknown setting")
        << u"CONNECTION = hots={host} dbname={db}\n"_s
        << u"A parameter of the database alias has an invalid value\r\n"
           "Parameter: CONNECTION\r\n"
           "invalid connection option \"hots\"\r\nAlias: DBDEMOS"_s
        << QString();
    // The values are equal here and still refused: it is giving a setting twice that counts, not
    // whether the two disagree.
    QTest::newRow("setting given by a key and by the string")
        << u"HOST = {host}\nCONNECTION = host={host} dbname={db}\n"_s
        << u"A parameter of the database alias has an invalid value\r\n"
           "Parameter: HOST\r\n"
           "CONNECTION gives host as well: give each setting once\r\nAlias: DBDEMOS"_s
        << QString();
    QTest::newRow("service given by the key and by the string")
        << u"SERVICE = countries\nCONNECTION = service=countries\n"_s
        << u"A parameter of the database alias has an invalid value\r\n"
           "Parameter: SERVICE\r\n"
           "CONNECTION gives service as well: give each setting once\r\nAlias: DBDEMOS"_s
        << QString();
}

// Checks the complete message, so that the parameter at fault and the alias are named as well, and
// that the table stays closed.
void tst_Postgres::shouldRefuseClientLibrarySettings()
{
    QFETCH(QString, keys);
    QFETCH(QString, message);
    QFETCH(QString, secret);
    Fixture fixture;
    const QString database = fixture.createCountries(u"refused"_s, letterRows(u"AB"_s));
    fixture.writeAliases(
        (u"[DBDEMOS]\nDRIVER = POSTGRES\n"_s + withServer(keys, database)).toUtf8());
    CountryTable country;
    try {
        country.table->open();
        QFAIL("no error");
    } catch (const db::EDBEngineError &error) {
        QCOMPARE(error.message(), message);
        // Rows without a secret must skip the search, since an empty string is found in any text.
        QVERIFY(secret.isEmpty() || !error.message().contains(secret));
    }
    QVERIFY(!country.table->isActive());
}

// Starts the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_Postgres)
#include "tst_postgres.moc"
