/*
 * Checks a totals query and the numeric fields of a table against a real database engine. Tests
 * put rows in through a Fixture, open a TotalsQuery or a CountryTable on them and compare the
 * fields' text, numbers or error messages. The query tests cover sums, NULL totals and statements
 * that must not open; the others read an Area value as a 64-bit whole number, from a stored row or
 * one being edited. The rows must be in place before a data set is opened, since opening is what
 * reads them.
 */
#include "fixture.h"

#include "countrytable.h"
#include "db/exception.h"
#include "db/query.h"

#include <limits>

using namespace testing;

namespace {

// The totals query as the main window declares it.
struct TotalsQuery
{
    // Declared first because members are initialised in declaration order, and the query and both
    // fields are built with this object's address.
    QObject owner;
    db::TQuery *query = new db::TQuery(&owner);
    db::TFloatField *area = new db::TFloatField(&owner);
    db::TFloatField *population = new db::TFloatField(&owner);

    TotalsQuery()
    {
        // The object name leads the error texts, so the messages expected in
        // shouldFailOpening_data begin with "Query1: ".
        query->setObjectName(u"Query1"_s);
        query->setDatabaseName(u"DBDEMOS"_s);
        query->setSql({u"SELECT SUM(area), SUM(population) FROM COUNTRY"_s});
        // Names the result column, not the SQL expression: SUM(area) has no alias in the
        // statement, yet its total is looked up as "SUM OF area". Statements that replace the
        // default one must yield both names, or opening fails.
        area->setFieldName(u"SUM OF area"_s);
        area->setDataSet(query);
        population->setFieldName(u"SUM OF population"_s);
        population->setDataSet(query);
    }
};

} // namespace

class tst_Query : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs init() before each test function, and again before each of its data rows.
    void init() { COUNTRYSUM_REQUIRE_ENGINE(); }
    void shouldComputeTotalsInTheEngine();
    void shouldGiveNullTotalsOverNoRows();
    void shouldSumTheTableTheGridShowsOrRefuseIt();
    void shouldFailOpening_data();
    void shouldFailOpening();
    void shouldReadWholeNumbersRoundingHalfToEven_data();
    void shouldReadWholeNumbersRoundingHalfToEven();
    void shouldReadNumbersOfRowBeingEdited_data();
    void shouldReadNumbersOfRowBeingEdited();
    void shouldRefuseWholeNumbersOutOfRange_data();
    void shouldRefuseWholeNumbersOutOfRange();
};

// SUM skips NULL, so the totals are 0.25 + 2.5 = 2.75 and 5000000000 + 3000000000 = 8000000000.
// The second is past 32 bits and must still be shown digit by digit, without an exponent.
void tst_Query::shouldComputeTotalsInTheEngine()
{
    Fixture fixture;
    const QString file =
        fixture.useCountries({u"'A', 'a', 0.25, 5000000000"_s, u"'B', 'b', NULL, 3000000000"_s,
                              u"'C', 'c', 2.5, NULL"_s});
    TotalsQuery totals;
    totals.query->open();
    QCOMPARE(totals.area->displayText(), u"2.75"_s);
    QCOMPARE(totals.population->displayText(), u"8000000000"_s);
    QVERIFY(!totals.query->canModify());

    // Opened again, it sees the table as it is now.
    totals.query->close();
    // B's area goes from NULL to 10, so the new total is 2.75 + 10 = 12.75; a result kept from the
    // first opening would still show 2.75.
    fixture.run(file, u"UPDATE country SET Area = 10 WHERE Name = 'B'"_s);
    totals.query->open();
    QCOMPARE(totals.area->displayText(), u"12.75"_s);
}

void tst_Query::shouldSumTheTableTheGridShowsOrRefuseIt()
{
    // Given a table whose name was created in quotes with a capital, and no table "country".
    Fixture fixture;
    const QString database = fixture.createDatabase(
        u"mixed.sqlite"_s,
        {QString(countrySchema()).replace(u"TABLE country"_s, u"TABLE \"Country\""_s),
         u"INSERT INTO \"Country\" VALUES ('A', 'a', 2, 3)"_s});
    fixture.aliasTo(database);
    CountryTable country;
    TotalsQuery totals;

    // When the grid's table opens, SQLite reaches it whatever the case, and MariaDB as its
    // catalog spells it, so the totals are its own; a server that folds names written without
    // quotes to lower case (PostgreSQL) reaches it from SQL only in quotes, so it is refused
    // saying why.
    const bool folds = fixture.engine().value(u"folds names"_s) == u"lower"_s;
    try {
        country.table->open();
        QVERIFY2(!folds, "opened");
        totals.query->open();
        // The table holds one row, so each sum equals that row's own value (2 and 3) and can be
        // compared directly with the grid's fields.
        QCOMPARE(totals.area->displayText(), country.area->displayText());
        QCOMPARE(totals.population->displayText(), country.population->displayText());
    } catch (const db::EDatabaseError &error) {
        QVERIFY2(folds, qPrintable(error.message()));
        QCOMPARE(error.message(),
                 u"Cannot read the table\r\nTable: country.db\r\nThe table's name Country has"
                 " capitals, which SQL reaches only in double quotes; rename the table country"_s);
    }
}

// An aggregate over no rows still returns one row, holding NULL. The totals must therefore be null
// with empty text, not 0.
void tst_Query::shouldGiveNullTotalsOverNoRows()
{
    Fixture fixture;
    fixture.useCountries({});
    TotalsQuery totals;
    totals.query->open();
    QVERIFY(totals.area->isNull());
    QCOMPARE(totals.area->displayText(), QString());
    QCOMPARE(totals.population->displayText(), QString());
}

// Each message is compared only as a prefix. Those ending in a line break leave open what the
// server adds after it.
void tst_Query::shouldFailOpening_data()
{
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<QString>("message");

    QTest::newRow("no statement") << QStringList() << u"Query1: No SQL statement available"_s;
    QTest::newRow("statement of one character")
        << QStringList{u"x"_s} << u"Query1: No SQL statement available"_s;
    // The condition matches no row, so the data stays the same even if the engine runs the
    // statement before the missing result is noticed.
    QTest::newRow("statement without result") << QStringList{u"DELETE FROM country WHERE 1 = 0"_s}
                                              << u"Query1: Error creating cursor handle"_s;
    QTest::newRow("missing table")
        << QStringList{u"SELECT SUM(area), SUM(population) FROM nowhere"_s}
        << u"Cannot prepare the query\r\n"_s;
    // The alias supplies the column name the population field looks for, leaving the unknown
    // column "nothing" as the only cause of failure.
    QTest::newRow("missing column")
        << QStringList{u"SELECT SUM(area), SUM(nothing) AS \"SUM OF population\" FROM country"_s}
        << u"Cannot prepare the query\r\n"_s;
    QTest::newRow("missing result column") << QStringList{u"SELECT SUM(area) FROM country"_s}
                                           << u"Query1: Field 'SUM OF population' not found"_s;
    // COUNT yields an integer, and the alias lets the field find its column, so the failure comes
    // from the type and not from the name.
    QTest::newRow("result column of another kind")
        << QStringList{u"SELECT SUM(area), COUNT(population) AS \"SUM OF population\" FROM country"_s}
        << u"Query1: Type mismatch for field 'SUM OF population', expecting: Float actual: LargeInt"_s;
}

void tst_Query::shouldFailOpening()
{
    QFETCH(QStringList, sql);
    QFETCH(QString, message);
    // A statement the server cannot compile could not be prepared, on every engine, whether
    // its driver prepares it before the run or with it.
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"AB"_s));
    // Taken after the rows are stored and before the query opens, so the comparison at the end
    // shows whether a failed opening changed the data.
    const QByteArray before = fixture.snapshot();
    TotalsQuery totals;
    totals.query->setSql(sql);
    try {
        totals.query->open();
        QFAIL("no error");
    } catch (const db::EDatabaseError &error) {
        // The server may add details after its message.
        QCOMPARE(error.message().left(message.size()), message);
    }
    QVERIFY(!totals.query->isActive());
    QCOMPARE(fixture.snapshot(), before);
}

// Ties go to the even neighbour: 2.5 lies between 2 and 3 and gives 2, while 3.5 gives 4. Values
// that are not ties go to the nearest number, so 2.6 gives 3.
void tst_Query::shouldReadWholeNumbersRoundingHalfToEven_data()
{
    QTest::addColumn<QString>("area");
    QTest::addColumn<qint64>("whole");
    QTest::newRow("2.5 to 2") << u"2.5"_s << qint64(2);
    QTest::newRow("3.5 to 4") << u"3.5"_s << qint64(4);
    QTest::newRow("0.5 to 0") << u"0.5"_s << qint64(0);
    QTest::newRow("1.5 to 2") << u"1.5"_s << qint64(2);
    QTest::newRow("-2.5 to -2") << u"-2.5"_s << qint64(-2);
    QTest::newRow("2.6 to 3") << u"2.6"_s << qint64(3);
    QTest::newRow("null to 0") << u"NULL"_s << qint64(0);
    QTest::newRow("past 32 bits") << u"7594270356"_s << qint64(7594270356);
    // This is -2^63, the smallest qint64, which a double holds exactly. It must be accepted,
    // whereas +2^63 is refused in shouldRefuseWholeNumbersOutOfRange_data.
    QTest::newRow("lowest") << u"-9223372036854775808.0"_s << std::numeric_limits<qint64>::min();
}

void tst_Query::shouldReadWholeNumbersRoundingHalfToEven()
{
    QFETCH(QString, area);
    QFETCH(qint64, whole);
    Fixture fixture;
    // The text is spliced into the row as an SQL literal, which lets a data row pass NULL as well
    // as a number.
    fixture.useCountries({u"'A', 'a', %1, 1"_s.arg(area)});
    CountryTable country;
    country.table->open();
    QCOMPARE(country.area->asWholeNumber(), whole);
}

void tst_Query::shouldReadNumbersOfRowBeingEdited_data()
{
    // A row being edited holds its values itself, not as they were read.
    QTest::addColumn<QVariant>("area");
    QTest::addColumn<qint64>("whole");
    QTest::addColumn<double>("number");
    QTest::newRow("real rounding half to even") << QVariant(2.5) << qint64(2) << 2.5;
    QTest::newRow("integer") << QVariant(7) << qint64(7) << 7.0;
    QTest::newRow("null") << QVariant() << qint64(0) << 0.0;
}

void tst_Query::shouldReadNumbersOfRowBeingEdited()
{
    QFETCH(QVariant, area);
    QFETCH(qint64, whole);
    QFETCH(double, number);
    Fixture fixture;
    fixture.useCountries({u"'A', 'a', 1000.4, 1"_s});
    CountryTable country;
    country.table->open();
    // Reads the stored value first, 1000.4 giving 1000, so that the results after edit() can only
    // come from the value being set.
    QCOMPARE(country.area->asWholeNumber(), qint64(1000));
    country.table->edit();
    country.area->setValue(area);
    QCOMPARE(country.area->asWholeNumber(), whole);
    QCOMPARE(country.area->asFloat(), number);
    // Setting text that is no number raises nothing here; the error comes when the field is read
    // as a whole number.
    country.area->setValue(u"abc"_s);
    try {
        country.area->asWholeNumber();
        QFAIL("no error");
    } catch (const db::EDatabaseError &error) {
        QCOMPARE(error.message(),
                 u"TablePays: Value 'abc' of field 'Area' cannot be read as a whole number"_s);
    }
    // Cancelling drops the edited value, "abc" included, and the field reads 1000.4 from the
    // stored row again.
    country.table->cancel();
    QCOMPARE(country.area->asFloat(), 1000.4);
}

void tst_Query::shouldRefuseWholeNumbersOutOfRange_data()
{
    QTest::addColumn<QString>("area");
    QTest::addColumn<QString>("message");
    // 2^63 is one more than the largest qint64, 9223372036854775807. The message shows it with 15
    // significant digits, hence 9.22337203685478E18.
    QTest::newRow("2^63")
        << u"9223372036854775808.0"_s
        << u"TablePays: Value 9.22337203685478E18 of field 'Area' cannot be read as a whole number"_s;
    QTest::newRow("far below")
        << u"-1e300"_s
        << u"TablePays: Value -1E300 of field 'Area' cannot be read as a whole number"_s;
    // As the engine writes an infinity (PostgreSQL stores none written as a number; MariaDB
    // stores none at all).
    const QString infinity = currentEngine().value(u"infinity"_s);
    if (!infinity.isEmpty()) {
        QTest::newRow("infinity")
            << infinity
            << u"TablePays: Value INF of field 'Area' cannot be read as a whole number"_s;
    }
}

void tst_Query::shouldRefuseWholeNumbersOutOfRange()
{
    QFETCH(QString, area);
    QFETCH(QString, message);
    Fixture fixture;
    fixture.useCountries({u"'A', 'a', %1, 1"_s.arg(area)});
    CountryTable country;
    // Opening must succeed even with such a value in the row; only the conversion to a whole
    // number is refused.
    country.table->open();
    try {
        country.area->asWholeNumber();
        QFAIL("no error");
    } catch (const db::EDatabaseError &error) {
        QCOMPARE(error.message(), message);
    }
}

QTEST_GUILESS_MAIN(tst_Query)
#include "tst_query.moc"
