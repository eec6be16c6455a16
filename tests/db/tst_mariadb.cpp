// The MariaDB driver on a real server: the test server that COUNTRYSUM_TEST_MARIADB names
// ("host=...;port=...;user=...;login=...;password=..."), as tests/servers/mariadb-test-server.sh
// prints it. Each test makes a database of its own, dropped at its end, and writes its own
// alias file and option file (~/.my.cnf, in a home of its own).

#include "stallingproxy.h"
#include "tablerows.h"
#include "testengines.h"

#include "db/session.h"
#include "engine/countrytable.h"
#include "engine/engine.h"
#include "engine/engineerror.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using engine::Key;
using engine::Table;

Q_DECLARE_METATYPE(engine::Table::Direction)

namespace {

QHash<QString, QString> serverSettings()
{
    return testing::settingsIn(u"COUNTRYSUM_TEST_MARIADB"_s);
}

// The country table with the types MariaDB takes: a key must have a length (see the tests'
// list of engines).
QString countrySchema()
{
    return testing::testEngine(u"mariadb"_s).countrySchema(engine::countryTableStatement());
}

} // namespace

class tst_MariaDb : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void shouldOpenAliasWithUserOfOptionFileOrLogin_data();
    void shouldOpenAliasWithUserOfOptionFileOrLogin();
    void shouldRefusePasswordInAlias();
    void shouldRefuseSettingsNotMet_data();
    void shouldRefuseSettingsNotMet();
    void shouldTakeAliasSettingsOverOptionFile_data();
    void shouldTakeAliasSettingsOverOptionFile();
    void shouldReadByKeyRangesBothWays_data();
    void shouldReadByKeyRangesBothWays();
    void shouldStoreValuesAsGiven_data();
    void shouldStoreValuesAsGiven();
    void shouldRefuseRowChangedByAnotherUser_data();
    void shouldRefuseRowChangedByAnotherUser();
    void shouldRefuseDuplicateKeyInWords();
    void shouldSayRowIsLockedElsewhere();
    void shouldSumTableThatQueryNamesInCapitals();
    void shouldEndCallOnStalledServerAndConnectAgain();

private:
    // Runs statements in the test's database as another user would, through the server's own
    // client; returns the lines of what the last one gives, its columns split by tabs.
    QStringList sql(const QString &statements) const;
    // The alias file: DBDEMOS on the test's database, through port, with the lines given.
    void writeAlias(quint16 port, const QString &more = {}) const;
    void writeOptionFile(const QString &text) const;
    std::unique_ptr<engine::Database> open(const engine::Login &login = {});
    QStringList names(const QList<engine::Record> &records) const;
    // The country table, each column read.
    static std::unique_ptr<Table> openCountry(engine::Database &database);

    QHash<QString, QString> m_server;
    std::optional<QTemporaryDir> m_home;
    QString m_database;
    std::unique_ptr<engine::Engine> m_engine;
};

void tst_MariaDb::init()
{
    m_server = serverSettings();
    if (m_server.isEmpty())
        QSKIP("no MariaDB server configured (COUNTRYSUM_TEST_MARIADB)");
    m_home.emplace();
    QVERIFY(m_home->isValid());
    // The client library reads the user's option file from the home folder.
    qputenv("HOME", m_home->path().toUtf8());
    qputenv("DBENGINE_CONFIG", m_home->filePath(u"aliases.ini"_s).toUtf8());
    const QString database = u"cs_%1"_s.arg(QRandomGenerator::global()->generate(), 0, 36);
    sql(u"CREATE DATABASE %1"_s.arg(database));
    m_database = database;
    sql(u"%1; INSERT INTO country VALUES ('A', 'Town A', 1.5, 10),"
        " ('B', 'Town B', 2.5, 20), ('C', 'Town C', 3.5, 30), ('D', 'Town D', 4.5, 40)"_s.arg(
            countrySchema()));
    writeOptionFile(u"[client]\nuser = %1\n"_s.arg(m_server.value(u"user"_s)));
    writeAlias(m_server.value(u"port"_s).toUShort());
}

void tst_MariaDb::cleanup()
{
    db::TSession::defaultSession().close();
    db::TSession::defaultSession().setLoginPrompt({});
    m_engine.reset();
    if (!m_database.isEmpty())
        sql(u"DROP DATABASE IF EXISTS %1"_s.arg(std::exchange(m_database, {})));
    m_home.reset();
}

QStringList tst_MariaDb::sql(const QString &statements) const
{
    QProcess client;
    client.start(u"mariadb"_s,
                 {u"--no-defaults"_s, u"--protocol=TCP"_s, u"-h"_s, m_server.value(u"host"_s),
                  u"-P"_s, m_server.value(u"port"_s), u"-u"_s, m_server.value(u"user"_s),
                  u"--batch"_s, u"--skip-column-names"_s, u"--raw"_s, u"-e"_s,
                  (m_database.isEmpty() ? QString() : u"USE %1; "_s.arg(m_database)) + statements});
    if (!client.waitForFinished(30000) || client.exitCode() != 0)
        qFatal("%s: %s", qPrintable(statements), client.readAllStandardError().constData());
    return QString::fromUtf8(client.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

void tst_MariaDb::writeAlias(quint16 port, const QString &more) const
{
    QFile file(m_home->filePath(u"aliases.ini"_s));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(u"[DBDEMOS]\nDRIVER = MARIADB\nHOST = %1\nPORT = %2\nDATABASE = %3\n%4"_s
                   .arg(m_server.value(u"host"_s))
                   .arg(port)
                   .arg(m_database, more)
                   .toUtf8());
}

void tst_MariaDb::writeOptionFile(const QString &text) const
{
    QFile file(m_home->filePath(u".my.cnf"_s));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

std::unique_ptr<engine::Database> tst_MariaDb::open(const engine::Login &login)
{
    m_engine = engine::Engine::start(engine::AliasConfig::load());
    return m_engine->openDatabase(u"DBDEMOS"_s, login);
}

std::unique_ptr<Table> tst_MariaDb::openCountry(engine::Database &database)
{
    std::unique_ptr<Table> table = database.openTable(u"country.db"_s);
    table->setSelectedColumns(engine::countryColumnNames());
    return table;
}

QStringList tst_MariaDb::names(const QList<engine::Record> &records) const
{
    QStringList list;
    for (const engine::Record &record : records)
        list.append(record.value(0).toString());
    return list;
}

void tst_MariaDb::shouldOpenAliasWithUserOfOptionFileOrLogin_data()
{
    QTest::addColumn<QString>("optionFile");
    QTest::addColumn<QString>("aliasLines");
    QTest::addColumn<bool>("typesPassword");

    const QString user = serverSettings().value(u"user"_s);
    const QString login = serverSettings().value(u"login"_s);
    QTest::newRow("user of the [client] group")
        << u"[client]\nuser = %1\n"_s.arg(user) << QString() << false;
    QTest::newRow("user of the program's own group")
        << u"[client]\nuser = nobody\n[countrysum]\nuser = %1\n"_s.arg(user) << QString() << false;
    QTest::newRow("user of the alias, password typed")
        << u"[client]\nuser = nobody\n"_s << u"USER NAME = %1\n"_s.arg(login) << true;
}

void tst_MariaDb::shouldOpenAliasWithUserOfOptionFileOrLogin()
{
    QFETCH(QString, optionFile);
    QFETCH(QString, aliasLines);
    QFETCH(bool, typesPassword);
    // Given an option file and an alias that together name a user
    writeOptionFile(optionFile);
    writeAlias(m_server.value(u"port"_s).toUShort(), aliasLines);
    engine::Login login;
    int asked = 0;
    if (typesPassword) {
        login.userName = m_server.value(u"login"_s);
        login.ask = [&](QString &, engine::Secret &password) {
            ++asked;
            password = engine::Secret(m_server.value(u"password"_s));
            return true;
        };
    }

    // When the alias is opened, Then its table reads
    std::unique_ptr<engine::Database> database = open(login);
    std::unique_ptr<Table> table = openCountry(*database);
    QCOMPARE(names(testing::recordsAfter(*table, {}, 2)), (QStringList{u"A"_s, u"B"_s}));
    QCOMPARE(asked, typesPassword ? 1 : 0);
}

void tst_MariaDb::shouldRefusePasswordInAlias()
{
    // A password kept in the alias file would be kept in clear where other programs read it.
    writeAlias(m_server.value(u"port"_s).toUShort(), u"PASSWORD = secret\n"_s);
    try {
        open();
        QFAIL("no error");
    } catch (const engine::EngineError &error) {
        QCOMPARE(error.code(), engine::ParameterNotApplicable);
        QVERIFY2(error.message().contains(u"Parameter: PASSWORD"_s), qPrintable(error.message()));
    }
}

void tst_MariaDb::shouldRefuseSettingsNotMet_data()
{
    QTest::addColumn<QString>("aliasLines");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    QTest::newRow("port not a number")
        << u"PORT = abc\n"_s << int(engine::InvalidParameter) << u"Parameter: PORT = abc"_s;
    QTest::newRow("no time to wait")
        << u"TIMEOUT = 0\n"_s << int(engine::InvalidParameter) << u"Parameter: TIMEOUT = 0"_s;
    QTest::newRow("TLS neither on nor off")
        << u"SSL = maybe\n"_s << int(engine::InvalidParameter) << u"Parameter: SSL = maybe"_s;
    // The test server has no certificate: a connection that must be encrypted is refused.
    QTest::newRow("TLS required of a server without it")
        << u"SSL = ON\n"_s << int(engine::CannotOpenDatabase) << u"SSL"_s;
}

void tst_MariaDb::shouldRefuseSettingsNotMet()
{
    QFETCH(QString, aliasLines);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFile alias(m_home->filePath(u"aliases.ini"_s));
    writeAlias(m_server.value(u"port"_s).toUShort(), aliasLines);
    // A later line of the same key would stand for a second one: the test's port goes.
    if (aliasLines.startsWith(u"PORT"_s)) {
        QVERIFY(alias.open(QIODevice::WriteOnly | QIODevice::Truncate));
        alias.write(u"[DBDEMOS]\nDRIVER = MARIADB\nHOST = %1\n%2"_s
                        .arg(m_server.value(u"host"_s), aliasLines)
                        .toUtf8());
        alias.close();
    }
    try {
        open();
        QFAIL("the alias opened");
    } catch (const engine::EngineError &error) {
        QCOMPARE(int(error.code()), code);
        QVERIFY2(error.message().contains(text), qPrintable(error.message()));
    }
}

void tst_MariaDb::shouldTakeAliasSettingsOverOptionFile_data()
{
    QTest::addColumn<QString>("optionFile");
    QTest::addColumn<QString>("aliasLines");
    QTest::addColumn<bool>("opens");

    // The test server has no certificate: a server certificate to verify fails the connection.
    const QString user = u"[client]\nuser = %1\n"_s.arg(serverSettings().value(u"user"_s));
    QTest::newRow("the option file's setting, where the alias has none")
        << user + u"ssl-verify-server-cert = 1\n"_s << QString() << false;
    QTest::newRow("the alias's setting over the [client] group's")
        << user + u"ssl-verify-server-cert = 1\n"_s << u"SSL-VERIFY-SERVER-CERT = OFF\n"_s << true;
    QTest::newRow("the alias's setting over the program's own group's")
        << user + u"[countrysum]\nssl-verify-server-cert = 1\n"_s
        << u"SSL-VERIFY-SERVER-CERT = OFF\n"_s << true;
}

void tst_MariaDb::shouldTakeAliasSettingsOverOptionFile()
{
    QFETCH(QString, optionFile);
    QFETCH(QString, aliasLines);
    QFETCH(bool, opens);
    // Given an option file and an alias that both set TLS
    writeOptionFile(optionFile);
    writeAlias(m_server.value(u"port"_s).toUShort(), aliasLines);
    // When the alias is opened, Then the alias's setting is the one kept
    try {
        std::unique_ptr<engine::Database> database = open();
        std::unique_ptr<Table> table = openCountry(*database);
        QCOMPARE(names(testing::recordsAfter(*table, {}, 1)), QStringList{u"A"_s});
        QVERIFY2(opens, "the alias opened");
    } catch (const engine::EngineError &error) {
        QVERIFY2(!opens, qPrintable(error.message()));
        QCOMPARE(error.code(), engine::CannotOpenDatabase);
        QVERIFY2(error.message().contains(u"SSL"_s), qPrintable(error.message()));
    }
}

void tst_MariaDb::shouldReadByKeyRangesBothWays_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<Table::Direction>("direction");
    QTest::addColumn<bool>("inclusive");
    QTest::addColumn<QStringList>("names");

    using D = Table::Direction;
    QTest::newRow("first rows") << QString() << D::Forward << false
                                << QStringList{u"A"_s, u"B"_s, u"C"_s};
    QTest::newRow("last rows") << QString() << D::Backward << false
                               << QStringList{u"D"_s, u"C"_s, u"B"_s};
    QTest::newRow("after a key") << u"B"_s << D::Forward << false << QStringList{u"C"_s, u"D"_s};
    QTest::newRow("from a key on")
        << u"B"_s << D::Forward << true << QStringList{u"B"_s, u"C"_s, u"D"_s};
    QTest::newRow("before a key") << u"C"_s << D::Backward << false << QStringList{u"B"_s, u"A"_s};
    QTest::newRow("a key and before")
        << u"C"_s << D::Backward << true << QStringList{u"C"_s, u"B"_s, u"A"_s};
}

void tst_MariaDb::shouldReadByKeyRangesBothWays()
{
    QFETCH(QString, from);
    QFETCH(Table::Direction, direction);
    QFETCH(bool, inclusive);
    QFETCH(QStringList, names);
    std::unique_ptr<engine::Database> database = open();
    std::unique_ptr<Table> table = openCountry(*database);
    const Key key = from.isEmpty() ? Key() : Key{from};
    QCOMPARE(this->names(table->records(key, direction, inclusive, 3)), names);
    QCOMPARE(table->rowCount(), qint64(4));
}

void tst_MariaDb::shouldStoreValuesAsGiven_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("capital");

    QTest::newRow("quotes") << u"O'Brien \"Isle\""_s << u"It's"_s;
    QTest::newRow("backslashes") << u"Back\\slash\\"_s << u"\\' OR 1=1 --"_s;
    QTest::newRow("statement in a value") << u"'); DROP TABLE country;#"_s << u"?"_s;
    QTest::newRow("placeholder and accents") << u"? and ?"_s << u"Zürich ½"_s;
}

void tst_MariaDb::shouldStoreValuesAsGiven()
{
    QFETCH(QString, name);
    QFETCH(QString, capital);
    std::unique_ptr<engine::Database> database = open();
    std::unique_ptr<Table> table = openCountry(*database);
    const auto stored = [&] {
        return sql(u"SELECT HEX(Capital), Area FROM country WHERE Name = X'%1'"_s.arg(
            QString::fromLatin1(name.toUtf8().toHex())));
    };
    const auto hex = [](const QString &text) {
        return QString::fromLatin1(text.toUtf8().toHex().toUpper());
    };

    // An inserted row holds the values as given, a float to its last bit
    table->insertRow({name, capital, 0.1 + 0.2, 70.0});
    QCOMPARE(stored(), QStringList{hex(capital) + u"\t0.30000000000000004"_s});

    // and so does the row changed, found by its own values
    const QList<engine::Record> read = table->records({name}, Table::Direction::Forward, true, 1);
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.first().value(0).toString(), name);
    QCOMPARE(read.first().value(1).toString(), capital);
    table->updateRow(read.first(), {name, capital + capital, 8.5, 70.0});
    QCOMPARE(stored(), QStringList{hex(capital + capital) + u"\t8.5"_s});

    // and the row deleted is gone, the others kept
    table->deleteRow(table->records({name}, Table::Direction::Forward, true, 1).first());
    QCOMPARE(stored(), QStringList());
    QCOMPARE(sql(u"SELECT COUNT(*) FROM country"_s), QStringList{u"4"_s});
}

void tst_MariaDb::shouldRefuseRowChangedByAnotherUser_data()
{
    QTest::addColumn<QString>("otherChange");
    QTest::newRow("changed") << u"UPDATE country SET Population = 11 WHERE Name = 'A'"_s;
    QTest::newRow("deleted") << u"DELETE FROM country WHERE Name = 'A'"_s;
}

void tst_MariaDb::shouldRefuseRowChangedByAnotherUser()
{
    QFETCH(QString, otherChange);
    std::unique_ptr<engine::Database> database = open();
    std::unique_ptr<Table> table = openCountry(*database);
    const engine::Record before = testing::recordsAfter(*table, {}, 1).first();
    sql(otherChange);
    try {
        table->updateRow(before, {u"A"_s, u"Mine"_s, 1.5, 10.0});
        QFAIL("no error");
    } catch (const engine::EngineError &error) {
        QCOMPARE(error.code(), engine::RowChangedElsewhere);
    }
    QCOMPARE(sql(u"SELECT COUNT(*) FROM country WHERE Capital = 'Mine'"_s), QStringList{u"0"_s});
}

void tst_MariaDb::shouldRefuseDuplicateKeyInWords()
{
    std::unique_ptr<engine::Database> database = open();
    std::unique_ptr<Table> table = openCountry(*database);
    try {
        table->insertRow({u"B"_s, u"Again"_s, 1.0, 1.0});
        QFAIL("no error");
    } catch (const engine::EngineError &error) {
        QCOMPARE(error.code(), engine::CannotChangeTable);
        QVERIFY2(error.message().contains(u"Duplicate entry 'B' for key 'PRIMARY'"_s),
                 qPrintable(error.message()));
    }
    QCOMPARE(sql(u"SELECT Capital FROM country WHERE Name = 'B'"_s), QStringList{u"Town B"_s});
}

void tst_MariaDb::shouldSayRowIsLockedElsewhere()
{
    // Given a table whose calls wait two seconds at most, and another session that holds a
    // change of row A in a transaction it leaves open
    writeAlias(m_server.value(u"port"_s).toUShort(), u"TIMEOUT = 2\n"_s);
    std::unique_ptr<engine::Database> database = open();
    std::unique_ptr<Table> table = openCountry(*database);
    const engine::Record before = testing::recordsAfter(*table, {}, 1).first();
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(u"mariadb"_s,
                {u"--no-defaults"_s, u"--protocol=TCP"_s, u"-h"_s, m_server.value(u"host"_s),
                 u"-P"_s, m_server.value(u"port"_s), u"-u"_s, m_server.value(u"user"_s),
                 u"--batch"_s, u"--unbuffered"_s, u"--skip-column-names"_s, m_database});
    other.write("START TRANSACTION; UPDATE country SET Capital = 'Theirs' WHERE Name = 'A';"
                " SELECT 'holding';\n");
    while (!other.canReadLine() && other.waitForReadyRead(10000)) {
    }
    QCOMPARE(other.readLine().trimmed(), QByteArray("holding"));

    // When the row is changed here, Then the change is refused as locked, within the bound
    try {
        table->updateRow(before, {u"A"_s, u"Mine"_s, 1.5, 10.0});
        QFAIL("no error");
    } catch (const engine::EngineError &error) {
        QCOMPARE(error.code(), engine::LockedElsewhere);
    }
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(10000));

    // and once the other session has ended, the same change is made
    table->updateRow(before, {u"A"_s, u"Mine"_s, 1.5, 10.0});
    QCOMPARE(sql(u"SELECT Capital FROM country WHERE Name = 'A'"_s), QStringList{u"Mine"_s});
}

void tst_MariaDb::shouldSumTableThatQueryNamesInCapitals()
{
    // The server tells table names apart by case: COUNTRY is found as the catalog spells it,
    // whether or not the table was opened before.
    for (const bool tableOpened : {false, true}) {
        std::unique_ptr<engine::Database> database = open();
        std::unique_ptr<Table> table;
        if (tableOpened)
            table = openCountry(*database);
        std::unique_ptr<Table> totals =
            database->openQuery(u"SELECT COUNT(*), SUM(area), SUM(population) FROM COUNTRY"_s);
        QVERIFY(totals);
        QStringList columns;
        for (const engine::Column &column : totals->columns())
            columns.append(column.name);
        totals->setSelectedColumns(columns);
        QCOMPARE(columns, (QStringList{u"COUNT OF *"_s, u"SUM OF area"_s, u"SUM OF population"_s}));
        const engine::Record row = testing::recordsAfter(*totals, {}, 1).first();
        QCOMPARE(row.value(0).toLongLong(), 4);
        QCOMPARE(row.value(1).toDouble(), 12.0);
        QCOMPARE(row.value(2).toDouble(), 100.0);
    }
}

void tst_MariaDb::shouldEndCallOnStalledServerAndConnectAgain()
{
    // Given a table open through a link that stops answering when told, with a short bound
    testing::StallingProxy proxy(m_server.value(u"port"_s).toUShort());
    writeAlias(proxy.port(), u"TIMEOUT = 1\n"_s);
    std::unique_ptr<engine::Database> database = open();
    std::unique_ptr<Table> table = openCountry(*database);
    QCOMPARE(names(testing::recordsAfter(*table, {}, 1)), QStringList{u"A"_s});

    // When the server stops answering, Then the next read ends, saying so
    proxy.setStalled(true);
    try {
        testing::recordsAfter(*table, {u"A"_s}, 1);
        QFAIL("no error");
    } catch (const engine::EngineError &error) {
        QCOMPARE(error.code(), engine::ServerNotAnswering);
        QVERIFY2(error.message().contains(u"No answer within 1 seconds"_s),
                 qPrintable(error.message()));
    }

    // and once it answers again, the read after connects again
    proxy.setStalled(false);
    QCOMPARE(names(testing::recordsAfter(*table, {u"A"_s}, 1)), QStringList{u"B"_s});
}

QTEST_GUILESS_MAIN(tst_MariaDb)

#include "tst_mariadb.moc"
