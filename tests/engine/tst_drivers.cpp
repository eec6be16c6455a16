// What every driver of the engine must do alike, run on each engine there is to test.

#include "fixture.h"
#include "tablerows.h"

#include "engine/driverentry.h"
#include "engine/engine.h"
#include "engine/engineerror.h"
#include "engine/fieldkind.h"

#include <optional>

using namespace Qt::Literals::StringLiterals;
using engine::FieldKind;
using testing::TestEngine;

// Test data is kept by meta type, so the kind needs one to stand in a column of the data table and
// come back through QFETCH.
Q_DECLARE_METATYPE(engine::FieldKind)

namespace {

// The kind of that name (fieldKindName()'s), if any.
std::optional<FieldKind> fieldKindNamed(const QString &name)
{
    // The kinds are tried by number, from 0 up to Blob. A kind numbered above Blob would not be
    // found here, so the bound has to move if one is added after it.
    for (int kind = 0; kind <= int(FieldKind::Blob); ++kind) {
        if (engine::fieldKindName(FieldKind(kind)) == name)
            return FieldKind(kind);
    }
    // A name that matches no kind makes columnTypeIn() give nothing too, which ends the run in the
    // data function.
    return std::nullopt;
}

// A column type as a section of engines.ini gives it, with what it maps to.
struct ColumnType
{
    QString declared;
    FieldKind kind = FieldKind::Unknown;
    // Stays 0 for an entry that gives no size, and is then compared with the column's size like
    // any other number.
    int size = 0;
};

// The column type of an entry "<declared type> <kind> [<size>]"; none when it is not of that
// form.
std::optional<ColumnType> columnTypeIn(const QString &entry)
{
    // The words are read from the end, as a declared type may hold spaces itself. With K for a
    // kind's name, "character varying(24) K 24" gives four words: 24 is taken off as the size, K
    // as the kind, and the two left are joined again to "character varying(24)".
    QStringList words = entry.split(u' ');
    bool hasSize = false;
    // Splitting gives at least one word even for an empty entry, so there is a last one to look
    // at. If it is not a number it stays in the list, to be tried as the kind.
    const int size = words.constLast().toInt(&hasSize);
    if (hasSize)
        words.removeLast();
    // More than one word has to be left, so that a declared type remains once the kind is taken
    // off. A kind standing alone is refused.
    const std::optional<FieldKind> kind =
        words.size() > 1 ? fieldKindNamed(words.takeLast()) : std::nullopt;
    if (!kind)
        return std::nullopt;
    return ColumnType{words.join(u' '), *kind, hasSize ? size : 0};
}

} // namespace

// Qt Test fills the table of a test from the slot of the same name ending in _data, then runs the
// test once for each row. The tests that open tables get a row or more for each engine. The two
// about faulty aliases use the SQLite fixture just for its alias file, as they fail before any
// database is reached.
class tst_Drivers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldMapColumnTypesToKinds_data();
    void shouldMapColumnTypesToKinds();
    void shouldReadByKeyOfSeveralColumns_data();
    void shouldReadByKeyOfSeveralColumns();
    void shouldChangeRowWhoseValuesAreNull_data();
    void shouldChangeRowWhoseValuesAreNull();
    void shouldRefuseTablesWithoutBrowsableKey_data();
    void shouldRefuseTablesWithoutBrowsableKey();
    void shouldNameInvalidAliasParameter_data();
    void shouldNameInvalidAliasParameter();
    void shouldListKnownDriversForUnknownOne();

private:
    // Has to be called before other columns are added, since the rows stream their values in
    // column order and begin with the engine.
    static void addEngineColumn();
    std::unique_ptr<engine::Database> open(const testing::Fixture &fixture,
                                           const QString &database);
    // Keeps the engine alive after open() has returned. Each further open() replaces it, which
    // destroys the engine started before.
    std::unique_ptr<engine::Engine> m_engine;
};

void tst_Drivers::addEngineColumn()
{
    QTest::addColumn<TestEngine>("engine");
}

std::unique_ptr<engine::Database> tst_Drivers::open(const testing::Fixture &fixture,
                                                    const QString &database)
{
    // The alias has to point at the database before the engine starts, because the engine is given
    // what the alias file says at that moment.
    fixture.aliasTo(database);
    m_engine = engine::Engine::start(engine::AliasConfig::fromFile(fixture.aliasFile()));
    return m_engine->openDatabase(u"DBDEMOS"_s);
}

void tst_Drivers::shouldMapColumnTypesToKinds_data()
{
    addEngineColumn();
    QTest::addColumn<QString>("declared");
    QTest::addColumn<FieldKind>("kind");
    QTest::addColumn<int>("size");

    // The types each engine's own tables are declared with, as its section of engines.ini gives
    // them.
    for (const TestEngine &engine : testing::testEngines()) {
        // Skipping empty parts makes an empty setting an empty list; a plain split would give one
        // empty entry, which columnTypeIn() refuses.
        const QStringList entries =
            engine.value(u"column types"_s).split(u" | "_s, Qt::SkipEmptyParts);
        if (entries.isEmpty()) {
            // An engine without column types still gets a row, with an empty type as its mark, so
            // that the report shows it as skipped instead of leaving it out silently.
            QTest::addRow("%s", engine.titleText().constData())
                << engine << QString() << FieldKind::Unknown << 0;
        }
        for (const QString &entry : entries) {
            const std::optional<ColumnType> type = columnTypeIn(entry);
            if (!type) {
                // A malformed entry stops the whole run: passing over it would quietly test fewer
                // types than the section lists.
                qFatal("column types of %s not as \"<declared type> <kind> [<size>]\": %s",
                       qPrintable(engine.name()), qPrintable(entry));
            }
            // The declared type goes in as an argument, not as part of the format, so a percent
            // sign in it could do no harm.
            QTest::addRow("%s: %s", engine.titleText().constData(), qPrintable(type->declared))
                << engine << type->declared << type->kind << type->size;
        }
    }
}

void tst_Drivers::shouldMapColumnTypesToKinds()
{
    QFETCH(TestEngine, engine);
    QFETCH(QString, declared);
    QFETCH(FieldKind, kind);
    QFETCH(int, size);
    // The empty type is the mark set by the data function. QSKIP leaves the test here, before any
    // database is made.
    if (declared.isEmpty())
        QSKIP(qPrintable(
            u"no column types of %1 (none in its section of engines.ini)"_s.arg(engine.title())));
    testing::Fixture fixture(engine);
    const QString database = fixture.createDatabase(
        u"t.sqlite"_s, {u"CREATE TABLE t (k INTEGER PRIMARY KEY, c %1)"_s.arg(declared)});
    // The column is made as c and asked for as C, so the test passes only where names are matched
    // regardless of case.
    const auto column = open(fixture, database)->openTable(u"t"_s)->column(u"C"_s);
    QVERIFY(column);
    QCOMPARE(column->kind, kind);
    QCOMPARE(column->size, size);
}

void tst_Drivers::shouldReadByKeyOfSeveralColumns_data()
{
    addEngineColumn();
    for (const TestEngine &engine : testing::testEngines())
        QTest::addRow("%s", engine.titleText().constData()) << engine;
}

void tst_Drivers::shouldReadByKeyOfSeveralColumns()
{
    // Given a key of two columns, whose rows are read by comparing both in order.
    QFETCH(TestEngine, engine);
    testing::Fixture fixture(engine);
    // Both %1 are filled by the one arg() call, so the two key columns have the same type, the one
    // this engine wants for a key.
    QStringList statements{u"CREATE TABLE city (Country %1 NOT NULL, Name %1 NOT NULL,"
                           " PRIMARY KEY (Country, Name))"_s.arg(engine.keyType())};
    QStringList expected;
    // The loops run in key order, so the list of expected rows is already sorted. Each town occurs
    // under both countries: after Chile/Puno comes Peru/Arica, whose town sorts lower, and a
    // comparison of the town without regard to the country would lose it.
    for (const char *country : {"Chile", "Peru"}) {
        for (const char *town : {"Arica", "Lima", "Puno"}) {
            statements.append(u"INSERT INTO city VALUES ('%1', '%2')"_s.arg(QLatin1String(country),
                                                                            QLatin1String(town)));
            expected.append(u"%1/%2"_s.arg(QLatin1String(country), QLatin1String(town)));
        }
    }
    // The database object is a temporary that goes at the end of this statement, while the table
    // is used until the end of the test.
    const auto table =
        open(fixture, fixture.createDatabase(u"c.sqlite"_s, statements))->openTable(u"city"_s);
    // The order given here is the order of the values in a record: 0 is the country, 1 the town.
    table->setSelectedColumns({u"Country"_s, u"Name"_s});

    // When reading in short steps, forward and back.
    QStringList forward;
    engine::Key after;
    for (;;) {
        // An empty key reads from the first row. The six rows come in three reads of two, the
        // second of them crossing from Chile/Puno to Peru/Arica, and a fourth, empty read ends the
        // loop.
        const QList<engine::Record> records = testing::recordsAfter(*table, after, 2);
        if (records.isEmpty())
            break;
        for (const engine::Record &record : records)
            forward.append(record.value(0).toString() + u'/' + record.value(1).toString());
        // The next read begins right after this key. If it included the row itself, rows would
        // repeat and the loop would not end.
        after = records.last().key();
    }
    const QList<engine::Record> before =
        table->records({u"Peru"_s, u"Arica"_s}, engine::Table::Direction::Backward, false, 2);

    // Then every row comes once, in the order of both columns.
    QCOMPARE(forward, expected);
    // Checked before at() is used, which must not be called with an index past the end. A failed
    // QCOMPARE leaves the test.
    QCOMPARE(before.size(), 2);
    QCOMPARE(before.at(0).value(1).toString(), u"Puno"_s);
    QCOMPARE(before.at(1).value(1).toString(), u"Lima"_s);
    // Row numbers count from 1: three rows of Chile, then Peru/Arica, make Peru/Lima the fifth.
    // The next check goes the other way, from number to row.
    QCOMPARE(table->rowNumber({u"Peru"_s, u"Lima"_s}), 5);
    QCOMPARE(table->recordAt(5)->value(1).toString(), u"Lima"_s);
    QVERIFY(table->numbersRowsCheaply());
    // The rows around a row read by its number, with their numbers and count, as read next.
    const engine::Key atFive = table->recordAt(5)->key();
    QStringList around;
    // Backward without the row itself gives rows 4, 3 and 2, nearest first. Forward with it gives
    // 5 and 6, though three were asked for, as the table ends there.
    for (const auto &record :
         table->records(atFive, engine::Table::Direction::Backward, false, 3) +
             table->records(atFive, engine::Table::Direction::Forward, true, 3))
        around.append(record.value(0).toString() + u'/' + record.value(1).toString());
    // The extra parentheses keep the preprocessor from taking the commas in the braces as
    // separators of macro arguments.
    QCOMPARE(around, (QStringList{u"Peru/Arica"_s, u"Chile/Puno"_s, u"Chile/Lima"_s, u"Peru/Lima"_s,
                                  u"Peru/Puno"_s}));
    QCOMPARE(table->rowNumber({u"Chile"_s, u"Puno"_s}), 3);
    QCOMPARE(table->rowCount(), 6);
}

void tst_Drivers::shouldChangeRowWhoseValuesAreNull_data()
{
    // Shares the rows of the other test, one for each engine, so a column added there would appear
    // here too.
    shouldReadByKeyOfSeveralColumns_data();
}

void tst_Drivers::shouldChangeRowWhoseValuesAreNull()
{
    // Given a row whose other values are null, which only a comparison that matches two nulls
    // finds again.
    QFETCH(TestEngine, engine);
    testing::Fixture fixture(engine);
    const QString database = fixture.createCountries(
        u"c.sqlite"_s, {u"'Chile', NULL, NULL, NULL"_s, u"'Peru', 'Lima', NULL, 33"_s});
    const auto table = open(fixture, database)->openTable(u"country"_s);
    // updateRow() below is given its new values in this same order.
    table->setSelectedColumns({u"Name"_s, u"Capital"_s, u"Area"_s, u"Population"_s});
    const QList<engine::Record> rows = testing::recordsAfter(*table, {}, 2);
    QCOMPARE(rows.size(), 2);

    // When it is changed, and the other one deleted.
    table->updateRow(rows.at(0), {u"Chile"_s, u"Santiago"_s, QVariant(), QVariant()});
    // This row mixes a null area with values that are not null, so both kinds of comparison have
    // to work within one row.
    table->deleteRow(rows.at(1));

    // Then both reach the database.
    QCOMPARE(fixture.countryRows(database), QStringList{u"Chile|Santiago|null|null"_s});
}

void tst_Drivers::shouldRefuseTablesWithoutBrowsableKey_data()
{
    addEngineColumn();
    QTest::addColumn<QString>("create");
    QTest::addColumn<QString>("message");
    for (const TestEngine &engine : testing::testEngines()) {
        QTest::addRow("%s: view", engine.titleText().constData())
            << engine << u"CREATE VIEW v AS SELECT 1 AS x"_s
            << u"Cannot read the table\r\nTable: V\r\nA view has no key to browse its rows by"_s;
        // Only servers refuse a table without a primary key. The SQLite driver reads one in the
        // order its rows were inserted.
        if (engine.isServer()) {
            QTest::addRow("%s: no primary key", engine.titleText().constData())
                << engine << u"CREATE TABLE v (x TEXT)"_s
                << u"Cannot read the table\r\nTable: V\r\nThe table has no primary key"_s;
        }
    }
}

void tst_Drivers::shouldRefuseTablesWithoutBrowsableKey()
{
    QFETCH(TestEngine, engine);
    QFETCH(QString, create);
    QFETCH(QString, message);
    testing::Fixture fixture(engine);
    auto database = open(fixture, fixture.createDatabase(u"v.sqlite"_s, {create}));
    try {
        // The view or table is made as v and asked for as V, and the message expected has V.
        database->openTable(u"V"_s);
        QFAIL("the table opened");
    } catch (const engine::EngineError &error) {
        QCOMPARE(error.code(), engine::CannotReadTable);
        QCOMPARE(error.message(), message);
    }
}

void tst_Drivers::shouldNameInvalidAliasParameter_data()
{
    QTest::addColumn<QString>("parameter");
    // Each parameter is written "NAME = value" with the spaces, because the test cuts the name at
    // the first space and the value after the equals sign.
    QTest::newRow("port not a number") << u"PORT = fifty"_s;
    // The highest TCP port is 65535.
    QTest::newRow("port out of range") << u"PORT = 70000"_s;
    // The first port is valid by itself; one bad entry spoils the list, and the message has to
    // show the whole of it.
    QTest::newRow("port list holding a word") << u"PORT = 5432,fifty"_s;
    QTest::newRow("unknown SSL mode") << u"SSLMODE = sometimes"_s;
    QTest::newRow("timeout of zero") << u"TIMEOUT = 0"_s;
}

void tst_Drivers::shouldNameInvalidAliasParameter()
{
    // Given a value the driver refuses before it connects (no server is needed).
    QFETCH(QString, parameter);
    testing::Fixture fixture(testing::testEngine(u"sqlite"_s));
    fixture.writeAliases(
        u"[Server]\nDRIVER = POSTGRES\nDATABASE = none\n%1\n"_s.arg(parameter).toUtf8());
    // Stands outside the try block: starting the engine has to succeed with the bad value in the
    // file, and only opening the alias may fail.
    auto engine = engine::Engine::start(engine::AliasConfig::fromFile(fixture.aliasFile()));
    try {
        engine->openDatabase(u"Server"_s);
        QFAIL("the alias opened");
    } catch (const engine::EngineError &error) {
        QCOMPARE(error.code(), engine::InvalidParameter);
        // "PORT = 5432,fifty" gives " 5432,fifty" after the equals sign, trimmed to "5432,fifty";
        // the name is the part before the first space, "PORT".
        const QString value = parameter.section(u'=', 1).trimmed();
        QCOMPARE(error.message(),
                 u"A parameter of the database alias has an invalid value\r\n"
                 "Parameter: %1 = %2\r\nAlias: Server"_s.arg(parameter.section(u' ', 0, 0), value));
    }
}

void tst_Drivers::shouldListKnownDriversForUnknownOne()
{
    testing::Fixture fixture(testing::testEngine(u"sqlite"_s));
    fixture.writeAliases("[Other]\nDRIVER = oracle\n");
    auto engine = engine::Engine::start(engine::AliasConfig::fromFile(fixture.aliasFile()));
    try {
        engine->openDatabase(u"Other"_s);
        QFAIL("the alias opened");
    } catch (const engine::EngineError &error) {
        QCOMPARE(error.code(), engine::UnknownDriver);
        // Built from the engine's own list, so a new driver needs no change here, but the message
        // has to name the drivers in that list's order.
        QStringList known;
        for (const engine::DriverEntry *entry : engine::drivers())
            known.append(entry->name);
        QCOMPARE(error.message(), u"Unknown database driver\r\nDriver: oracle\r\nAlias: Other\r\n"
                                  "Known drivers: "_s +
                                      known.join(u", "_s));
    }
}

QTEST_GUILESS_MAIN(tst_Drivers)
#include "tst_drivers.moc"
