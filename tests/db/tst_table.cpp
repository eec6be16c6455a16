#include "fixture.h"

#include "countrytable.h"
#include "db/exception.h"
#include "db/field.h"
#include "db/session.h"
#include "db/table.h"
#include "engine/driverentry.h"

using namespace Qt::Literals::StringLiterals;

using namespace testing;

class tst_Table : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { COUNTRYSUM_REQUIRE_ENGINE(); }
    void shouldFailOpeningOnBadInput_data();
    void shouldFailOpeningOnBadInput();
    void shouldExposeOnlyPersistentFieldsOfMatchingKinds();
    void shouldReadOwnColumnsAfterAFieldIsTakenOut();
    void shouldWalkEveryRowOnceScrollingTheBuffer();
    void shouldGrowBufferWhenConsumerAsks();
    void shouldOpenEmptyTableAtEnd();
    void shouldRaiseOnClosedDataset_data();
    void shouldRaiseOnClosedDataset();
    void shouldStartSessionOnFirstAccessAndShareDatabase();
    void shouldOpenReadOnlyFileWithoutMessage();
    void shouldReadFieldsNobodyShowsWhenAskedFor();
    void shouldLeaveFileToOthersBetweenReads();
};

void tst_Table::shouldFailOpeningOnBadInput_data()
{
    QTest::addColumn<QString>("aliases");  // "{db}" stands for the database file; empty: no file
    QTest::addColumn<QString>("database"); // "country", "none", "text", or statements
    QTest::addColumn<QString>("message");  // "{db}" and "{config}" stand for the paths

    const QString alias = u"[DBDEMOS]\nDRIVER = SQLITE\nPATH = {db}\n"_s;
    QTest::newRow("missing alias file")
        << QString() << u"country"_s
        << u"Cannot read the database engine configuration file\r\nFile: {config}\r\n"
           "No such file or directory"_s;
    QTest::newRow("malformed alias line")
        << u"[DBDEMOS]\nDRIVER SQLITE\n"_s << u"country"_s
        << u"Malformed line in the database engine configuration file\r\nFile: {config}, line 2"_s;
    QTest::newRow("unknown alias")
        << u"[Other]\nDRIVER = SQLITE\nPATH = {db}\n"_s << u"country"_s
        << u"Unknown database alias\r\nAlias: DBDEMOS\r\nFile: {config}"_s;
    QStringList known;
    for (const engine::DriverEntry *entry : engine::drivers())
        known.append(entry->name);
    QTest::newRow("unknown driver")
        << u"[DBDEMOS]\nDRIVER = ORACLE\nPATH = {db}\n"_s << u"country"_s
        << u"Unknown database driver\r\nDriver: ORACLE\r\nAlias: DBDEMOS\r\n"
           "Known drivers: "_s +
               known.join(u", "_s);
    QTest::newRow("alias without path") << u"[DBDEMOS]\nDRIVER = SQLITE\n"_s << u"country"_s
                                        << u"A required parameter of the database alias is missing"
                                           "\r\nParameter: PATH\r\nAlias: DBDEMOS"_s;
    QTest::newRow("missing database file")
        << alias << u"none"_s << u"Database file does not exist\r\nFile: {db}"_s;
    QTest::newRow("file that is not a database")
        << alias << u"text"_s << u"File is not a database\r\nFile: {db}"_s;
    QTest::newRow("missing table") << alias << u"CREATE TABLE other (x TEXT)"_s
                                   << u"Table does not exist\r\nTable: country.db\r\nFile: {db}"_s;
    QTest::newRow("table without Capital")
        << alias << u"CREATE TABLE country (Name TEXT PRIMARY KEY, Area REAL, Population REAL)"_s
        << u"TablePays: Field 'Capital' not found"_s;
    QTest::newRow("Area holding text")
        << alias
        << u"CREATE TABLE country (Name TEXT PRIMARY KEY, Capital TEXT, Area TEXT, Population REAL)"_s
        << u"TablePays: Type mismatch for field 'Area', expecting: Float actual: String"_s;
    QTest::newRow("Name holding numbers")
        << alias
        << u"CREATE TABLE country (Name INTEGER PRIMARY KEY, Capital TEXT, Area REAL, Population REAL)"_s
        << u"TablePays: Type mismatch for field 'Name', expecting: String actual: LargeInt"_s;
}

void tst_Table::shouldFailOpeningOnBadInput()
{
    COUNTRYSUM_SQLITE_ONLY();
    QFETCH(QString, aliases);
    QFETCH(QString, database);
    QFETCH(QString, message);

    // Given the alias file and database of the row.
    Fixture fixture;
    const QString file = fixture.path(u"country.sqlite"_s);
    if (database == u"country"_s) {
        fixture.createCountries(u"country.sqlite"_s, letterRows(u"AB"_s));
    } else if (database == u"text"_s) {
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("Name,Capital\nA,B\n");
    } else if (database != u"none"_s) {
        fixture.createDatabase(u"country.sqlite"_s, {database});
    }
    if (!aliases.isEmpty())
        fixture.writeAliases(QString(aliases).replace(u"{db}"_s, file).toUtf8());
    const QByteArray before = fixture.snapshot();

    // When the table opens, then it fails with the message and stays closed.
    CountryTable country;
    try {
        country.table->open();
        QFAIL("no error");
    } catch (const db::EDatabaseError &error) {
        QCOMPARE(
            error.message(),
            QString(message).replace(u"{db}"_s, file).replace(u"{config}"_s, fixture.aliasFile()));
    }
    QVERIFY(!country.table->isActive());
    // And nothing was written or created.
    QCOMPARE(fixture.snapshot(), before);
}

void tst_Table::shouldExposeOnlyPersistentFieldsOfMatchingKinds()
{
    // Given a table with a further column, a fixed-length capital and a single-precision area.
    Fixture fixture;
    fixture.aliasTo(fixture.createDatabase(
        u"c.sqlite"_s,
        {u"CREATE TABLE country (Continent TEXT, Name VARCHAR(24) PRIMARY KEY,"
         " Capital CHAR(8), Area REAL, Population DOUBLE PRECISION)"_s,
         u"INSERT INTO country VALUES ('Europe', 'Malta', 'Valletta', 316, 493559)"_s}));

    CountryTable country;
    country.table->open();

    QCOMPARE(country.table->fields().size(), 4);
    QVERIFY(!country.table->findField(u"Continent"_s));
    QCOMPARE(country.table->fieldByName(u"capital"_s), country.capital);
    QCOMPARE(country.name->displayText(), u"Malta"_s);
    QCOMPARE(country.capital->displayText(), u"Valletta"_s);
    QCOMPARE(country.area->asFloat(), 316.0);
    QCOMPARE(country.population->displayText(), u"493559"_s);
}

void tst_Table::shouldReadOwnColumnsAfterAFieldIsTakenOut()
{
    // Given a table whose first field was taken out before it opened.
    Fixture fixture;
    fixture.aliasTo(
        fixture.createCountries(u"c.sqlite"_s, {u"'Malta', 'Valletta', 316, 493559"_s}));
    CountryTable country;
    country.name->setDataSet(nullptr);
    country.table->open();

    // Then the fields after it still read their own columns, as values and as numbers.
    QCOMPARE(country.table->fields().size(), 3);
    QCOMPARE(country.capital->displayText(), u"Valletta"_s);
    QCOMPARE(country.area->asWholeNumber(), 316);
    QCOMPARE(country.population->asFloat(), 493559.0);
    QCOMPARE(country.population->displayText(), u"493559"_s);
    QCOMPARE(country.name->displayText(), QString());
}

void tst_Table::shouldWalkEveryRowOnceScrollingTheBuffer()
{
    // Given six rows and a consumer that shows three.
    Fixture fixture;
    fixture.useCountries(letterRows(u"FDBACE"_s));
    CountryTable country;
    RecordingLink link(country, 3);
    country.table->open();

    // When walking from the first row to the end.
    link.events.clear();
    QStringList visited;
    country.table->first();
    QVERIFY(country.table->isBof());
    while (!country.table->isEof()) {
        visited.append(country.name->displayText());
        country.table->next();
    }

    // Then every row came once in key order, the marker ran down the shown rows, the rows
    // then scrolled one by one, and the walk ended on the last row.
    QCOMPARE(visited, (QStringList{u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s, u"F"_s}));
    QCOMPARE(link.events, (QStringList{
                              u"changed: [A] B C"_s,
                              u"scrolled 0: A [B] C"_s,
                              u"scrolled 0: A B [C]"_s,
                              u"scrolled 1: B C [D]"_s,
                              u"scrolled 1: C D [E]"_s,
                              u"scrolled 1: D E [F]"_s,
                              u"scrolled 0: D E [F]"_s,
                          }));
    QCOMPARE(country.name->displayText(), u"F"_s);
    QVERIFY(!country.table->isBof());

    // And moving on at the end does nothing more.
    link.events.clear();
    country.table->next();
    QVERIFY(link.events.isEmpty());
    QCOMPARE(country.name->displayText(), u"F"_s);
}

void tst_Table::shouldGrowBufferWhenConsumerAsks()
{
    Fixture fixture;
    fixture.useCountries(letterRows(u"ABCDEFG"_s));
    CountryTable country;
    RecordingLink link(country, 1);
    country.table->open();
    country.table->next();
    link.events.clear();

    link.setBufferCount(4);
    QCOMPARE(link.events, QStringList{u"changed: [B] C D E"_s});

    // A smaller buffer keeps the current row.
    country.table->next();
    country.table->next();
    link.setBufferCount(2);
    QCOMPARE(link.shown(), u"C [D]"_s);
}

void tst_Table::shouldOpenEmptyTableAtEnd()
{
    Fixture fixture;
    fixture.useCountries({});
    CountryTable country;
    RecordingLink link(country, 10);
    country.table->open();

    QVERIFY(country.table->isBof());
    QVERIFY(country.table->isEof());
    QCOMPARE(country.table->recordCount(), 0);
    QVERIFY(country.area->isNull());
    QCOMPARE(country.area->asFloat(), 0.0);
    QCOMPARE(country.area->displayText(), QString());
    country.table->next();
    country.table->first();
    QVERIFY(country.table->isEof());
    QCOMPARE(link.events, (QStringList{u"open"_s, u"changed: "_s, u"changed: "_s}));
}

void tst_Table::shouldRaiseOnClosedDataset_data()
{
    QTest::addColumn<std::function<void(db::TTable *)>>("operation");
    QTest::newRow("first") << std::function<void(db::TTable *)>([](db::TTable *t) { t->first(); });
    QTest::newRow("next") << std::function<void(db::TTable *)>([](db::TTable *t) { t->next(); });
    QTest::newRow("row count") << std::function<void(db::TTable *)>(
        [](db::TTable *t) { t->recordCount(); });
}

void tst_Table::shouldRaiseOnClosedDataset()
{
    QFETCH(std::function<void(db::TTable *)>, operation);
    CountryTable country;
    try {
        operation(country.table);
        QFAIL("no error");
    } catch (const db::EDatabaseError &error) {
        QCOMPARE(error.message(),
                 u"TablePays: Cannot perform this operation on a closed dataset"_s);
        QCOMPARE(error.className(), u"EDatabaseError"_s);
    }
}

void tst_Table::shouldStartSessionOnFirstAccessAndShareDatabase()
{
    Fixture fixture;
    fixture.useCountries(letterRows(u"AB"_s));
    db::TSession &session = db::TSession::defaultSession();
    QCOMPARE(session.objectName(), u"Default"_s);
    QVERIFY(!session.isActive());

    CountryTable first;
    CountryTable second;
    second.table->setDatabaseName(u"dbdemos"_s);
    first.table->open();
    second.table->open();

    QVERIFY(session.isActive());
    QCOMPARE(first.table->database(), second.table->database());
    QCOMPARE(session.findDatabase(u"DbDemos"_s), first.table->database());

    // The database stays connected after its tables close.
    first.table->close();
    second.table->close();
    QVERIFY(session.findDatabase(u"DBDEMOS"_s));
}

void tst_Table::shouldOpenReadOnlyFileWithoutMessage()
{
    COUNTRYSUM_SQLITE_ONLY();
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"A"_s));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup));
    CountryTable country;
    country.table->open();
    QVERIFY(country.table->isReadOnly());
    QCOMPARE(country.name->displayText(), u"A"_s);
}

// Rows "N00" to "N79" with capital "Town i", area i and population 10 i, in key order.
QStringList numberedRows()
{
    QStringList rows;
    for (int i = 0; i < 80; ++i)
        rows.append(u"'N%1', 'Town %2', %2, %3"_s.arg(i, 2, 10, QChar(u'0')).arg(i).arg(i * 10));
    return rows;
}

void tst_Table::shouldReadFieldsNobodyShowsWhenAskedFor()
{
    // Given a table that no control shows, walked reading its populations only.
    Fixture fixture;
    const QString file = fixture.useCountries(numberedRows());
    CountryTable country;
    RecordingLink link(country, 5);
    country.table->open();
    double populations = 0;
    for (int i = 0; i < 40; ++i, country.table->next())
        populations += country.population->asFloat();
    QCOMPARE(populations, 7800);

    // When another user changes capitals of rows held and of rows still to come.
    fixture.run(file,
                u"UPDATE country SET Capital = 'New ' || Name WHERE Name IN ('N38', 'N45')"_s);

    // Then the capitals asked for show what is stored, for the rows held and those after.
    QStringList capitals;
    country.table->prior();
    country.table->prior();
    for (int i = 38; i < 46; ++i, country.table->next())
        capitals.append(country.capital->displayText());
    QCOMPARE(capitals, QStringList({u"New N38"_s, u"Town 39"_s, u"Town 40"_s, u"Town 41"_s,
                                    u"Town 42"_s, u"Town 43"_s, u"Town 44"_s, u"New N45"_s}));

    // And a row whose area nobody read is changed as read, and refused once changed elsewhere.
    QCOMPARE(country.name->displayText(), u"N46"_s);
    country.table->edit();
    country.population->setValue(1.0);
    country.table->post();
    QCOMPARE(fixture.countryRows(file).at(46), u"N46|Town 46|46|1"_s);
    country.table->edit();
    fixture.run(file, u"UPDATE country SET Area = 0 WHERE Name = 'N46'"_s);
    country.population->setValue(2.0);
    QVERIFY_THROWS_EXCEPTION(db::EDBEngineError, country.table->post());
    country.table->cancel();
    QCOMPARE(fixture.countryRows(file).at(46), u"N46|Town 46|0|1"_s);
}

void tst_Table::shouldLeaveFileToOthersBetweenReads()
{
    COUNTRYSUM_SQLITE_ONLY();
    // Given a walk that stopped halfway through a table, reading every field.
    Fixture fixture;
    const QString file = fixture.useCountries(numberedRows());
    CountryTable country;
    RecordingLink link(country, 5);
    country.table->open();
    for (int i = 0; i < 40; ++i, country.table->next()) {
        for (const db::TField *field : std::initializer_list<const db::TField *>{
                 country.name, country.capital, country.area, country.population})
            QVERIFY(!field->displayText().isEmpty());
    }

    // When a row is changed there, the change is stored at once, for others to see.
    country.table->edit();
    country.capital->setText(u"Mine"_s);
    country.table->post();
    QCOMPARE(fixture.countryRows(file).at(40), u"N40|Mine|40|400"_s);

    // And once the walk goes on and the program waits for its user again, another program
    // can write to the file.
    country.table->next();
    country.table->next();
    QCoreApplication::sendPostedEvents();
    fixture.run(file, u"UPDATE country SET Capital = 'Theirs' WHERE Name = 'N79'"_s);
    QCOMPARE(fixture.countryRows(file).at(79), u"N79|Theirs|79|790"_s);
}

QTEST_GUILESS_MAIN(tst_Table)
#include "tst_table.moc"
