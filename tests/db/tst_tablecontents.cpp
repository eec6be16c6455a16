#include "fixture.h"

#include "countrytable.h"
#include "db/exception.h"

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

// What a table reads of its stored rows: the order its keys give a walk, and its values as
// stored, in the texts shown.
class tst_TableContents : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { COUNTRYSUM_REQUIRE_ENGINE(); }
    void shouldShowDisplayTexts();
    void shouldWalkEveryRowOnceOrRefuseTable_data();
    void shouldWalkEveryRowOnceOrRefuseTable();
    void shouldShowStoredTextOfNumberColumn_data();
    void shouldShowStoredTextOfNumberColumn();
    void shouldShowWholeTextsAndSayWhenValueIsBinary_data();
    void shouldShowWholeTextsAndSayWhenValueIsBinary();
};

void tst_TableContents::shouldShowDisplayTexts()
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

void tst_TableContents::shouldWalkEveryRowOnceOrRefuseTable_data()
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
        << QStringList{countrySchema(),
                       countryInsert(u"country"_s, Rows,
                                     [](int i) {
                                         return u"'C\u00f4te d''Ivoire %1 \u6771'"_s.arg(
                                             i, 3, 10, QLatin1Char('0'));
                                     })}
        << false << QString() << added;
    QTest::newRow("view named country")
        << QStringList{QString(countrySchema()).replace(u"country"_s, u"land"_s),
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
        << QStringList{countrySchema(),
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

void tst_TableContents::shouldWalkEveryRowOnceOrRefuseTable()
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
    const QStringList namesBefore = fixture.isServer() ? QStringList() : storedNameBytes(database);
    QVERIFY(fixture.isServer() || namesBefore.size() == count);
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
    if (!fixture.isServer())
        QCOMPARE(storedNameBytes(database), namesBefore);
}

void tst_TableContents::shouldShowStoredTextOfNumberColumn_data()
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

void tst_TableContents::shouldShowStoredTextOfNumberColumn()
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

void tst_TableContents::shouldShowWholeTextsAndSayWhenValueIsBinary_data()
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

void tst_TableContents::shouldShowWholeTextsAndSayWhenValueIsBinary()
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

QTEST_GUILESS_MAIN(tst_TableContents)
#include "tst_tablecontents.moc"
