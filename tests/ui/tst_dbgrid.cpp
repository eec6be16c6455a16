#include "ui/control.h"
#include "ui/dbgrid.h"

#include "db/countrytable.h"
#include "fixture.h"

#include <QScrollBar>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace ui;

namespace {

QList<TColumn> countryColumns()
{
    return {{u"Name"_s, 126}, {u"Capital"_s, 145}, {u"Area"_s, 115}, {u"Population"_s, 109}};
}

QStringList countryRows(int count)
{
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows.append(
            u"'Country %1', 'Capital', %2, %3"_s.arg(i, 3, 10, QChar(u'0')).arg(i).arg(i * 10));
    return rows;
}

TFont fontOfHeight(int height)
{
    TFont font;
    font.height = height;
    return font;
}

} // namespace

// The data grid as far as it shows rows: its rows, columns and scroll bars.
class TestDBGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rowHeightsFollowTheFonts();
    void gridAsksForTheRowsThatFit();
    void horizontalScrollBarShowsOnlyWhenColumnsDoNotFit_data();
    void horizontalScrollBarShowsOnlyWhenColumnsDoNotFit();
    void titleFontFollowsTheGridsFont();
    void columnsShowTheFieldsOfAnOpenDataSet();
};

void TestDBGrid::rowHeightsFollowTheFonts()
{
    QWidget form;
    applyFont(&form, fontOfHeight(-14));
    TDBGrid grid(&form);
    grid.setTitleFont(fontOfHeight(-11));

    QCOMPARE(grid.rowHeight(), QFontMetrics(fontOfHeight(-14).toQFont()).height() + 4);
    QCOMPARE(grid.titleRowHeight(), QFontMetrics(fontOfHeight(-11).toQFont()).height() + 4);
    grid.setOptions(grid.options() & ~TDBGrid::dgTitles);
    QCOMPARE(grid.titleRowHeight(), 0);
}

void TestDBGrid::gridAsksForTheRowsThatFit()
{
    // Given a table of more rows than the grid can show
    testing::Fixture fixture;
    fixture.aliasTo(fixture.createCountries(u"c"_s, countryRows(100)));
    testing::CountryTable countries;
    QWidget form;
    TDBGrid grid(&form);
    grid.setGeometry(22, 16, 563, 430);
    grid.setColumns(countryColumns());
    grid.setDataSource(countries.source);

    // When the table opens, it holds as many rows as fit below the title row
    countries.table->open();
    const int dataHeight = 430 - 2 * grid.frameWidth() - grid.titleRowHeight();
    QCOMPARE(countries.table->bufferedRowCount(), dataHeight / grid.rowHeight());
    QCOMPARE(grid.visibleRowCount(), dataHeight / grid.rowHeight());

    // And a taller grid asks for more
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    grid.resize(563, 430 + 3 * grid.rowHeight());
    QCOMPARE(countries.table->bufferedRowCount(), dataHeight / grid.rowHeight() + 3);
}

void TestDBGrid::horizontalScrollBarShowsOnlyWhenColumnsDoNotFit_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("scrollBar");
    QTest::newRow("designed width") << 563 << false;
    QTest::newRow("width at 96 ppi") << 457 << true;
}

void TestDBGrid::horizontalScrollBarShowsOnlyWhenColumnsDoNotFit()
{
    QFETCH(int, width);
    QFETCH(bool, scrollBar);
    QWidget form;
    form.resize(700, 500);
    TDBGrid grid(&form);
    grid.setGeometry(22, 16, width, 430);
    grid.setColumns(countryColumns());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(grid.horizontalScrollBar()->isVisible(), scrollBar);
    QVERIFY(grid.verticalScrollBar()->isVisible());
}

void TestDBGrid::titleFontFollowsTheGridsFont()
{
    QWidget form;
    applyFont(&form, fontOfHeight(-14));
    TDBGrid grid(&form);
    QCOMPARE(grid.titleFont().height, -14);
    applyFont(&form, fontOfHeight(-11));
    QCOMPARE(grid.titleFont().height, -11);
}

void TestDBGrid::columnsShowTheFieldsOfAnOpenDataSet()
{
    testing::Fixture fixture;
    fixture.aliasTo(fixture.createCountries(u"c"_s, countryRows(1)));
    testing::CountryTable countries;
    TDBGrid grid;
    grid.setColumns(countryColumns() << TColumn{u"Continent"_s, 50});
    grid.setDataSource(countries.source);
    QVERIFY(!grid.columnField(0));

    countries.table->open();
    QCOMPARE(grid.columnField(0), countries.name);
    QCOMPARE(grid.columnField(3), countries.population);
    QVERIFY(!grid.columnField(4));
}

QTEST_MAIN(TestDBGrid)
#include "tst_dbgrid.moc"
