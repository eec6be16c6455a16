#include "fixture.h"

#include "countrytable.h"
#include "db/exception.h"
#include "db/field.h"
#include "db/session.h"
#include "db/table.h"

#include <QSet>

using namespace Qt::Literals::StringLiterals;

using namespace testing;

namespace {

// One statement adding count rows to a table with the country columns: the name of row i is
// the SQL expression name(i), its capital "Town i" (which tells the rows apart) and its area i.
QString countryInsert(const QString &table, int count, const std::function<QString(int)> &name)
{
    QStringList rows;
    for (int i = 1; i <= count; ++i)
        rows.append(u"(%1, 'Town %2', %2, 1)"_s.arg(name(i)).arg(i));
    return u"INSERT INTO %1 (Name, Capital, Area, Population) VALUES %2"_s.arg(table,
                                                                               rows.join(u", "_s));
}

QString landName(int i)
{
    return u"'Land %1'"_s.arg(i, 3, 10, QLatin1Char('0'));
}

// The capitals of the rows in the order a walk visits them: forward with next(), or backward
// from the last row with prior().
QStringList walk(CountryTable &country, bool forward)
{
    QStringList capitals;
    forward ? country.table->first() : country.table->last();
    while (forward ? !country.table->isEof() : !country.table->isBof()) {
        capitals.append(country.capital->displayText());
        forward ? country.table->next() : country.table->prior();
        // A walk that never ends is a fault of its own; stop it well past the table's end.
        if (capitals.size() > 1000)
            break;
    }
    return capitals;
}

// The names of a SQLite file's country rows as hexadecimal bytes, in the order of their areas.
QStringList storedNameBytes(const QString &file)
{
    QStringList names;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"name-bytes"_s);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(u"SELECT hex(Name) FROM country ORDER BY Area"_s, db);
            while (query.next())
                names.append(query.value(0).toString());
        }
    }
    QSqlDatabase::removeDatabase(u"name-bytes"_s);
    return names;
}

} // namespace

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
    void shouldShowDisplayTexts();
    void shouldWalkEveryRowOnceOrRefuseTable_data();
    void shouldWalkEveryRowOnceOrRefuseTable();
    void shouldShowStoredTextOfNumberColumn_data();
    void shouldShowStoredTextOfNumberColumn();
    void shouldShowWholeTextsAndSayWhenValueIsBinary_data();
    void shouldShowWholeTextsAndSayWhenValueIsBinary();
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
    QTest::newRow("unknown driver")
        << u"[DBDEMOS]\nDRIVER = ORACLE\nPATH = {db}\n"_s << u"country"_s
        << u"Unknown database driver\r\nDriver: ORACLE\r\nAlias: DBDEMOS\r\n"
           "Known drivers: SQLITE, POSTGRES"_s;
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

void tst_Table::shouldShowDisplayTexts()
{
    Fixture fixture;
    fixture.aliasTo(fixture.createCountries(
        u"c.sqlite"_s, {u"'Aland', NULL, 0.5, NULL"_s, u"'Bhutan', ' Thimphu ', 38394, 754388"_s}));
    CountryTable country;
    country.table->open();

    QCOMPARE(country.capital->displayText(), QString());
    QCOMPARE(country.area->displayText(), u"0.5"_s);
    QCOMPARE(country.population->displayText(), QString());
    country.table->next();
    QCOMPARE(country.capital->displayText(), u" Thimphu "_s);
    QCOMPARE(country.area->displayText(), u"38394"_s);
}

void tst_Table::shouldWalkEveryRowOnceOrRefuseTable_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("sqliteOnly");
    QTest::addColumn<QString>("refusal");  // what opening says; empty when the table opens
    QTest::addColumn<QList<int>>("order"); // the rows i ("Town i") in the order of a walk

    const QString nullableKey = u"CREATE TABLE country (Name TEXT PRIMARY KEY, Capital TEXT,"
                                " Area DOUBLE PRECISION, Population DOUBLE PRECISION)"_s;
    // More rows than a first read takes, so that reads go on from keys of the rows.
    constexpr int Rows = 80;
    // The rows i for which keep(i) holds, then the others.
    const auto rowsWith = [](const std::function<bool(int)> &keep) {
        QList<int> first;
        QList<int> then;
        for (int i = 1; i <= Rows; ++i)
            (keep(i) ? first : then).append(i);
        return first + then;
    };
    const QList<int> added = rowsWith([](int) { return true; });

    QTest::newRow("names beyond ASCII")
        << QStringList{CountrySchema,
                       countryInsert(u"country"_s, Rows,
                                     [](int i) {
                                         return u"'C\u00f4te d''Ivoire %1 \u6771'"_s.arg(
                                             i, 3, 10, QLatin1Char('0'));
                                     })}
        << false << QString() << added;
    QTest::newRow("view named country")
        << QStringList{QString(CountrySchema).replace(u"country"_s, u"land"_s),
                       countryInsert(u"land"_s, Rows, landName),
                       u"CREATE VIEW country AS SELECT * FROM land"_s}
        << false
        << u"Cannot read the table\r\nTable: country.db\r\nA view has no key to browse its rows by"_s
        << QList<int>();
    QTest::newRow("null names in a key that allows them")
        << QStringList{nullableKey,
                       countryInsert(u"country"_s, Rows,
                                     [](int i) { return i % 4 == 0 ? landName(i) : u"NULL"_s; })}
        << true << QString() << rowsWith([](int i) { return i % 4 != 0; });
    QTest::newRow("null names in a key of two columns that allows them")
        << QStringList{u"CREATE TABLE country (Name TEXT, Capital TEXT, Area REAL,"
                       " Population REAL, PRIMARY KEY (Name, Capital))"_s,
                       countryInsert(u"country"_s, Rows,
                                     [](int i) { return i % 4 == 0 ? landName(i) : u"NULL"_s; })}
        << true << QString() << added;
    // A table WITHOUT ROWID has no row number to tell null keys apart, and holds none.
    QTest::newRow("key of a table without row numbers")
        << QStringList{nullableKey + u" WITHOUT ROWID"_s,
                       countryInsert(u"country"_s, Rows, landName)}
        << true << QString() << added;
    QTest::newRow("column named rowid in a table without a key")
        << QStringList{u"CREATE TABLE country (rowid INTEGER, Name TEXT, Capital TEXT, Area REAL,"
                       " Population REAL)"_s,
                       countryInsert(u"country"_s, Rows, landName)}
        << true << QString() << added;
    QTest::newRow("columns hiding every name of the row number")
        << QStringList{u"CREATE TABLE country (rowid INTEGER, _rowid_ INTEGER, oid INTEGER,"
                       " Name TEXT, Capital TEXT, Area REAL, Population REAL)"_s,
                       countryInsert(u"country"_s, Rows, landName)}
        << true
        << u"Cannot read the table\r\nTable: country.db\r\nThe table has no primary key, and "
           "its columns rowid, _rowid_ and oid hide its row numbers"_s
        << QList<int>();
    // Latin-1 names stored as text: read back, they are not valid UTF-8.
    QTest::newRow("names that are not valid UTF-8")
        << QStringList{CountrySchema,
                       countryInsert(u"country"_s, Rows,
                                     [](int i) {
                                         const QByteArray latin1 =
                                             "C\xf4te d'Ivoire " +
                                             QByteArray::number(i).rightJustified(3, '0');
                                         return i % 3 == 0
                                                    ? landName(i)
                                                    : u"CAST(X'%1' AS TEXT)"_s.arg(
                                                          QString::fromLatin1(latin1.toHex()));
                                     })}
        << true << QString() << rowsWith([](int i) { return i % 3 != 0; });
}

void tst_Table::shouldWalkEveryRowOnceOrRefuseTable()
{
    QFETCH(QStringList, statements);
    QFETCH(bool, sqliteOnly);
    QFETCH(QString, refusal);
    QFETCH(QList<int>, order);
    if (sqliteOnly)
        COUNTRYSUM_SQLITE_ONLY();

    // Given a table named country whose rows all have different capitals.
    Fixture fixture;
    const QString database = fixture.createDatabase(u"keys.sqlite"_s, statements);
    fixture.aliasTo(database);
    CountryTable country;
    RecordingLink grid(country, 10);

    // When it opens, then it is refused with a message saying why, or it opens.
    if (!refusal.isEmpty()) {
        try {
            country.table->open();
            QFAIL("no error");
        } catch (const db::EDatabaseError &error) {
            QCOMPARE(error.message(), refusal);
        }
        QVERIFY(!country.table->isActive());
        return;
    }
    country.table->open();
    const qint64 count = country.table->recordCount();
    QCOMPARE(count, 80);

    // And a walk either way visits every row once.
    const QStringList forward = walk(country, true);
    QCOMPARE(forward.size(), count);
    QCOMPARE(QSet<QString>(forward.begin(), forward.end()).size(), count);
    QStringList inOrder;
    for (int i : std::as_const(order))
        inOrder.append(u"Town %1"_s.arg(i));
    QCOMPARE(forward, inOrder);
    QStringList backward = walk(country, false);
    std::reverse(backward.begin(), backward.end());
    QCOMPARE(backward, forward);

    // And paging down a screen at a time reaches the last row.
    country.table->first();
    qint64 paged = 0;
    while (const int moved = country.table->moveBy(10))
        paged += moved;
    QCOMPARE(paged, count - 1);
    QCOMPARE(country.capital->displayText(), forward.last());

    // And the row found by its number 30 is the one the walk met there, and its capital can
    // be changed, leaving its name as stored and its number as it was.
    const QStringList namesBefore =
        fixture.isPostgres() ? QStringList() : storedNameBytes(database);
    QVERIFY(fixture.isPostgres() || namesBefore.size() == count);
    country.table->setRecNo(30);
    QCOMPARE(country.capital->displayText(), forward.at(29));
    country.table->edit();
    country.capital->setText(u"Edited"_s);
    country.table->post();
    QCOMPARE(country.capital->displayText(), u"Edited"_s);
    QCOMPARE(country.table->recNo(), 30);
    QStringList expected = forward;
    expected[29] = u"Edited"_s;
    QCOMPARE(walk(country, true), expected);
    if (!fixture.isPostgres())
        QCOMPARE(storedNameBytes(database), namesBefore);
}

void tst_Table::shouldShowStoredTextOfNumberColumn_data()
{
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QString>("display");

    QTest::newRow("number") << u"12.5"_s << u"12.5"_s;
    QTest::newRow("word") << u"'abc'"_s << u"abc"_s;
    QTest::newRow("digits then letters") << u"'12abc'"_s << u"12abc"_s;
    QTest::newRow("empty text") << u"''"_s << QString();
    // SQLite stores a number in text with spaces around it as the number.
    QTest::newRow("number between spaces") << u"' 7 '"_s << u"7"_s;
    QTest::newRow("null") << u"NULL"_s << QString();
}

void tst_Table::shouldShowStoredTextOfNumberColumn()
{
    COUNTRYSUM_SQLITE_ONLY();
    QFETCH(QString, literal);
    QFETCH(QString, display);
    Fixture fixture;
    fixture.useCountries({u"'A', 'a', %1, %1"_s.arg(literal)});
    CountryTable country;
    country.table->open();

    QCOMPARE(country.area->displayText(), display);
    QCOMPARE(country.population->displayText(0), display);
}

// Rows "N00" to "N79" with capital "Town i", area i and population 10 i, in key order.
QStringList numberedRows()
{
    QStringList rows;
    for (int i = 0; i < 80; ++i)
        rows.append(u"'N%1', 'Town %2', %2, %3"_s.arg(i, 2, 10, QChar(u'0')).arg(i).arg(i * 10));
    return rows;
}

void tst_Table::shouldShowWholeTextsAndSayWhenValueIsBinary_data()
{
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("walkError");

    QTest::newRow("text with a NUL byte")
        << u"CAST(X'41004200' AS TEXT)"_s << u"A\u2400B\u2400"_s
        << u"TablePays: Value 'A\u2400B\u2400' of field 'Area' cannot be read as a whole number"_s;
    QTest::newRow("invalid text with a NUL byte")
        << u"CAST(X'E90041' AS TEXT)"_s << u"\uFFFD\u2400A"_s
        << u"TablePays: Value '\uFFFD\u2400A' of field 'Area' cannot be read as a whole number"_s;
    QTest::newRow("binary digits")
        << u"X'313233'"_s << u"(binary data, 3 bytes)"_s
        << u"TablePays: Value of field 'Area' is binary data (3 bytes), not a number"_s;
    QTest::newRow("empty binary")
        << u"X''"_s << u"(binary data, 0 bytes)"_s
        << u"TablePays: Value of field 'Area' is binary data (0 bytes), not a number"_s;
}

void tst_Table::shouldShowWholeTextsAndSayWhenValueIsBinary()
{
    COUNTRYSUM_SQLITE_ONLY();
    QFETCH(QString, literal);
    QFETCH(QString, display);
    QFETCH(QString, walkError);
    // Given a row whose columns hold what SQLite keeps as it was written.
    Fixture fixture;
    fixture.useCountries({u"'A', %1, %1, %1"_s.arg(literal)});
    CountryTable country;
    country.table->open();

    // Then the texts shown (and read to a screen reader) are whole, a binary value says so.
    QCOMPARE(country.capital->displayText(), display);
    QCOMPARE(country.area->displayText(), display);
    QCOMPARE(country.population->displayText(0), display);

    // And reading it as a number says what the value is.
    try {
        country.area->asWholeNumber();
        QFAIL("no error");
    } catch (const db::EDatabaseError &error) {
        QCOMPARE(error.message(), walkError);
    }
    QVERIFY_THROWS_EXCEPTION(db::EDatabaseError, country.population->asFloat());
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
