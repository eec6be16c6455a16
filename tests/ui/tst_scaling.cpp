/*
 * Pins down the integer arithmetic that fits a form to another screen density, as tables of inputs
 * and expected results. The rounding of mulDiv is tested first, then form fonts, control
 * rectangles and the fonts that controls set for themselves. Font heights are negative pixel sizes
 * throughout, so rounding below zero matters as much as above it.
 */
#include "ui/form/scaling.h"

#include <QTest>

using namespace ui;

// The scaling of a form made on one screen density for another.
class tst_Scaling : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldRoundHalvesAwayFromZeroInMulDiv_data();
    void shouldRoundHalvesAwayFromZeroInMulDiv();
    void shouldFollowScreenDensityInFormFont_data();
    void shouldFollowScreenDensityInFormFont();
    void shouldScaleControlBoundsByEdges_data();
    void shouldScaleControlBoundsByEdges();
    void shouldScaleOwnFontsThroughPoints_data();
    void shouldScaleOwnFontsThroughPoints();
};

void tst_Scaling::shouldRoundHalvesAwayFromZeroInMulDiv_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("numerator");
    QTest::addColumn<int>("denominator");
    QTest::addColumn<int>("expected");
    QTest::newRow("exact") << 16 << 13 << 16 << 13;
    QTest::newRow("below half rounds down") << 22 << 13 << 16 << 18; // 17.875
    QTest::newRow("half rounds up") << 1 << 1 << 2 << 1;
    // -0.5 becomes -1, the mirror image of the case above; rounding halves upwards would give 0.
    QTest::newRow("negative half rounds away") << -1 << 1 << 2 << -1;
    QTest::newRow("negative below half") << -14 << 96 << 120 << -11;  // -11.2
    QTest::newRow("negative above half") << -14 << 144 << 120 << -17; // -16.8
    QTest::newRow("negative denominator") << 3 << 1 << -2 << -2;      // -1.5
    // The product is 6000000000, more than a 32-bit int holds, although the quotient fits again.
    // The multiplication therefore needs a wider type.
    QTest::newRow("product beyond 32 bits") << 2000000000 << 3 << 4 << 1500000000;
    QTest::newRow("zero") << 0 << 13 << 16 << 0;
}

void tst_Scaling::shouldRoundHalvesAwayFromZeroInMulDiv()
{
    QFETCH(int, value);
    QFETCH(int, numerator);
    QFETCH(int, denominator);
    QFETCH(int, expected);
    QCOMPARE(mulDiv(value, numerator, denominator), expected);
}

void tst_Scaling::shouldFollowScreenDensityInFormFont_data()
{
    QTest::addColumn<int>("screenPpi");
    QTest::addColumn<int>("expected");
    // -14 * 96 / 120 is -11.2, so the text is 11 pixels high.
    QTest::newRow("96 ppi") << 96 << -11;
    QTest::newRow("120 ppi, as designed") << 120 << -14;
    QTest::newRow("144 ppi") << 144 << -17;
    QTest::newRow("192 ppi") << 192 << -22; // -22.4
}

void tst_Scaling::shouldFollowScreenDensityInFormFont()
{
    QFETCH(int, screenPpi);
    QFETCH(int, expected);
    // The form font is fixed at 14 pixels, designed at 120 ppi; only the screen's density varies
    // between the cases.
    QCOMPARE(fontHeightForScreen(-14, screenPpi, 120), expected);
}

void tst_Scaling::shouldScaleControlBoundsByEdges_data()
{
    // The main window's controls on a 96-ppi screen, where "0" measures 13 pixels instead of
    // the designed 16.
    QTest::addColumn<QRect>("designed");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("DBGrid1") << QRect(22, 16, 563, 430) << QRect(18, 13, 457, 349);
    QTest::newRow("ButtonCalculate") << QRect(109, 547, 196, 28) << QRect(89, 444, 159, 23);
    // Both edges are scaled and the size is their difference: the top 546 gives 444 (443.6) and
    // the bottom 575 gives 467 (467.2), so the height is 23. Scaling the height 29 alone would
    // give 24, and the button would no longer end level with ButtonCalculate, whose bottom is also
    // 575.
    QTest::newRow("ButtonQuit") << QRect(356, 546, 197, 29) << QRect(289, 444, 160, 23);
    QTest::newRow("LabelNoLines") << QRect(21, 483, 149, 18) << QRect(17, 392, 121, 15);
    QTest::newRow("LabelArea") << QRect(355, 498, 139, 19) << QRect(288, 405, 113, 15);
}

void tst_Scaling::shouldScaleControlBoundsByEdges()
{
    QFETCH(QRect, designed);
    QFETCH(QRect, expected);
    QCOMPARE(scaledBounds(designed, 13, 16), expected);
}

// The height is rounded to whole points, scaled and rounded in points, and turned back into
// pixels. The steps add up: at 144 ppi the result is 20 pixels, while 15 * 19 / 16 in one go would
// give 18.
void tst_Scaling::shouldScaleOwnFontsThroughPoints_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("numerator");
    QTest::addColumn<int>("denominator");
    QTest::addColumn<int>("screenPpi");
    QTest::addColumn<int>("expected");
    // -15 px at 96 ppi is 11 pt (11.25), 9 pt after 13/16 (8.9375), then -12 px.
    QTest::newRow("bold labels at 96 ppi") << -15 << 13 << 16 << 96 << -12;
    // -15 px at 144 ppi is 8 pt (7.5), 10 pt after 19/16 (9.5), then -20 px.
    QTest::newRow("bold labels at 144 ppi") << -15 << 19 << 16 << 144 << -20;
    // 15 pixels at 120 ppi are exactly 9 points, so nothing is lost on the way there and back.
    QTest::newRow("unchanged text height") << -15 << 16 << 16 << 120 << -15;
}

void tst_Scaling::shouldScaleOwnFontsThroughPoints()
{
    QFETCH(int, height);
    QFETCH(int, numerator);
    QFETCH(int, denominator);
    QFETCH(int, screenPpi);
    QFETCH(int, expected);
    QCOMPARE(scaledFontHeight(height, numerator, denominator, screenPpi), expected);
}

QTEST_APPLESS_MAIN(tst_Scaling)
#include "tst_scaling.moc"
