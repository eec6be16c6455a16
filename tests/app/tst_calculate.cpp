// The Calculate command of the main window, clicked on the form as its description makes it,
// over a country table of the test's own.

#include "app/unit1.h"

#include "ui/application.h"

#include "boxanswerer.h"
#include "db/displaytext.h"
#include "fixture.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace ui;

namespace {

// The five results as the window shows them: the row count, the engine's sums of Area and
// Population, and the walk's totals of Area and Population.
QStringList results()
{
    return {Form1->LabelNoLines->text(), Form1->DBTextSumArea->text(),
            Form1->DBTextSumPopulation->text(), Form1->LabelArea->text(),
            Form1->LabelPopulation->text()};
}

// Clicks Calculate and returns the texts of the error boxes it showed, one a line; empty when
// it showed none.
QString clickCalculate()
{
    testing::BoxAnswerer answerer;
    Form1->ButtonCalculate->click();
    QStringList texts;
    for (const testing::ShownBox &box : std::as_const(answerer.boxes))
        texts.append(box.text);
    return texts.join(u'\n');
}

// Rows "'Row 01', 'Capital 01', <area>, <population>" from "<area>, <population>" pairs.
QStringList countryRows(const QStringList &values)
{
    QStringList rows;
    for (qsizetype i = 0; i < values.size(); ++i)
        rows.append(
            u"'Row %1', 'Capital %1', %2"_s.arg(int(i + 1), 2, 10, QChar(u'0')).arg(values.at(i)));
    return rows;
}

// A change made between two clicks, on the form or by another user of the database.
using BreakIt = std::function<void(testing::Fixture &fixture, const QString &database)>;

const QStringList TwoRows = {u"'A', 'Aa', 10, 100"_s, u"'B', 'Bb', 20, 200"_s};

} // namespace

class tst_Calculate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void shouldShowTotalsSideBySide_data();
    void shouldShowTotalsSideBySide();
    void shouldWalkEveryRowAndEndOnTheFirst();
    void shouldPostPendingChangeBeforeAnyResult_data();
    void shouldPostPendingChangeBeforeAnyResult();
    void shouldShowFreshSqlTotalsOnSecondClickAfterAnEdit();
    void shouldEndTheCommandAtTheStepThatFails_data();
    void shouldEndTheCommandAtTheStepThatFails();

private:
    // Creates the country table with these rows and loads the main window over it.
    void loadForm(const QStringList &rows);

    std::optional<testing::Fixture> m_fixture;
    QString m_database;
};

void tst_Calculate::init()
{
    db::readDecimalSeparator(QLocale::c());
    m_fixture.emplace();
}

void tst_Calculate::cleanup()
{
    Application->destroyForms();
    Form1 = nullptr;
    m_fixture.reset();
}

void tst_Calculate::loadForm(const QStringList &rows)
{
    m_database = m_fixture->createCountries(u"countries"_s, rows);
    m_fixture->aliasTo(m_database);
    Application->createForm(Form1);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void tst_Calculate::shouldShowTotalsSideBySide_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("expected");

    // Each value is rounded half to even before it is added; the engine adds the exact values.
    QTest::newRow("2.5 adds 2") << QStringList{u"2.5, 2.5"_s}
                                << QStringList{u"1"_s, u"2.5"_s, u"2.5"_s, u"2"_s, u"2"_s};
    QTest::newRow("3.5 adds 4") << QStringList{u"3.5, 3.5"_s}
                                << QStringList{u"1"_s, u"3.5"_s, u"3.5"_s, u"4"_s, u"4"_s};
    QTest::newRow("0.5 adds 0") << QStringList{u"0.5, 0.5"_s}
                                << QStringList{u"1"_s, u"0.5"_s, u"0.5"_s, u"0"_s, u"0"_s};
    QTest::newRow("1.5 adds 2") << QStringList{u"1.5, 1.5"_s}
                                << QStringList{u"1"_s, u"1.5"_s, u"1.5"_s, u"2"_s, u"2"_s};
    QTest::newRow("-2.5 adds -2") << QStringList{u"-2.5, -2.5"_s}
                                  << QStringList{u"1"_s, u"-2.5"_s, u"-2.5"_s, u"-2"_s, u"-2"_s};
    QTest::newRow("rounding each row differs from rounding the sum")
        << QStringList{u"0.5, 1.5"_s, u"0.5, 1.5"_s, u"0.5, 1.5"_s}
        << QStringList{u"3"_s, u"1.5"_s, u"4.5"_s, u"0"_s, u"6"_s};

    // The engine's SUM leaves nulls out and gives null over no values.
    QTest::newRow("null adds nothing") << QStringList{u"NULL, 7"_s, u"4, NULL"_s}
                                       << QStringList{u"2"_s, u"4"_s, u"7"_s, u"4"_s, u"7"_s};
    QTest::newRow("nulls only") << QStringList{u"NULL, NULL"_s}
                                << QStringList{u"1"_s, QString(), QString(), u"0"_s, u"0"_s};
    QTest::newRow("empty table") << QStringList()
                                 << QStringList{u"0"_s, QString(), QString(), u"0"_s, u"0"_s};

    // About 8 billion people, past 2^31 and 2^32.
    QTest::newRow("world population")
        << QStringList{u"9596961, 1411750000"_s, u"3287263, 1428627663"_s,
                       u"135000000.5, 5200000000.5"_s}
        << QStringList{u"3"_s, u"147884224.5"_s, u"8040377663.5"_s, u"147884224"_s,
                       u"8040377663"_s};
}

void tst_Calculate::shouldShowTotalsSideBySide()
{
    QFETCH(QStringList, values);
    QFETCH(QStringList, expected);
    loadForm(countryRows(values));

    QCOMPARE(clickCalculate(), QString());

    QCOMPARE(results(), expected);
}

void tst_Calculate::shouldWalkEveryRowAndEndOnTheFirst()
{
    // Given more rows than the grid shows, and the table on its last row
    QStringList values;
    for (int i = 1; i <= 60; ++i)
        values.append(u"%1, %2"_s.arg(i).arg(i * 1000));
    loadForm(countryRows(values));
    QVERIFY(Form1->TablePays->bufferedRowCount() < 60);
    Form1->TablePays->last();

    QCOMPARE(clickCalculate(), QString());

    // Then every row was added once, and the table is back on its first row
    QCOMPARE(results(), (QStringList{u"60"_s, u"1830"_s, u"1830000"_s, u"1830"_s, u"1830000"_s}));
    QVERIFY(Form1->TablePays->isBof());
    QCOMPARE(Form1->TablePays->activeRecord(), 0);
    QCOMPARE(Form1->TablePaysName->displayText(), u"Row 01"_s);
}

void tst_Calculate::shouldPostPendingChangeBeforeAnyResult_data()
{
    QTest::addColumn<std::function<void()>>("change");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("stored");

    QTest::newRow("edited Area") << std::function<void()>([] {
        Form1->TablePays->edit();
        Form1->TablePaysArea->setText(u"15.5"_s);
    }) << QStringList{u"2"_s, u"35.5"_s, u"300"_s, u"36"_s, u"300"_s}
                                 << QStringList{u"A|Aa|15.5|100"_s, u"B|Bb|20|200"_s};
    QTest::newRow("new row with typed values")
        << std::function<void()>([] {
               Form1->TablePays->insert();
               Form1->TablePaysName->setText(u"C"_s);
               Form1->TablePaysArea->setText(u"30"_s);
               Form1->TablePaysPopulation->setText(u"300"_s);
           })
        << QStringList{u"3"_s, u"60"_s, u"600"_s, u"60"_s, u"600"_s}
        << QStringList{u"A|Aa|10|100"_s, u"B|Bb|20|200"_s, u"C|null|30|300"_s};
    QTest::newRow("row appended after the last")
        << std::function<void()>([] {
               Form1->TablePays->append();
               Form1->TablePaysName->setText(u"C"_s);
               Form1->TablePaysPopulation->setText(u"1"_s);
           })
        << QStringList{u"3"_s, u"30"_s, u"301"_s, u"30"_s, u"301"_s}
        << QStringList{u"A|Aa|10|100"_s, u"B|Bb|20|200"_s, u"C|null|null|1"_s};
    QTest::newRow("new row left empty") << std::function<void()>([] { Form1->TablePays->insert(); })
                                        << QStringList{u"2"_s, u"30"_s, u"300"_s, u"30"_s, u"300"_s}
                                        << QStringList{u"A|Aa|10|100"_s, u"B|Bb|20|200"_s};
}

void tst_Calculate::shouldPostPendingChangeBeforeAnyResult()
{
    QFETCH(std::function<void()>, change);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, stored);
    // Given a change typed into the table and not posted
    loadForm(TwoRows);
    change();

    QCOMPARE(clickCalculate(), QString());

    // Then the count, the engine's sums and the walk all see it, and it is in the table
    QCOMPARE(results(), expected);
    QCOMPARE(Form1->TablePays->state(), db::DataSetState::Browse);
    QCOMPARE(m_fixture->countryRows(m_database), stored);
}

void tst_Calculate::shouldShowFreshSqlTotalsOnSecondClickAfterAnEdit()
{
    loadForm(TwoRows);
    QCOMPARE(clickCalculate(), QString());
    QCOMPARE(results(), (QStringList{u"2"_s, u"30"_s, u"300"_s, u"30"_s, u"300"_s}));

    Form1->TablePays->edit();
    Form1->TablePaysArea->setText(u"12.5"_s);
    Form1->TablePaysPopulation->setText(u"150"_s);
    Form1->TablePays->post();
    QCOMPARE(clickCalculate(), QString());

    QCOMPARE(results(), (QStringList{u"2"_s, u"32.5"_s, u"350"_s, u"32"_s, u"350"_s}));
}

void tst_Calculate::shouldEndTheCommandAtTheStepThatFails_data()
{
    QTest::addColumn<BreakIt>("breakIt");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("currentRow");

    // The walk stops on the row it cannot add; the count and the engine's sums stay shown.
    QTest::newRow("Area past 64 bits")
        << BreakIt([](testing::Fixture &fixture, const QString &database) {
               fixture.run(database, u"INSERT INTO country VALUES ('Z', 'Zz', 1e19, 1)"_s);
           })
        << u"TablePays: Value 1E19 of field 'Area' cannot be read as a whole number."_s
        << QStringList{u"3"_s, u"1E19"_s, u"301"_s, u"30"_s, u"300"_s} << u"Z"_s;
    QTest::newRow("Population total past 64 bits")
        << BreakIt([](testing::Fixture &fixture, const QString &database) {
               fixture.run(database, u"INSERT INTO country VALUES ('Y', 'Yy', 1, 9e18),"
                                     " ('Z', 'Zz', 1, 9e18)"_s);
           })
        << u"TablePays: The total of field 'Population' does not fit in a 64-bit whole number."_s
        << QStringList{u"4"_s, u"32"_s, u"1.8E19"_s, u"30"_s, u"300"_s} << u"Z"_s;
    // A text stored in a number column (SQLite keeps it as typed) is no number to add, though
    // the engine's SUM reads it as its leading digits.
    QTest::newRow("Area holding a word")
        << BreakIt([](testing::Fixture &fixture, const QString &database) {
               fixture.run(database, u"INSERT INTO country VALUES ('Z', 'Zz', 'abc', 1)"_s);
           })
        << u"TablePays: Value 'abc' of field 'Area' cannot be read as a whole number."_s
        << QStringList{u"3"_s, u"30"_s, u"301"_s, u"30"_s, u"300"_s} << u"Z"_s;
    QTest::newRow("Area holding digits then letters")
        << BreakIt([](testing::Fixture &fixture, const QString &database) {
               fixture.run(database, u"INSERT INTO country VALUES ('Z', 'Zz', '12abc', 1)"_s);
           })
        << u"TablePays: Value '12abc' of field 'Area' cannot be read as a whole number."_s
        << QStringList{u"3"_s, u"42"_s, u"301"_s, u"30"_s, u"300"_s} << u"Z"_s;
    QTest::newRow("Population holding empty text")
        << BreakIt([](testing::Fixture &fixture, const QString &database) {
               fixture.run(database, u"INSERT INTO country VALUES ('Z', 'Zz', 1, '')"_s);
           })
        << u"TablePays: Value '' of field 'Population' cannot be read as a whole number."_s
        << QStringList{u"3"_s, u"31"_s, u"300"_s, u"30"_s, u"300"_s} << u"Z"_s;
    // The walk never starts, so the table stays on the row it was on.
    QTest::newRow("query cannot be opened")
        << BreakIt([](testing::Fixture &, const QString &) {
               Form1->Query1->setSql({});
               Form1->TablePays->next();
           })
        << u"Query1: No SQL statement available."_s
        << QStringList{u"2"_s, QString(), QString(), u"30"_s, u"300"_s} << u"B"_s;
    // The file the program opened is no longer the database at its path: nothing is read from
    // it. ("@" stands for the database's path.)
    const QString gone = u"The database file was deleted or replaced while the program was "
                         "running\r\nFile: @\r\n"_s;
    QTest::newRow("file deleted") << BreakIt([](testing::Fixture &, const QString &database) {
        QVERIFY(QFile::remove(database));
    }) << gone << QStringList{u"2"_s, u"30"_s, u"300"_s, u"30"_s, u"300"_s}
                                  << u"A"_s;
    QTest::newRow("another file renamed over it")
        << BreakIt([](testing::Fixture &fixture, const QString &database) {
               const QString other = fixture.createCountries(u"other"_s, {u"'X', 'Xx', 1, 1"_s});
               QVERIFY(::rename(QFile::encodeName(other).constData(),
                                QFile::encodeName(database).constData()) == 0);
           })
        << gone << QStringList{u"2"_s, u"30"_s, u"300"_s, u"30"_s, u"300"_s} << u"A"_s;
}

void tst_Calculate::shouldEndTheCommandAtTheStepThatFails()
{
    QFETCH(BreakIt, breakIt);
    QFETCH(QString, message);
    QFETCH(QStringList, expected);
    QFETCH(QString, currentRow);
    // Given the results of a first click, then a change that makes a step fail
    loadForm(TwoRows);
    QCOMPARE(clickCalculate(), QString());
    breakIt(*m_fixture, m_database);

    // When Calculate is clicked again, the error box names what failed
    const QString named = QString(message).replace(u"@"_s, m_database);
    QCOMPARE(clickCalculate().left(named.size()), named);

    // Then what was done before the failing step stays done, and nothing after it
    QCOMPARE(results(), expected);
    QCOMPARE(Form1->TablePaysName->displayText(), currentRow);
}

int main(int argc, char *argv[])
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    TApplication application(argc, argv);
    tst_Calculate test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_calculate.moc"
