#include "engine/aliasconfig.h"
#include "engine/csv.h"
#include "engine/defaultdatabase.h"
#include "engine/engine.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The journal mode the SQLite file at path is in.
QString journalMode(const QString &path)
{
    QString mode;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"mode"_s);
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (db.open() && query.exec(u"PRAGMA journal_mode"_s) && query.next())
            mode = query.value(0).toString();
    }
    QSqlDatabase::removeDatabase(u"mode"_s);
    return mode;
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
        const QVariantList first = table->recordsAfter({}, 1).first().values();
        QCOMPARE(first.at(0).toString(), u"Afghanistan"_s);
        QCOMPARE(first.at(1).toString(), u"Kabul"_s);
        QCOMPARE(first.at(2).toDouble(), 652090.0);
        // (The log of the open file lies beside it: a reader holds one state of the file
        // while others write.)
        QCOMPARE(
            QDir(dir.filePath(u"countrysum"_s)).entryList(QDir::Files),
            (QStringList{u"dbdemos.sqlite"_s, u"dbdemos.sqlite-shm"_s, u"dbdemos.sqlite-wal"_s}));
        QCOMPARE(journalMode(path), u"wal"_s);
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
    // Given a default database made from an earlier country table, with the user's own rows.
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    const QString path = engine::AliasConfig::defaultDatabasePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"earlier"_s);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(u"CREATE TABLE country (Name TEXT NOT NULL PRIMARY KEY, Capital TEXT,"
                           " Area REAL, Population REAL)"_s));
        QVERIFY(query.exec(u"INSERT INTO country VALUES ('Austria', 'Wien', 83859, 8840521)"_s));
        db.close();
    }
    QSqlDatabase::removeDatabase(u"earlier"_s);

    // When the engine opens the built-in alias.
    auto engine = engine::Engine::start(engine::AliasConfig::builtIn());
    auto table = engine->openDatabase(u"DBDEMOS"_s)->openTable(u"country.db"_s);
    table->setSelectedColumns({u"Name"_s, u"Capital"_s, u"Area"_s, u"Population"_s});

    // Then its rows are as the user left them: none added, none renamed; only its journal is
    // now a write-ahead log, as a new one's is.
    QCOMPARE(table->rowCount(), 1);
    const QVariantList only = table->recordsAfter({}, 1).first().values();
    QCOMPARE(only.at(0).toString(), u"Austria"_s);
    QCOMPARE(only.at(1).toString(), u"Wien"_s);
    QCOMPARE(journalMode(path), u"wal"_s);
}

QTEST_GUILESS_MAIN(tst_DefaultDatabase)
#include "tst_defaultdatabase.moc"
