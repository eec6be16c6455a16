#include "tablerows.h"

#include "engine/aliasconfig.h"
#include "engine/csv.h"
#include "engine/defaultdatabase.h"
#include "engine/engine.h"
#include "engine/engineerror.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The value of a pragma (journal_mode, user_version) of the SQLite file at path.
QString pragma(const QString &path, const QString &name)
{
    QString value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"pragma"_s);
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (db.open() && query.exec(u"PRAGMA "_s + name) && query.next())
            value = query.value(0).toString();
    }
    QSqlDatabase::removeDatabase(u"pragma"_s);
    return value;
}

// Makes the default database as an earlier version of the program made it: the country table
// with the user's one row, a rollback journal, and the schema version given (none before
// versions were kept).
void makeEarlierDatabase(const QString &path, int version)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"earlier"_s);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(u"CREATE TABLE country (Name TEXT NOT NULL PRIMARY KEY, Capital TEXT,"
                           " Area REAL, Population REAL)"_s));
        QVERIFY(query.exec(u"INSERT INTO country VALUES ('Austria', 'Wien', 83859, 8840521)"_s));
        QVERIFY(query.exec(u"PRAGMA user_version = %1"_s.arg(version)));
        db.close();
    }
    QSqlDatabase::removeDatabase(u"earlier"_s);
}

} // namespace

class tst_DefaultDatabase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldSplitCsv_data();
    void shouldSplitCsv();
    void shouldCreateDefaultDatabaseOnFirstUseOnly();
    void shouldKeepAnExistingDefaultDatabaseAsItIs();
    void shouldRefuseDefaultDatabaseOfNewerVersionAndLeaveIt();
    void shouldMakeOnlyTheFoldersItCreatesPrivate_data();
    void shouldMakeOnlyTheFoldersItCreatesPrivate();
};

void tst_DefaultDatabase::shouldSplitCsv_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QStringList>>("rows");

    QTest::newRow("plain lines") << u"a,b\n1,2\n"_s
                                 << QList<QStringList>{{u"a"_s, u"b"_s}, {u"1"_s, u"2"_s}};
    QTest::newRow("CR LF and no final line end")
        << u"a,b\r\n1,2"_s << QList<QStringList>{{u"a"_s, u"b"_s}, {u"1"_s, u"2"_s}};
    QTest::newRow("quoted comma and quote")
        << u"\"Korea, South\",\"say \"\"hi\"\"\"\n"_s
        << QList<QStringList>{{u"Korea, South"_s, u"say \"hi\""_s}};
    QTest::newRow("empty fields") << u",x,\n"_s
                                  << QList<QStringList>{{QString(), u"x"_s, QString()}};
}

void tst_DefaultDatabase::shouldSplitCsv()
{
    QFETCH(QString, text);
    QFETCH(QList<QStringList>, rows);
    QCOMPARE(engine::parseCsv(text), rows);
}

void tst_DefaultDatabase::shouldCreateDefaultDatabaseOnFirstUseOnly()
{
    // Given a data folder without the default database.
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    const QString path = engine::AliasConfig::defaultDatabasePath();
    QVERIFY(path.startsWith(dir.path()));

    // When the engine opens the built-in alias.
    {
        auto engine = engine::Engine::start(engine::AliasConfig::builtIn());
        auto table = engine->openDatabase(u"DBDEMOS"_s)->openTable(u"country.db"_s);
        table->setSelectedColumns({u"Name"_s, u"Capital"_s, u"Area"_s, u"Population"_s});

        // Then the whole shipped table is there, and no temporary file is left behind.
        QVERIFY(table->rowCount() >= 195);
        const QVariantList first = testing::recordsAfter(*table, {}, 1).first().values();
        QCOMPARE(first.at(0).toString(), u"Afghanistan"_s);
        QCOMPARE(first.at(1).toString(), u"Kabul"_s);
        QCOMPARE(first.at(2).toDouble(), 652090.0);
        // (The log of the open file lies beside it: a reader holds one state of the file
        // while others write.)
        QCOMPARE(
            QDir(dir.filePath(u"countrysum"_s)).entryList(QDir::Files),
            (QStringList{u"dbdemos.sqlite"_s, u"dbdemos.sqlite-shm"_s, u"dbdemos.sqlite-wal"_s}));
        QCOMPARE(pragma(path, u"journal_mode"_s), u"wal"_s);
        QCOMPARE(pragma(path, u"user_version"_s).toInt(), engine::DefaultDatabaseVersion);
    }

    // And a database already there is used as it is.
    QFile::remove(path);
    QFile existing(path);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    engine::ensureDefaultDatabase(path);
    QCOMPARE(QFileInfo(path).size(), 0);
}

void tst_DefaultDatabase::shouldKeepAnExistingDefaultDatabaseAsItIs()
{
    // Given a default database made by a version that kept no schema version, with the user's
    // own rows.
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    const QString path = engine::AliasConfig::defaultDatabasePath();
    makeEarlierDatabase(path, 0);

    // When the engine opens the built-in alias.
    auto engine = engine::Engine::start(engine::AliasConfig::builtIn());
    auto table = engine->openDatabase(u"DBDEMOS"_s)->openTable(u"country.db"_s);
    table->setSelectedColumns({u"Name"_s, u"Capital"_s, u"Area"_s, u"Population"_s});

    // Then its rows are as the user left them: none added, none renamed; only its journal is
    // now a write-ahead log and its schema version the current one, as a new one's are.
    QCOMPARE(table->rowCount(), 1);
    const QVariantList only = testing::recordsAfter(*table, {}, 1).first().values();
    QCOMPARE(only.at(0).toString(), u"Austria"_s);
    QCOMPARE(only.at(1).toString(), u"Wien"_s);
    QCOMPARE(pragma(path, u"journal_mode"_s), u"wal"_s);
    QCOMPARE(pragma(path, u"user_version"_s).toInt(), engine::DefaultDatabaseVersion);
}

void tst_DefaultDatabase::shouldRefuseDefaultDatabaseOfNewerVersionAndLeaveIt()
{
    // Given a default database made by a newer version of the program.
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    const QString path = engine::AliasConfig::defaultDatabasePath();
    const int newer = engine::DefaultDatabaseVersion + 1;
    makeEarlierDatabase(path, newer);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();

    // When the engine opens the built-in alias.
    auto engine = engine::Engine::start(engine::AliasConfig::builtIn());
    try {
        engine->openDatabase(u"DBDEMOS"_s);
        QFAIL("a newer database was opened");
    } catch (const engine::EngineError &error) {
        // Then it refuses, saying which file and why.
        QCOMPARE(error.code(), engine::DatabaseTooNew);
        QVERIFY2(error.message().contains(path), qPrintable(error.message()));
        QVERIFY2(error.message().contains(u"newer version"_s), qPrintable(error.message()));
    }

    // And the file is left exactly as it was: its version, its journal, its rows.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
    QCOMPARE(pragma(path, u"user_version"_s).toInt(), newer);
    QCOMPARE(pragma(path, u"journal_mode"_s), u"delete"_s);
}

void tst_DefaultDatabase::shouldMakeOnlyTheFoldersItCreatesPrivate_data()
{
    // Folders under the home; "home/.local/share" is the data home.
    QTest::addColumn<QStringList>("existing");    // made beforehand, readable by all
    QTest::addColumn<QStringList>("madePrivate"); // 0700 afterwards
    QTest::addColumn<QStringList>("leftOpen");    // still readable by all

    QTest::newRow("a missing data home and its parent")
        << QStringList{u"home"_s}
        << QStringList{u"home/.local"_s, u"home/.local/share"_s, u"home/.local/share/countrysum"_s}
        << QStringList{u"home"_s};
    QTest::newRow("an existing data home keeps its mode")
        << QStringList{u"home"_s, u"home/.local"_s, u"home/.local/share"_s}
        << QStringList{u"home/.local/share/countrysum"_s}
        << QStringList{u"home/.local"_s, u"home/.local/share"_s};
}

void tst_DefaultDatabase::shouldMakeOnlyTheFoldersItCreatesPrivate()
{
    QFETCH(QStringList, existing);
    QFETCH(QStringList, madePrivate);
    QFETCH(QStringList, leftOpen);
    constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    constexpr QFile::Permissions readableByAll =
        ownerOnly | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // The mode's bits, without those for the user running the test.
    const auto mode = [](const QString &path) {
        return QFileInfo(path).permissions() &
               ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    };

    // Given a home with some of the folders on the way to the default database
    QTemporaryDir dir;
    const QDir top(dir.path());
    for (const QString &folder : std::as_const(existing)) {
        QVERIFY(top.mkdir(folder));
        QVERIFY(QFile::setPermissions(top.filePath(folder), readableByAll));
    }
    qputenv("XDG_DATA_HOME", top.filePath(u"home/.local/share"_s).toUtf8());

    // When the default database is made
    engine::ensureDefaultDatabase(engine::AliasConfig::defaultDatabasePath());

    // Then the folders it made are the user's alone, as XDG asks, and the others are as they were
    for (const QString &folder : std::as_const(madePrivate)) {
        QCOMPARE(mode(top.filePath(folder)), ownerOnly);
    }
    for (const QString &folder : std::as_const(leftOpen)) {
        QCOMPARE(mode(top.filePath(folder)), readableByAll);
    }
}

QTEST_GUILESS_MAIN(tst_DefaultDatabase)
#include "tst_defaultdatabase.moc"
