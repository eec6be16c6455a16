#pragma once

// A shown grid over the country table, as the main window has it, driven with real key events.

#include "countrytable.h"
#include "ui/grid/dbgrid.h"

#include <QAccessible>
#include <QApplication>
#include <QKeySequence>
#include <QTest>
#include <QWidget>

namespace testing {

struct GridWindow
{
    CountryTable country;
    QWidget window;
    ui::TDBGrid *grid = new ui::TDBGrid(&window);

    int rows;
    // A grid as wide as the main window's, tall enough to show that many rows.
    explicit GridWindow(int shownRows = 5) : rows(shownRows)
    {
        using namespace Qt::Literals::StringLiterals;
        grid->setColumns(
            {{u"Name"_s, 126}, {u"Capital"_s, 145}, {u"Area"_s, 115}, {u"Population"_s, 109}});
        grid->setGeometry(0, 0, 560,
                          2 * grid->frameWidth() + grid->titleRowHeight() +
                              shownRows * grid->rowHeight());
        grid->setDataSource(country.source);
        window.resize(600, 600);
    }
    // Shows the window and gives the grid the focus.
    void show()
    {
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        grid->setFocus();
        QApplication::processEvents();
    }
    // Opens the table, then shows the window with all its rows.
    void open()
    {
        country.table->open();
        show();
        QCOMPARE(grid->visibleRowCount(), rows);
    }
    // Presses the keys of a sequence such as "Down Ctrl+End" on the focused widget.
    void keys(const QString &sequence)
    {
        for (const QString &key : sequence.split(u' ', Qt::SkipEmptyParts)) {
            const QKeySequence k(key);
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : grid;
            QTest::keyClick(target, Qt::Key(k[0].key()), k[0].keyboardModifiers());
        }
    }
    // Types the text into the focused widget.
    void type(const QString &text)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : grid;
        QTest::keyClicks(target, text);
    }
    // The current row's name, the current column's field and the dataset's state, in one text.
    QString where() const
    {
        using namespace Qt::Literals::StringLiterals;
        static const char *const states[] = {"closed", "browse", "edit", "insert"};
        return u"%1/%2/%3"_s.arg(country.name->displayText(),
                                 grid->columns().at(grid->currentColumn()).fieldName,
                                 QString::fromLatin1(states[int(country.table->state())]));
    }
    // The grid as assistive technology reads it.
    QAccessibleInterface *accessible() const { return QAccessible::queryAccessibleInterface(grid); }
    QAccessibleTableInterface *table() const { return accessible()->tableInterface(); }
};

} // namespace testing
