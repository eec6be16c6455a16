// Keys on the main window as its description makes it: where the current cell and the focus
// go between the grid and the two buttons, after an error box too, and that the window's
// contents stay where they are while the grid is used. Run at 120 ppi and at 144 ppi, where the
// controls no longer fit the window and its scroll bars show.

#include "app/unit1.h"

#include "ui/application.h"
#include "ui/grid/celleditor.h"

#include "boxanswerer.h"
#include "db/displaytext.h"
#include "fixture.h"

#include <QKeySequence>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace ui;

namespace {

// Presses the keys of a sequence such as "Down Shift+Tab" where the keyboard focus is, as the
// keyboard does.
void press(const QString &sequence)
{
    for (const QString &key : sequence.split(u' ', Qt::SkipEmptyParts)) {
        QWidget *focused = QApplication::focusWidget();
        QVERIFY2(focused, qPrintable(u"no widget has the focus for "_s + key));
        const QKeySequence k(key);
        QTest::keyClick(focused, Qt::Key(k[0].key()), k[0].keyboardModifiers());
    }
}

void type(const QString &text)
{
    QWidget *focused = QApplication::focusWidget();
    QVERIFY2(focused, "no widget has the focus to type into");
    QTest::keyClicks(focused, text);
}

// Clicks a button with the mouse, answering the error boxes it brings with OK (or Esc where
// there is none); their texts, each with its informative text on a line of its own.
QStringList click(QWidget *button)
{
    testing::BoxAnswerer answerer;
    QTest::mouseClick(button, Qt::LeftButton);
    QStringList texts;
    for (const testing::ShownBox &box : std::as_const(answerer.boxes))
        texts.append(box.informativeText.isEmpty() ? box.text
                                                   : box.text + u'\n' + box.informativeText);
    return texts;
}

// The widget with the keyboard focus: the grid, its cell editor or a button by its caption.
QString focused()
{
    const QWidget *widget = QApplication::focusWidget();
    if (!widget)
        return u"none"_s;
    if (widget == Form1->DBGrid1)
        return u"grid"_s;
    if (widget == Form1->DBGrid1->editor())
        return u"editor"_s;
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    return QString::fromLatin1(widget->metaObject()->className());
}

// The current row's name, the current column's field and the table's state, in one text.
QString currentCell()
{
    static const char *const states[] = {"closed", "browse", "edit", "insert"};
    const TDBGrid *grid = Form1->DBGrid1;
    return u"%1/%2/%3"_s.arg(Form1->TablePaysName->displayText(),
                             grid->columns().at(grid->currentColumn()).fieldName,
                             QString::fromLatin1(states[int(Form1->TablePays->state())]));
}

const QStringList ThreeRows = {u"'A', 'Town A', 1.5, 10"_s, u"'B', 'Town B', 2.5, 20"_s,
                               u"'C', 'Town C', 3.5, 30"_s};
const QString RefusedValue = u"'5--' is not a valid floating point value for field 'Area'"_s;
const QString RefusedRow = u"The row was changed or deleted by another user since it was read"_s;
const QString TakenKey = u"Cannot change the table"_s;
const QString OtherUser = u"UPDATE country SET Population = 99 WHERE Name = 'A'"_s;
// What the box says when Quit finds a pending change it cannot write.
const QString StaysOpen = u"\nThe program stays open so that the change is not lost. Correct it and"
                          " quit again, or quit without it."_s;

} // namespace

class tst_WindowKeys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void shouldKeepFocusAndPlaceWithKeys_data();
    void shouldKeepFocusAndPlaceWithKeys();

private:
    std::optional<testing::Fixture> m_fixture;
};

void tst_WindowKeys::init()
{
    db::readDecimalSeparator(QLocale::c());
    m_fixture.emplace();
}

void tst_WindowKeys::cleanup()
{
    Application->destroyForms();
    Form1 = nullptr;
    m_fixture.reset();
}

void tst_WindowKeys::shouldKeepFocusAndPlaceWithKeys_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("keys");      // pressed first
    QTest::addColumn<QString>("text");      // then typed
    QTest::addColumn<QString>("otherUser"); // then run on the table by another user
    QTest::addColumn<QString>("button");    // then clicked with the mouse
    QTest::addColumn<QString>("box");       // the start of the error box that click shows
    QTest::addColumn<bool>("staysOpen");    // which says that the program stays open
    QTest::addColumn<QString>("focus");     // where the keyboard focus is afterwards
    QTest::addColumn<QString>("where");     // the current cell and the table's state

    // An error box raised while the user clicked a button gives the focus back to the grid (to
    // its editor when that is open), so that Esc drops the change and Quit then closes.
    // Quit says so when the change it could not write keeps the program open; a value refused
    // as the cell is left keeps Quit from being clicked at all.
    const auto clicked = [](const char *name, const QString &keys, const QString &text,
                            const QString &otherUser, const QString &button, const QString &box,
                            const QString &focus, const QString &where) {
        const bool staysOpen = button == u"Quit"_s && box != RefusedValue;
        QTest::newRow(name) << ThreeRows << keys << text << otherUser << button << box << staysOpen
                            << focus << where;
    };
    clicked("a refused value, Quit", u"Right Right"_s, u"5--"_s, {}, u"Quit"_s, RefusedValue,
            u"editor"_s, u"A/Area/edit"_s);
    clicked("a refused value, Calculate", u"Right Right"_s, u"5--"_s, {}, u"Calculate"_s,
            RefusedValue, u"editor"_s, u"A/Area/edit"_s);
    clicked("a taken key, Quit", u"Down Ins"_s, u"A"_s, {}, u"Quit"_s, TakenKey, u"grid"_s,
            u"A/Name/insert"_s);
    clicked("a taken key, Calculate", u"Down Ins"_s, u"A"_s, {}, u"Calculate"_s, TakenKey,
            u"grid"_s, u"A/Name/insert"_s);
    clicked("a row changed by another user, Quit", u"Right"_s, u"Mine"_s, OtherUser, u"Quit"_s,
            RefusedRow, u"grid"_s, u"A/Capital/edit"_s);
    clicked("a row changed by another user, Calculate", u"Right"_s, u"Mine"_s, OtherUser,
            u"Calculate"_s, RefusedRow, u"grid"_s, u"A/Capital/edit"_s);

    const auto pressed = [](const char *name, const QStringList &rows, const QString &keys,
                            const QString &focus, const QString &where) {
        QTest::newRow(name) << rows << keys << QString() << QString() << QString() << QString()
                            << false << focus << where;
    };
    // Closing the cell editor moves nothing in the window, however little of it fits.
    pressed("F2, Esc", ThreeRows, u"Right F2 Escape"_s, u"grid"_s, u"A/Capital/browse"_s);
    pressed("F2, Enter", ThreeRows, u"Right F2 Return"_s, u"grid"_s, u"A/Capital/browse"_s);
    pressed("Enter, Enter", ThreeRows, u"Return Return"_s, u"grid"_s, u"A/Name/browse"_s);

    // Tab and Shift+Tab wrap to the next or previous row where Down or Up would go, dropping an
    // untouched new row on the way; only where there is no row to go to do they leave the grid.
    pressed("Tab on a new row in the middle wraps to the next row", ThreeRows,
            u"Down End Ins Tab"_s, u"grid"_s, u"B/Name/browse"_s);
    pressed("Shift+Tab on a new row at the top wraps to the first row", ThreeRows,
            u"Ins Shift+Tab"_s, u"grid"_s, u"A/Population/browse"_s);
    pressed("Shift+Tab on an appended row wraps to the last row", ThreeRows,
            u"Ctrl+End Down Shift+Tab"_s, u"grid"_s, u"C/Population/browse"_s);
    pressed("Tab on the last cell of an appended row stays on it", ThreeRows,
            u"Ctrl+End Down End Tab"_s, u"grid"_s, u"/Name/insert"_s);
    pressed("Shift+Tab on the first cell leaves the grid for Quit", ThreeRows, u"Shift+Tab"_s,
            u"Quit"_s, u"A/Name/browse"_s);
    // Ctrl+Tab and Ctrl+Shift+Tab leave the grid from any cell, its editor's too.
    pressed("Ctrl+Tab leaves the grid for Calculate", ThreeRows, u"Down Right Ctrl+Tab"_s,
            u"Calculate"_s, u"B/Capital/browse"_s);
    pressed("Ctrl+Shift+Tab leaves the editor for Quit", ThreeRows,
            u"Down Right F2 Ctrl+Shift+Tab"_s, u"Quit"_s, u"B/Capital/browse"_s);

    // Down on a new row at the end does nothing, even when it is the table's only row.
    pressed("Insert, Down on an empty table keeps the new row", {}, u"Ins Down"_s, u"grid"_s,
            u"/Name/insert"_s);
    pressed("Insert, Up on an empty table drops the new row", {}, u"Ins Up"_s, u"grid"_s,
            u"/Name/browse"_s);
}

void tst_WindowKeys::shouldKeepFocusAndPlaceWithKeys()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(QString, otherUser);
    QFETCH(QString, button);
    QFETCH(QString, box);
    QFETCH(bool, staysOpen);
    QFETCH(QString, focus);
    QFETCH(QString, where);

    // Given the main window over the rows, the grid focused.
    const QString database = m_fixture->createCountries(u"countries"_s, rows);
    m_fixture->aliasTo(database);
    QStringList stored = m_fixture->countryRows(database);
    Application->createForm(Form1);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    QCOMPARE(focused(), u"grid"_s);
    const QPoint gridPlace = Form1->DBGrid1->mapTo(Form1, QPoint());

    // When the keys are pressed, the text typed and the button clicked.
    press(keys);
    type(text);
    if (!otherUser.isEmpty()) {
        m_fixture->run(database, otherUser);
        stored = m_fixture->countryRows(database);
    }
    QStringList boxes;
    if (!button.isEmpty())
        boxes = click(button == u"Quit"_s ? Form1->ButtonQuit : Form1->ButtonCalculate);
    if (QTest::currentTestFailed())
        return;

    // Then the click showed the error box, and the focus and the current cell are as expected.
    QCOMPARE(boxes.size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty())
        QVERIFY2(boxes.first().startsWith(box), qPrintable(boxes.first()));
    if (!box.isEmpty())
        QCOMPARE(boxes.first().endsWith(StaysOpen), staysOpen);
    // (The window is active again once the window system says so.)
    QTRY_COMPARE(focused(), focus);
    QCOMPARE(currentCell(), where);
    // And while the focus stays in the grid, the grid stays where it was in the window.
    if (focus == u"grid"_s || focus == u"editor"_s)
        QCOMPARE(Form1->DBGrid1->mapTo(Form1, QPoint()), gridPlace);

    // And Esc drops what is pending, after which Quit closes the window with no box, the rows
    // stored as they were.
    press(u"Escape"_s);
    QCOMPARE(click(Form1->ButtonQuit), QStringList());
    QVERIFY(Form1->isHidden());
    QCOMPARE(m_fixture->countryRows(database), stored);
}

int main(int argc, char *argv[])
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    TApplication application(argc, argv);
    tst_WindowKeys test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowkeys.moc"
