#include "fixture.h"
#include "gridwindow.h"

#include "countrytable.h"
#include "db/displaytext.h"
#include "ui/grid/celleditor.h"
#include "ui/grid/dbgrid.h"

#include <QAccessible>
#include <QApplication>

using namespace testing;

namespace {

// The names of a table's cells in one row, joined by "|"; row -1 reads the column headers.
QString rowText(QAccessibleTableInterface *table, int row)
{
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column) {
        QAccessibleInterface *cell =
            row < 0 ? table->cellAt(0, column)->tableCellInterface()->columnHeaderCells().value(0)
                    : table->cellAt(row, column);
        texts.append(cell ? cell->text(QAccessible::Name) : u"(none)"_s);
    }
    return texts.join(u'|');
}

// The cells a grid shows, its children after the titles.
QList<QAccessibleInterface *> shownCells(QAccessibleInterface *grid)
{
    QList<QAccessibleInterface *> cells;
    for (int i = 0; i < grid->childCount(); ++i) {
        if (grid->child(i)->tableCellInterface())
            cells.append(grid->child(i));
    }
    return cells;
}

// The first column of every row shown, joined by spaces.
QString shownNames(QAccessibleInterface *grid)
{
    QStringList names;
    for (QAccessibleInterface *cell : shownCells(grid)) {
        if (cell->tableCellInterface()->columnIndex() == 0)
            names.append(cell->text(QAccessible::Name));
    }
    return names.join(u' ');
}

} // namespace

class tst_GridAccessible : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { db::readDecimalSeparator(QLocale::c()); }
    void shouldReadAsTableOfTitlesAndShownCells();
    void shouldListHeadersThenCellsAsChildren();
    void shouldReportCurrentCellAfterMove_data();
    void shouldReportCurrentCellAfterMove();
    void shouldGiveFocusToEditorWhileOpen();
    void shouldShowOnlyTitlesWhileClosed();
};

void tst_GridAccessible::shouldReadAsTableOfTitlesAndShownCells()
{
    // Given a grid of five rows over a table of eight
    Fixture fixture;
    fixture.aliasTo(fixture.createCountries(u"c.sqlite"_s, letterRows(u"ABCDEFGH"_s)));
    GridWindow w;
    w.country.table->open();

    // Then assistive technology reads a table of the table's rows under the column titles,
    // whose shown rows have cells
    QCOMPARE(w.accessible()->role(), QAccessible::Table);
    QAccessibleTableInterface *table = w.table();
    QVERIFY(table);
    QTRY_COMPARE(table->rowCount(), 8);
    QCOMPARE(table->columnCount(), 4);
    QCOMPARE(rowText(table, -1), u"Name|Capital|Area|Population"_s);
    QCOMPARE(table->columnDescription(3), u"Population"_s);
    QCOMPARE(rowText(table, 0), u"A|Town A|1.5|10"_s);
    QCOMPARE(rowText(table, 4), u"E|Town E|1.5|10"_s);
    QCOMPARE(table->cellAt(5, 0), nullptr);
}

void tst_GridAccessible::shouldListHeadersThenCellsAsChildren()
{
    Fixture fixture;
    fixture.aliasTo(fixture.createCountries(u"c.sqlite"_s, letterRows(u"AB"_s)));
    GridWindow w;
    w.country.table->open();
    w.show();

    // Screen readers walk the children: the titles first, then the cells row by row, each
    // knowing its place, its table and its column's title, and found again at its own spot.
    QAccessibleInterface *grid = w.accessible();
    QStringList children;
    for (int i = 0; i < grid->childCount(); ++i) {
        QAccessibleInterface *child = grid->child(i);
        QCOMPARE(grid->indexOfChild(child), i);
        QCOMPARE(child->parent(), grid);
        const QRect area = child->rect();
        QCOMPARE(grid->childAt(area.center().x(), area.center().y()), child);
        if (QAccessibleTableCellInterface *cell = child->tableCellInterface()) {
            QCOMPARE(cell->table(), grid);
            QCOMPARE(cell->columnHeaderCells(), QList{grid->child(cell->columnIndex())});
            children.append(u"%1,%2 %3"_s.arg(cell->rowIndex())
                                .arg(cell->columnIndex())
                                .arg(child->text(QAccessible::Name)));
        } else {
            QCOMPARE(child->role(), QAccessible::ColumnHeader);
            children.append(child->text(QAccessible::Name));
        }
    }
    QCOMPARE(children, (QStringList{u"Name"_s, u"Capital"_s, u"Area"_s, u"Population"_s, u"0,0 A"_s,
                                    u"0,1 Town A"_s, u"0,2 1.5"_s, u"0,3 10"_s, u"1,0 B"_s,
                                    u"1,1 Town B"_s, u"1,2 1.5"_s, u"1,3 10"_s}));
}

void tst_GridAccessible::shouldReportCurrentCellAfterMove_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("current"); // row,column and text of the current cell
    QTest::addColumn<QString>("shown");   // the names of the shown rows
    QTest::addColumn<int>("rows");        // the rows the table is said to have

    // Rows are numbered in the whole table, not among those shown.
    QTest::newRow("first cell on opening") << QString() << u"0,0 A"_s << u"A B C D E"_s << 8;
    QTest::newRow("Down and Right") << u"Down Right"_s << u"1,1 Town B"_s << u"A B C D E"_s << 8;
    QTest::newRow("End to the last column") << u"End"_s << u"0,3 10"_s << u"A B C D E"_s << 8;
    QTest::newRow("scrolled by Down below the last shown row")
        << u"Ctrl+Down Down"_s << u"5,0 F"_s << u"B C D E F"_s << 8;
    QTest::newRow("Ctrl+End to the last row") << u"Ctrl+End"_s << u"7,0 H"_s << u"D E F G H"_s << 8;
    QTest::newRow("appended row") << u"Ctrl+End Down Right"_s << u"8,1 "_s << u"E F G H "_s << 9;
}

void tst_GridAccessible::shouldReportCurrentCellAfterMove()
{
    QFETCH(QString, keys);
    QFETCH(QString, current);
    QFETCH(QString, shown);
    QFETCH(int, rows);

    // Given a focused grid of five rows over eight
    Fixture fixture;
    fixture.aliasTo(fixture.createCountries(u"c.sqlite"_s, letterRows(u"ABCDEFGH"_s)));
    GridWindow w;
    w.country.table->open();
    w.show();

    // When the keys move the current cell
    w.keys(keys);

    // Then the current cell is the one selected and focused cell, and the rows are those shown
    QAccessibleTableInterface *table = w.table();
    QCOMPARE(table->selectedCellCount(), 1);
    QAccessibleInterface *cell = table->selectedCells().constFirst();
    QCOMPARE(u"%1,%2 %3"_s.arg(cell->tableCellInterface()->rowIndex())
                 .arg(cell->tableCellInterface()->columnIndex())
                 .arg(cell->text(QAccessible::Name)),
             current);
    QVERIFY(cell->state().selected);
    QVERIFY(cell->state().focused);
    QCOMPARE(w.accessible()->focusChild(), cell);
    QCOMPARE(shownNames(w.accessible()), shown);
    QTRY_COMPARE(table->rowCount(), rows);
    for (QAccessibleInterface *other : shownCells(w.accessible())) {
        const QAccessibleTableCellInterface *place = other->tableCellInterface();
        QCOMPARE(table->cellAt(place->rowIndex(), place->columnIndex()), other);
        QCOMPARE(other->state().focused, other == cell);
    }
}

void tst_GridAccessible::shouldGiveFocusToEditorWhileOpen()
{
    Fixture fixture;
    fixture.aliasTo(fixture.createCountries(u"c.sqlite"_s, letterRows(u"AB"_s)));
    GridWindow w;
    w.country.table->open();
    w.show();

    // Typing goes to the editor, so that is where assistive technology follows the keys;
    // the cell it edits stays the current one.
    w.keys(u"Right F2"_s);
    QVERIFY(w.grid->isEditorOpen());
    QCOMPARE(w.accessible()->focusChild(), QAccessible::queryAccessibleInterface(w.grid->editor()));
    QAccessibleInterface *cell = w.table()->cellAt(0, 1);
    QVERIFY(cell->state().focused);
    QVERIFY(cell->tableCellInterface()->isSelected());

    // And once the editor is closed the focus is back on the cell.
    w.keys(u"Escape"_s);
    QVERIFY(!w.grid->isEditorOpen());
    QCOMPARE(w.accessible()->focusChild(), cell);
}

void tst_GridAccessible::shouldShowOnlyTitlesWhileClosed()
{
    // Given a grid whose table is not open
    Fixture fixture;
    GridWindow w;

    // Then it reads as a table without rows or a current cell, under its column titles
    QAccessibleTableInterface *table = w.table();
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(table->selectedCellCount(), 0);
    QCOMPARE(w.accessible()->childCount(), 4);
    QCOMPARE(w.accessible()->child(0)->text(QAccessible::Name), u"Name"_s);
    QCOMPARE(w.accessible()->child(3)->text(QAccessible::Name), u"Population"_s);
    QCOMPARE(w.accessible()->child(4), nullptr);
}

QTEST_MAIN(tst_GridAccessible)
#include "tst_gridaccessible.moc"
