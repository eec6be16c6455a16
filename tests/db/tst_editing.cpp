/*
 * Tests typing, inserting, appending, deleting and moving in a table through the dataset layer,
 * against a real database. Apart from the number parsing test, each test fills a new country table
 * with one row per letter, opens it through CountryTable and drives it as a user would. Results
 * are read from up to three places: the stored rows, the rows a RecordingLink shows with the
 * current one in brackets, and the dataset's own state. Many checks depend on the position the
 * preceding calls left, so the order of the steps within a test matters.
 */
#include "fixture.h"

#include "countrytable.h"
#include "db/displaytext.h"

using namespace testing;

// Qt Test runs the private slots as tests and pairs each with the slot of the same name plus
// _data, so the two must be renamed together.
class tst_Editing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every test function, and again before every data row of one.
    void init()
    {
        COUNTRYSUM_REQUIRE_ENGINE();
        // The separator outlives a test, and the parsing test may leave a comma behind. Texts such
        // as "2.5" typed below need the point.
        db::readDecimalSeparator(QLocale::c());
    }
    void shouldParseFloatText_data();
    void shouldParseFloatText();
    void shouldWriteEditOnlyWhenRowIsLeft();
    void shouldStoreQuotesAndSqlAsPlainText_data();
    void shouldStoreQuotesAndSqlAsPlainText();
    void shouldCancelEditAndDropUntouchedNewRow();
    void shouldPlaceInsertedRowByKey();
    void shouldAppendAfterLastRow();
    void shouldTellEndsAroundNewRow_data();
    void shouldTellEndsAroundNewRow();
    void shouldDeleteAndMoveToFollowingRow();
    void shouldMoveBackwardAndToLastRow();
    void shouldNumberRowsOfSmallTable();
};

void tst_Editing::shouldParseFloatText_data()
{
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // Rows that are not valid carry 0.0 only to fill the column; the test does not compare it.
    QTest::addColumn<double>("value");

    QTest::newRow("whole") << QChar(u'.') << u"652090"_s << true << 652090.0;
    QTest::newRow("fraction") << QChar(u'.') << u"-0.44"_s << true << -0.44;
    QTest::newRow("exponent") << QChar(u'.') << u"+1.5E3"_s << true << 1500.0;
    QTest::newRow("small exponent") << QChar(u'.') << u"2e-3"_s << true << 0.002;
    QTest::newRow("leading separator") << QChar(u'.') << u".5"_s << true << 0.5;
    QTest::newRow("trailing separator") << QChar(u'.') << u"5."_s << true << 5.0;
    QTest::newRow("locale comma") << QChar(u',') << u"1,25"_s << true << 1.25;
    QTest::newRow("point in a comma locale") << QChar(u',') << u"1.25"_s << false << 0.0;
    QTest::newRow("comma in a point locale") << QChar(u'.') << u"1,25"_s << false << 0.0;
    QTest::newRow("two separators") << QChar(u'.') << u"1.2.3"_s << false << 0.0;
    QTest::newRow("letters") << QChar(u'.') << u"abc"_s << false << 0.0;
    QTest::newRow("exponent alone") << QChar(u'.') << u"E5"_s << false << 0.0;
    QTest::newRow("exponent without digits") << QChar(u'.') << u"1e"_s << false << 0.0;
    QTest::newRow("two signs") << QChar(u'.') << u"--1"_s << false << 0.0;
    QTest::newRow("blank") << QChar(u'.') << u" 1"_s << false << 0.0;
    QTest::newRow("infinity word") << QChar(u'.') << u"inf"_s << false << 0.0;
    // 1e999 is beyond the range of a double, about 1.8e308, and must be refused, not turned into
    // infinity.
    QTest::newRow("overflow") << QChar(u'.') << u"1e999"_s << false << 0.0;
}

void tst_Editing::shouldParseFloatText()
{
    QFETCH(QChar, separator);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, value);
    // Only a comma selects the German locale. A row with any other separator would be run with the
    // point.
    db::readDecimalSeparator(separator == u',' ? QLocale(QLocale::German) : QLocale::c());
    const std::optional<double> parsed = db::TFloatField::parseText(text);
    QCOMPARE(parsed.has_value(), valid);
    // A refused text leaves the optional empty, and reading through it would be undefined.
    if (valid)
        QCOMPARE(*parsed, value);
}

void tst_Editing::shouldWriteEditOnlyWhenRowIsLeft()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"AB"_s));
    CountryTable country;
    country.table->open();

    // When a value is typed, the row is in edit mode and the file is unchanged.
    country.table->edit();
    country.area->setText(u"2.5"_s);
    QCOMPARE(country.table->state(), db::DataSetState::Edit);
    QVERIFY(country.table->isModified());
    QCOMPARE(fixture.countryRows(file).first(), u"A|Town A|1.5|10"_s);

    // When the row is left, it is written.
    country.table->next();
    QCOMPARE(country.table->state(), db::DataSetState::Browse);
    QCOMPARE(fixture.countryRows(file).first(), u"A|Town A|2.5|10"_s);
    QCOMPARE(country.name->displayText(), u"B"_s);

    // An empty text makes a float null.
    country.table->edit();
    country.population->setText(QString());
    // The current row is B, so going to the first row is what posts its emptied population.
    country.table->first();
    QCOMPARE(fixture.countryRows(file).last(), u"B|Town B|1.5|null"_s);
}

void tst_Editing::shouldStoreQuotesAndSqlAsPlainText_data()
{
    QTest::addColumn<QString>("name");
    // Each no longer than the program's field of 24 characters, as a server's column may hold.
    QTest::newRow("quote") << u"Côte d'Ivoire"_s;
    QTest::newRow("statement after quote") << u"x'); DROP TABLE t; --"_s;
    QTest::newRow("double quotes and semicolon") << u"\"a\"; DELETE FROM country"_s;
    QTest::newRow("keywords") << u"SELECT * WHERE 1=1 OR"_s;
    // Holds three placeholder styles at once: positional, named and numbered. None of them may be
    // taken for a bound value.
    QTest::newRow("placeholder") << u"? :name $1"_s;
}

void tst_Editing::shouldStoreQuotesAndSqlAsPlainText()
{
    QFETCH(QString, name);
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"AB"_s));
    CountryTable country;
    country.table->open();

    // Inserted, then edited (the name is in the row's condition), then deleted.
    country.table->append();
    country.name->setText(name);
    country.capital->setText(name);
    country.table->post();
    // Area and population were never typed, so they are stored as null and not as zero.
    QStringList expected{u"A|Town A|1.5|10"_s, u"B|Town B|1.5|10"_s,
                         name + u"|"_s + name + u"|null|null"_s};
    // The new row's place depends on its name: those starting with a double quote or a question
    // mark sort before A, the others after B.
    expected.sort();
    QCOMPARE(fixture.countryRows(file), expected);
    country.table->edit();
    country.capital->setText(u"Town"_s);
    country.table->post();
    QVERIFY(fixture.countryRows(file).contains(name + u"|Town|null|null"_s));
    QCOMPARE(country.name->displayText(), name);
    country.table->deleteRecord();
    QCOMPARE(fixture.countryRows(file), (QStringList{u"A|Town A|1.5|10"_s, u"B|Town B|1.5|10"_s}));
}

void tst_Editing::shouldCancelEditAndDropUntouchedNewRow()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"ABC"_s));
    CountryTable country;
    // The link shows at most three rows. Declared after the table, it is destroyed before it.
    RecordingLink link(country, 3);
    country.table->open();
    country.table->next();

    country.table->edit();
    country.capital->setText(u"Changed"_s);
    country.table->cancel();
    QCOMPARE(country.capital->displayText(), u"Town B"_s);
    QCOMPARE(country.table->state(), db::DataSetState::Browse);

    // A new row into which nothing was typed disappears when the row is left.
    country.table->insert();
    // The new row goes in before the current B, which pushes C out of the three rows shown.
    QCOMPARE(link.shown(), u"A [] B"_s);
    // Dropping the empty row makes B current again, and the move then counts from there, so it
    // ends on C and not on B.
    country.table->next();
    QCOMPARE(link.shown(), u"A B [C]"_s);
    QCOMPARE(fixture.countryRows(file).size(), 3);

    // A typed one is dropped by cancel.
    country.table->insert();
    country.name->setText(u"BC"_s);
    country.table->cancel();
    QCOMPARE(link.shown(), u"A B [C]"_s);
    QCOMPARE(fixture.countryRows(file).size(), 3);
}

void tst_Editing::shouldPlaceInsertedRowByKey()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"ACEGI"_s));
    CountryTable country;
    RecordingLink link(country, 3);
    country.table->open();
    country.table->next();

    // The row is opened before C, but its key F belongs between E and G. Posting must therefore
    // move it, and the shown rows with it.
    country.table->insert();
    country.name->setText(u"F"_s);
    country.table->post();

    QCOMPARE(link.shown(), u"E [F] G"_s);
    QCOMPARE(fixture.countryRows(file).size(), 6);
    QCOMPARE(country.table->recordCount(), 6);

    // Walking on from the new row continues in key order.
    country.table->next();
    country.table->next();
    QCOMPARE(country.name->displayText(), u"I"_s);
}

void tst_Editing::shouldAppendAfterLastRow()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"ABCDE"_s));
    CountryTable country;
    RecordingLink link(country, 3);
    country.table->open();

    country.table->append();
    // Appending from row A jumps to the end of the table, so the last two stored rows stand above
    // the empty one.
    QCOMPARE(link.shown(), u"D E []"_s);
    QVERIFY(country.table->isEof());
    country.name->setText(u"Z"_s);
    // Leaving the appended row by going to the first one posts it, just as next() does for an
    // edited row.
    country.table->first();
    QCOMPARE(fixture.countryRows(file).last(), u"Z|null|null|null"_s);
}

void tst_Editing::shouldTellEndsAroundNewRow_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<bool>("appended");
    QTest::addColumn<bool>("bof");
    QTest::addColumn<bool>("eof");

    QTest::newRow("inserted into an empty table is at both ends")
        << QString() << false << true << true;
    QTest::newRow("appended to an empty table is at both ends")
        << QString() << true << true << true;
    // Nothing stands before this new row, yet isBof() is false: the flag does not simply mean that
    // no row precedes.
    QTest::newRow("inserted before the first row is at neither end")
        << u"AB"_s << false << false << false;
    QTest::newRow("appended after the last row is at the end") << u"AB"_s << true << false << true;
}

void tst_Editing::shouldTellEndsAroundNewRow()
{
    QFETCH(QString, letters);
    QFETCH(bool, appended);
    QFETCH(bool, bof);
    QFETCH(bool, eof);

    // Given a table with those rows, open at its first row.
    Fixture fixture;
    fixture.useCountries(letterRows(letters));
    CountryTable country;
    RecordingLink link(country, 3);
    country.table->open();

    // When a new row is inserted or appended.
    appended ? country.table->append() : country.table->insert();

    // Then the dataset says where it stands, a row alone being at both ends.
    QCOMPARE(country.table->isBof(), bof);
    QCOMPARE(country.table->isEof(), eof);
}

void tst_Editing::shouldDeleteAndMoveToFollowingRow()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"ABCD"_s));
    CountryTable country;
    RecordingLink link(country, 3);
    country.table->open();
    country.table->next();

    // Deleting B makes the following row C current, and D fills the place that came free.
    country.table->deleteRecord();
    QCOMPARE(link.shown(), u"A [C] D"_s);

    country.table->last();
    // The last row has no follower, so the row before it, C, becomes current.
    country.table->deleteRecord();
    QCOMPARE(link.shown(), u"A [C]"_s);
    QCOMPARE(fixture.countryRows(file).size(), 2);

    // Deleting a row being inserted only drops it.
    country.table->insert();
    country.table->deleteRecord();
    QCOMPARE(fixture.countryRows(file).size(), 2);
    QCOMPARE(country.table->state(), db::DataSetState::Browse);
}

void tst_Editing::shouldMoveBackwardAndToLastRow()
{
    Fixture fixture;
    fixture.useCountries(letterRows(u"ABCDEF"_s));
    CountryTable country;
    RecordingLink link(country, 3);
    country.table->open();
    // Drops what opening the table reported, so that the list compared below holds the moves
    // alone.
    link.events.clear();

    country.table->last();
    QVERIFY(country.table->isEof());
    // The result is the distance moved, without a sign. From F, two steps reach D at the top of
    // the shown rows, and the other two scroll them by -2 to B.
    QCOMPARE(country.table->moveBy(-4), 4);
    country.table->prior();
    // A is already current, so this call moves nothing, but it still reports a scroll of 0.
    country.table->prior();
    QVERIFY(country.table->isBof());
    QCOMPARE(link.events, (QStringList{u"changed: D E [F]"_s, u"scrolled -2: [B] C D"_s,
                                       u"scrolled -1: [A] B C"_s, u"scrolled 0: [A] B C"_s}));
    // Only five rows follow A, so the move stops at F and returns 5 instead of 10.
    QCOMPARE(country.table->moveBy(10), 5);
    QCOMPARE(link.shown(), u"D E [F]"_s);
}

void tst_Editing::shouldNumberRowsOfSmallTable()
{
    Fixture fixture;
    fixture.useCountries(letterRows(u"ABCDEF"_s));
    CountryTable country;
    RecordingLink link(country, 3);
    country.table->open();
    QVERIFY(country.table->numbersRowsCheaply());

    QCOMPARE(country.table->recNo(), 1);
    country.table->moveBy(2);
    QCOMPARE(country.table->recNo(), 3);
    country.table->last();
    QCOMPARE(country.table->recNo(), 6);
    country.table->prior();
    QCOMPARE(country.table->recNo(), 5);

    // A move by number keeps the current row's place among the shown rows.
    country.table->setRecNo(3);
    // Before the call the rows were D [E] F with the current one in the middle, and C takes that
    // same middle place.
    QCOMPARE(link.shown(), u"B [C] D"_s);
    QCOMPARE(country.table->recNo(), 3);
    // Numbers out of range are brought to the nearest end: 99 gives the sixth row, F, and 0 gives
    // the first, A.
    country.table->setRecNo(99);
    QCOMPARE(country.name->displayText(), u"F"_s);
    country.table->setRecNo(0);
    QCOMPARE(country.name->displayText(), u"A"_s);

    // Inserting keeps the number; posting numbers the new row where it landed.
    country.table->next();
    country.table->insert();
    // The new row stands before B, which was number 2, and takes over that number.
    QCOMPARE(country.table->recNo(), 2);
    // An appended row has no key to count by until it is posted.
    country.table->append();
    QCOMPARE(country.table->recNo(), -1);
    country.table->cancel();
    country.table->setRecNo(2);
    country.table->insert();
    country.name->setText(u"Z"_s);
    country.table->post();
    // Opened at number 2, the row lands after F once its key is Z, which makes it the seventh of
    // seven.
    QCOMPARE(country.table->recNo(), 7);
}

// Runs the tests without a GUI application. The class is declared in this source file, so its moc
// output has to be included here too.
QTEST_GUILESS_MAIN(tst_Editing)
#include "tst_editing.moc"
