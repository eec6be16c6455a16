/*
 * Checks the text the program writes for numbers: floats in a general format of up to 15
 * significant digits, plain or scientific by size, and 64-bit whole numbers in full. The decimal
 * separator is state shared by the whole process, read from a locale by a separate call, so a test
 * sets the locale first and formats afterwards. The tables of values feed the test functions one
 * row at a time.
 */
#include "db/displaytext.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

class tst_DisplayText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before every data row as well as every function, so a comma left behind by a German
    // locale cannot reach the next case.
    void init() { db::readDecimalSeparator(QLocale::c()); }
    void shouldWriteFloatInGeneralFormat_data();
    void shouldWriteFloatInGeneralFormat();
    void shouldUseLocaleDecimalSeparator();
    void shouldWriteWholeNumbers_data();
    void shouldWriteWholeNumbers();
};

void tst_DisplayText::shouldWriteFloatInGeneralFormat_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("half") << 0.5 << u"0.5"_s;
    QTest::newRow("negative fraction") << -3.25 << u"-3.25"_s;
    QTest::newRow("whole millions") << 2.5e6 << u"2500000"_s;
    QTest::newRow("two thirds to 15 digits") << 2.0 / 3.0 << u"0.666666666666667"_s;
    QTest::newRow("1E14 in plain layout") << 1e14 << u"100000000000000"_s;
    QTest::newRow("1E15 in scientific layout") << 1e15 << u"1E15"_s;
    // The layout has to be chosen after rounding: these 16 digits round to 15 as 1E15, although
    // the value itself is still below the limit for plain layout.
    QTest::newRow("rounding up to 1E15") << 9.999999999999996e14 << u"1E15"_s;
    QTest::newRow("smallest plain") << 0.0001 << u"0.0001"_s;
    QTest::newRow("below 0.0001") << 0.00001 << u"1E-5"_s;
    QTest::newRow("small with fraction") << 1.5e-7 << u"1.5E-7"_s;
    QTest::newRow("cut to 15 digits") << 1.234567890123456789e17 << u"1.23456789012346E17"_s;
    QTest::newRow("zero") << 0.0 << u"0"_s;
    // Negative zero compares equal to zero, so a sign taken from the bit pattern would show here
    // as "-0".
    QTest::newRow("negative zero") << -0.0 << u"0"_s;
    QTest::newRow("area with a fraction") << 0.44 << u"0.44"_s;
    QTest::newRow("world population") << 7.6e9 << u"7600000000"_s;
    QTest::newRow("negative scientific") << -1.5e20 << u"-1.5E20"_s;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << u"INF"_s;
    QTest::newRow("negative infinity") << -std::numeric_limits<double>::infinity() << u"-INF"_s;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << u"NAN"_s;
    QTest::newRow("negative not a number") << -std::numeric_limits<double>::quiet_NaN() << u"NAN"_s;
}

void tst_DisplayText::shouldWriteFloatInGeneralFormat()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(db::floatDisplayText(value), text);
}

void tst_DisplayText::shouldUseLocaleDecimalSeparator()
{
    db::readDecimalSeparator(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(db::decimalSeparator(), u',');
    QCOMPARE(db::floatDisplayText(0.5), u"0,5"_s);
    QCOMPARE(db::floatDisplayText(1.5e-7), u"1,5E-7"_s);
    // Nine digits fit into the 15, and the locale contributes its comma but no separators between
    // thousands.
    QCOMPARE(db::floatDisplayText(1234567.25), u"1234567,25"_s);

    // When the settings change back, text formatted afterwards follows.
    db::readDecimalSeparator(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(db::floatDisplayText(0.5), u"0.5"_s);
}

void tst_DisplayText::shouldWriteWholeNumbers_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << u"0"_s;
    QTest::newRow("negative") << qint64(-42) << u"-42"_s;
    QTest::newRow("past 32 bits") << qint64(7'594'270'356) << u"7594270356"_s;
    // The magnitude of this value does not fit a qint64, so code that negates first and then
    // writes digits would overflow.
    QTest::newRow("lowest") << std::numeric_limits<qint64>::min() << u"-9223372036854775808"_s;
    QTest::newRow("highest") << std::numeric_limits<qint64>::max() << u"9223372036854775807"_s;
}

void tst_DisplayText::shouldWriteWholeNumbers()
{
    QFETCH(qint64, value);
    QFETCH(QString, text);
    // No locale takes part: a German locale writes no separators either.
    db::readDecimalSeparator(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(db::wholeNumberText(value), text);
}

QTEST_GUILESS_MAIN(tst_DisplayText)
#include "tst_displaytext.moc"
