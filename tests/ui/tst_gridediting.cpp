/*
 * Drives a grid over a country table as a user would, with keys, typed text, pastes, menu entries
 * and drops, and compares what the grid then shows with the rows the database holds. Tests make a
 * fixture with its own rows, open a window on it, act, and read back the current place as
 * key/column/state, such as "A/Area/edit". Two data-driven tests share one body, their rows
 * carrying the actions as functions. Text typed in a cell goes first to the editor, then to the
 * field, and reaches the database when the row is left, so many tests end with a key that leaves
 * the row. The last two tests put a stalling proxy before a database server to cut off a post
 * halfway.
 */
#include "fixture.h"
#include "gridwindow.h"
#include "stallingproxy.h"

#include "countrytable.h"
#include "db/displaytext.h"
#include "ui/grid/celleditor.h"
#include "ui/grid/dbgrid.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>

using namespace testing;

namespace {

// Answers the next modal box with a button.
void answerNextBox(QMessageBox::StandardButton button, QString *text = nullptr)
{
    // The timer must be started before the key that opens the box: the box blocks its caller in an
    // event loop of its own, and it is that loop that fires the timer. The lambda copies the text
    // pointer, so the string it points to must outlive the box.
    QTimer::singleShot(0, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        if (text)
            *text = box->windowTitle() + u": "_s + box->text();
        box->button(button)->click();
    });
}

// Chooses an entry of the cell editor's own right-click menu, as a user would.
void chooseFromEditorMenu(QWidget *editor, const QString &entry)
{
    // A real event is sent so that the editor builds its menu itself. The call has to return with
    // the menu still open, since the menu is then looked up as the active popup.
    QContextMenuEvent event(QContextMenuEvent::Mouse, editor->rect().center(),
                            editor->mapToGlobal(editor->rect().center()));
    QApplication::sendEvent(editor, &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QAction *chosen = nullptr;
    for (QAction *action : menu->actions()) {
        // Menu texts carry a mnemonic mark and may carry a shortcut after a tab: "Cu&t", a tab and
        // "Ctrl+X" come down to "Cut". The change is made to a copy, so the action keeps its text.
        if (action->text().remove(u'&').section(u'\t', 0, 0) == entry)
            chosen = action;
    }
    // An entry that is there but greyed out fails too, so callers must first set up what it needs,
    // such as text on the clipboard for Paste.
    QVERIFY2(chosen && chosen->isEnabled(), qPrintable(entry));
    // The popup goes away before the action runs, so that the editor is acted on without a menu
    // open over it.
    menu->close();
    chosen->trigger();
}

// Drops a text on the cell editor, as a drag from another window ends.
void dropOnEditor(QWidget *editor, const QString &text)
{
    QMimeData data;
    data.setText(text);
    // The right edge at half height lies past the end of a short text, so what is dropped there is
    // added after the last character.
    const QPoint at(editor->width() - 1, editor->height() / 2);
    // The editor gets the enter, move and drop events in the order of a real drag. They are sent,
    // not posted, so the data on the stack is still alive while they are handled.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &drop);
}

// What a test row does to the grid; the database is the one the fixture made for it.
using GridSteps = std::function<void(GridWindow &w, Fixture &fixture, const QString &database)>;

// Builds the commonest kind of step: keys, then text typed character by character, then closing
// keys. The strings are captured by value because the step runs long after the data function has
// returned. An empty part does nothing.
GridSteps keysThen(const QString &keys, const QString &text, const QString &finalKeys)
{
    return [=](GridWindow &w, Fixture &, const QString &) {
        w.keys(keys);
        w.type(text);
        w.keys(finalKeys);
    };
}

// Points DBDEMOS at the database through the stand-in for the server, with a bound of 2 seconds.
void aliasThrough(const Fixture &fixture, const StallingProxy &proxy, const QString &database)
{
    // The port is the proxy's and not the server's, so the window's traffic can be held up. This
    // must be called before the window opens the table, or its connection would bypass the proxy.
    fixture.aliasTo(database, QString::number(proxy.port()), u"TIMEOUT = 2\n"_s);
}

// Used as a regular expression without anchors, so it matches wherever it stands in the warning.
// It holds no character that would need escaping.
const QString RefusedRow = u"The row was changed or deleted by another user since it was read"_s;

} // namespace

// Test data columns hold their values through Qt's meta-type system, so the function type is
// declared to it.
Q_DECLARE_METATYPE(GridSteps)

class tst_GridEditing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test function and every data row. Some rows switch the decimal separator
    // to a comma, and that setting outlives their window, so it is put back to the point here.
    void init()
    {
        COUNTRYSUM_REQUIRE_ENGINE();
        db::readDecimalSeparator(QLocale::c());
    }
    void shouldWriteTypedValueOnlyWhenRowIsLeft();
    void shouldRefuseWhatNumberCannotHoldWithBeep_data();
    void shouldRefuseWhatNumberCannotHoldWithBeep();
    void shouldLimitTypedText();
    void shouldKeepWhatFitsOfLongPasteWithOneBeep_data();
    void shouldKeepWhatFitsOfLongPasteWithOneBeep();
    void shouldEditRowOnlyWhenKeyChangesText_data();
    void shouldEditRowOnlyWhenKeyChangesText();
    void shouldKeepRowInEditModeOnInvalidNumber();
    void shouldRestoreTextThenCancelRowWithEscape();
    void shouldDeleteOnlyAfterConfirmation();
    void shouldRefuseTypingIntoReadOnlyTable();
    void shouldDropUntouchedNewRowWhenLeavingGrid();
    void shouldShowRowAsStoredAfterEscOnTimedOutPost();
    void shouldShowRowAsStoredOnceServerAnswersAfterEscOnUnknownPost();
    void shouldStoreEditsAsTheUserSeesThem_data();
    void shouldStoreEditsAsTheUserSeesThem() { runSteps(); }
    void shouldLeaveNoWayStuck_data();
    void shouldLeaveNoWayStuck() { runSteps(); }

private:
    void addStepColumns();
    void runSteps();
};

// The names must match those fetched in runSteps, and the rows must give their values in this
// order: rows, readOnly, steps, where, stored.
void tst_GridEditing::addStepColumns()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<GridSteps>("steps");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QStringList>("stored");
}

// Opens a window over the given rows, lets the row's steps act on it, then compares the place of
// the current cell and the rows stored. Any keys needed to leave the row belong to the steps, as
// nothing is posted here.
void tst_GridEditing::runSteps()
{
    QFETCH(QStringList, rows);
    QFETCH(bool, readOnly);
    QFETCH(GridSteps, steps);
    QFETCH(QString, where);
    QFETCH(QStringList, stored);
    if (readOnly)
        COUNTRYSUM_SQLITE_ONLY();
    Fixture fixture;
    const QString database = fixture.useCountries(rows);
    // The file is made read-only after it has been filled and before the window opens it, so the
    // grid meets a table that it can read but not write. This works through file permissions,
    // which is why such rows run on SQLite only.
    if (readOnly)
        QVERIFY(QFile::setPermissions(database, QFile::ReadOwner));
    GridWindow w;
    w.open();
    steps(w, fixture, database);
    // A failed check inside the steps returns from their function only, so the failure is looked
    // up here to stop before the comparisons below add misleading ones.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(w.where(), where);
    QCOMPARE(fixture.countryRows(database), stored);
}

void tst_GridEditing::shouldStoreEditsAsTheUserSeesThem_data()
{
    addStepColumns();
    const QStringList ab = letterRows(u"AB"_s);
    // 36 characters, well over the 24 that can be typed into a cell, so the text can only have
    // come from the database.
    const QString longName = u"AAA Saint Vincent and the Grenadines"_s;
    const QStringList longRow = {u"'%1', 'Kingstown', 389, 110211"_s.arg(longName)};

    // (Where the key holds no text longer than the program's field, none is stored.)
    const int keyLength = currentEngine().keyLength();
    // A key length of 0 counts as no limit. Otherwise the key column must hold all 36 characters,
    // or the row could not be stored in the first place.
    if (keyLength == 0 || keyLength >= longName.size()) {
        // Backspace leaves 35 characters, still above the limit of 24, and all 35 must be written
        // back. Up posts the row without the new row that Down would append after the last one.
        QTest::newRow("a stored text longer than the limit is kept whole")
            << longRow << false << keysThen(u"F2 End Backspace"_s, {}, u"Up"_s)
            << u"AAA Saint Vincent and the Grenadine/Name/browse"_s
            << QStringList{u"AAA Saint Vincent and the Grenadine|Kingstown|389|110211"_s};
        // The typed letters change nothing, so the row must still be in browse mode although the
        // editor is open.
        QTest::newRow("typing stops at the limit, even into a longer stored text")
            << longRow << false << keysThen(u"F2 End"_s, u"xyz"_s, {})
            << longName + u"/Name/browse"_s << QStringList{longName + u"|Kingstown|389|110211"_s};
    }

    // The clipboard is filled first because Paste has to be enabled to be chosen. F2 opens the
    // editor with the whole text selected, so "Lima" replaces "Town A".
    const auto paste = [](GridWindow &w, Fixture &, const QString &) {
        QApplication::clipboard()->setText(u"Lima"_s);
        w.keys(u"Right F2"_s);
        chooseFromEditorMenu(w.grid->editor(), u"Paste"_s);
    };
    // A paste from the menu reaches the editor without a key press. If only keys put the row into
    // edit mode, Down would leave the row without writing "Lima".
    QTest::newRow("pasting from the editor's menu starts the edit")
        << ab << false << GridSteps([=](GridWindow &w, Fixture &f, const QString &d) {
               paste(w, f, d);
               w.keys(u"Down"_s);
           })
        << u"B/Capital/browse"_s << QStringList{u"A|Lima|1.5|10"_s, u"B|Town B|1.5|10"_s};
    // The whole text is selected after F2, so Cut empties the cell. What is stored is an empty
    // text and not null, which would read "null" here.
    QTest::newRow("cutting from the editor's menu starts the edit")
        << ab << false << GridSteps([](GridWindow &w, Fixture &, const QString &) {
               w.keys(u"Right F2"_s);
               chooseFromEditorMenu(w.grid->editor(), u"Cut"_s);
               w.keys(u"Down"_s);
           })
        << u"B/Capital/browse"_s << QStringList{u"A||1.5|10"_s, u"B|Town B|1.5|10"_s};
    // End drops the selection made by F2, so the dropped text joins the old one: "Town A" and
    // "ville" give "Town Aville".
    QTest::newRow("a text dropped on the editor starts the edit")
        << ab << false << GridSteps([](GridWindow &w, Fixture &, const QString &) {
               w.keys(u"Right F2 End"_s);
               dropOnEditor(w.grid->editor(), u"ville"_s);
               w.keys(u"Down"_s);
           })
        << u"B/Capital/browse"_s << QStringList{u"A|Town Aville|1.5|10"_s, u"B|Town B|1.5|10"_s};
    const auto pasteInto = [](const QString &keys, const QString &text) {
        return GridSteps([=](GridWindow &w, Fixture &, const QString &) {
            QApplication::clipboard()->setText(text);
            w.keys(keys);
            chooseFromEditorMenu(w.grid->editor(), u"Paste"_s);
            w.keys(u"Down"_s);
        });
    };
    // The paste is refused as a whole and not cut down to "12". Typed letters differ: they are
    // refused one by one and the digits around them stay.
    QTest::newRow("a paste of letters into a number column is refused")
        << ab << false << pasteInto(u"Right Right F2"_s, u"12abc"_s) << u"B/Area/browse"_s
        << QStringList{u"A|Town A|1.5|10"_s, u"B|Town B|1.5|10"_s};
    // Paste can still be chosen here; the editor has to turn it down afterwards. Its text is
    // checked before Down, since the stored rows alone would not show a text wrongly changed on
    // screen.
    QTest::newRow("pasting into a read-only table is refused")
        << ab << true << GridSteps([=](GridWindow &w, Fixture &f, const QString &d) {
               paste(w, f, d);
               QCOMPARE(w.grid->editor()->text(), u"Town A"_s);
               w.keys(u"Down"_s);
           })
        << u"B/Capital/browse"_s << QStringList{u"A|Town A|1.5|10"_s, u"B|Town B|1.5|10"_s};

    // Sets the locale and moves to the Area column before the steps given. The separator changes
    // after the window has opened, so the grid must not have kept the earlier one.
    const auto inLocale = [](const char *locale, GridSteps steps) {
        return GridSteps([=](GridWindow &w, Fixture &f, const QString &d) {
            db::readDecimalSeparator(QLocale(QString::fromLatin1(locale)));
            w.keys(u"Right Right"_s);
            steps(w, f, d);
        });
    };
    QTest::newRow("the keypad's decimal key types the locale's separator")
        << ab << false
        << inLocale("de_DE",
                    [](GridWindow &w, Fixture &, const QString &) {
                        w.type(u"7"_s);
                        // The key sent is a period with the keypad modifier, and it must arrive as
                        // a comma. A plain period would be refused in this locale. The text "7,25"
                        // is then stored as 7.25.
                        QTest::keyClick(w.grid->editor(), Qt::Key_Period, Qt::KeypadModifier);
                        w.type(u"25"_s);
                        QCOMPARE(w.grid->editor()->text(), u"7,25"_s);
                        w.keys(u"Down"_s);
                    })
        << u"B/Area/browse"_s << QStringList{u"A|Town A|7.25|10"_s, u"B|Town B|1.5|10"_s};
}

void tst_GridEditing::shouldLeaveNoWayStuck_data()
{
    addStepColumns();
    const QStringList ab = letterRows(u"AB"_s);

    // Another user changes the row being edited, so that posting it is refused.
    const auto refusedAfter = [](const QString &otherUser) {
        // The other user's statement runs between the typing and the post, so the row no longer is
        // as the grid read it. Down is then refused with the row still in edit mode, and a single
        // Escape must give the edit up.
        return [=](GridWindow &w, Fixture &fixture, const QString &database) {
            w.keys(u"Right"_s);
            w.type(u"Mine"_s);
            fixture.run(database, otherUser);
            // Has to come before the key that causes the warning. It also demands the warning: the
            // test fails if none arrives.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(RefusedRow));
            w.keys(u"Down"_s);
            QCOMPARE(w.country.table->state(), db::DataSetState::Edit);
            w.keys(u"Escape"_s);
        };
    };
    QTest::newRow("Esc after a refused post shows the row as stored; typed again, it is kept")
        << ab << false << GridSteps([=](GridWindow &w, Fixture &fixture, const QString &database) {
               refusedAfter(u"UPDATE country SET Population = 99 WHERE Name = 'A'"_s)(w, fixture,
                                                                                      database);
               // Population was not edited here, so a 99 shows that Escape read the row again
               // instead of putting back the values known before the edit. Without that, the
               // second post would be refused like the first.
               QCOMPARE(w.country.population->displayText(), u"99"_s);
               QCOMPARE(w.country.capital->displayText(), u"Town A"_s);
               w.type(u"Mine"_s);
               w.keys(u"Down"_s);
           })
        << u"B/Capital/browse"_s << QStringList{u"A|Mine|1.5|99"_s, u"B|Town B|1.5|10"_s};
    QTest::newRow("Esc after a refused post on a deleted row shows the rows left")
        << ab << false << GridSteps([=](GridWindow &w, Fixture &fixture, const QString &database) {
               // The edited row is gone from the table, so Escape has no row A to return to; B
               // becomes the current row and the only one shown.
               refusedAfter(u"DELETE FROM country WHERE Name = 'A'"_s)(w, fixture, database);
               QCOMPARE(w.grid->shownRowCount(), 1);
           })
        << u"B/Capital/browse"_s << QStringList{u"B|Town B|1.5|10"_s};
    QTest::newRow("the scroll bar's down arrow on the last row appends nothing")
        << ab << false << GridSteps([](GridWindow &w, Fixture &, const QString &) {
               w.keys(u"Ctrl+End"_s);
               // A scroll bar step is not the Down key, which on the last row would start a new
               // one. The place must stay on B in browse mode.
               w.grid->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
           })
        << u"B/Name/browse"_s << QStringList{u"A|Town A|1.5|10"_s, u"B|Town B|1.5|10"_s};
    // Tab changes the column only, so the new row stays pending in insert mode and nothing is
    // stored yet.
    QTest::newRow("typing into an empty table starts a new row")
        << QStringList() << false << keysThen({}, u"Zed"_s, u"Tab"_s) << u"Zed/Capital/insert"_s
        << QStringList{};
    // Down posts "Zed" and, as it was the last row, starts another new one. Hence the empty key in
    // the place and the single stored row, its untouched columns null.
    QTest::newRow("the new row of an empty table is posted when left")
        << QStringList() << false << keysThen({}, u"Zed"_s, u"Tab Down"_s) << u"/Capital/insert"_s
        << QStringList{u"Zed|null|null|null"_s};
    QTest::newRow("typing into an empty read-only table changes nothing")
        << QStringList() << true << keysThen({}, u"Zed"_s, u"Down Tab"_s) << u"/Capital/browse"_s
        << QStringList{};
}

void tst_GridEditing::shouldWriteTypedValueOnlyWhenRowIsLeft()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"ABC"_s));
    GridWindow w;
    w.open();

    // Typing opens the editor on the cell and puts the row into edit mode.
    w.keys(u"Right Right"_s);
    // Typing on a cell without F2 replaces its text, so the editor holds "2.5" and not "1.52.5".
    w.type(u"2.5"_s);
    QVERIFY(w.grid->isEditorOpen());
    QCOMPARE(w.where(), u"A/Area/edit"_s);
    // Return hands the text to the field and closes the editor, but the row stays pending: the
    // field shows 2.5 while the database still has 1.5.
    w.keys(u"Return"_s);
    QVERIFY(!w.grid->isEditorOpen());
    QCOMPARE(w.country.area->displayText(), u"2.5"_s);
    QCOMPARE(fixture.countryRows(file).first(), u"A|Town A|1.5|10"_s);

    // Leaving the row writes it.
    w.keys(u"Down"_s);
    QCOMPARE(fixture.countryRows(file).first(), u"A|Town A|2.5|10"_s);

    // A new row typed at the end is written when the row is left, where its key puts it.
    w.keys(u"Ctrl+End Down Home"_s);
    // Down on the last row has appended a new one, and Home has gone back from Area to Name, so
    // this is typed as the key.
    w.type(u"Zed"_s);
    w.keys(u"Tab"_s);
    // The quote, semicolon and dashes would end or alter an SQL statement if the text were pasted
    // into it; they must come back unchanged as data.
    w.type(u"O'Hare; DROP TABLE x --"_s);
    w.keys(u"Up"_s);
    QCOMPARE(fixture.countryRows(file).last(), u"Zed|O'Hare; DROP TABLE x --|null|null"_s);
}

void tst_GridEditing::shouldRefuseWhatNumberCannotHoldWithBeep_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("beeps");

    // Characters are judged one at a time, so this passes without a beep although it is no number.
    // Whether the whole text is one is decided when the row is left.
    QTest::newRow("a number's characters") << u"C"_s << u"-9.5E+1e"_s << u"-9.5E+1e"_s << 0;
    // Only the refused character is dropped, with one beep: "9", then "x" refused, then "5" give
    // "95".
    QTest::newRow("a letter but E") << u"C"_s << u"9x5"_s << u"95"_s << 1;
    QTest::newRow("a comma in a decimal-point locale") << u"C"_s << u"7,25"_s << u"725"_s << 1;
    QTest::newRow("a point in a decimal-comma locale") << u"de_DE"_s << u"7.25"_s << u"725"_s << 1;
    QTest::newRow("the comma of a decimal-comma locale")
        << u"de_DE"_s << u"7,25"_s << u"7,25"_s << 0;
}

void tst_GridEditing::shouldRefuseWhatNumberCannotHoldWithBeep()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, beeps);
    Fixture fixture;
    fixture.useCountries(letterRows(u"A"_s));
    db::readDecimalSeparator(QLocale(locale));
    GridWindow w;
    w.open();
    // The refused signal stands for the beep. The editor exists before it is first opened, so the
    // spy can be attached before any typing.
    QSignalSpy refused(w.grid->editor(), &ui::CellEditor::refused);

    w.keys(u"Right Right"_s);
    w.type(typed);
    QCOMPARE(w.grid->editor()->text(), shown);
    QCOMPARE(refused.size(), beeps);
}

void tst_GridEditing::shouldLimitTypedText()
{
    Fixture fixture;
    fixture.useCountries(letterRows(u"A"_s));
    GridWindow w;
    w.open();
    // 26 letters and 4 digits make 30 characters; the limit of 24 ends the text at X.
    w.type(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"_s);
    QCOMPARE(w.grid->editor()->text(), u"ABCDEFGHIJKLMNOPQRSTUVWX"_s);
}

void tst_GridEditing::shouldKeepWhatFitsOfLongPasteWithOneBeep_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("beeps");

    const QString letters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ"_s;
    const QString smiley = u"\U0001F600"_s;
    // Four UTF-16 units each, so a limit counted in units or code points would cut the text too
    // early or split a flag in half.
    const QString flag = u"\U0001F1E9\U0001F1EA"_s; // two code points, one character
    QTest::newRow("a paste that fits, whole")
        << u"F2"_s << u"Lima"_s << QString() << u"Lima"_s << 0;
    QTest::newRow("a long paste over the whole text")
        << u"F2"_s << letters << QString() << letters.left(24) << 1;
    // "Town A" takes 6 of the 24 places, which leaves 18 letters of the paste.
    QTest::newRow("a long paste at the end")
        << u"F2 End"_s << letters << QString() << u"Town A"_s + letters.left(18) << 1;
    // The cursor stands after "Town", so 4 characters before it and 2 after it leave 18 places.
    // The paste is shortened, not the " A" behind it.
    QTest::newRow("a long paste in the middle keeps the text after it")
        << u"F2 Home Right Right Right Right"_s << letters << QString()
        << u"Town"_s + letters.left(18) + u" A"_s << 1;
    QTest::newRow("emoji count one each")
        << u"F2"_s << smiley.repeated(30) << QString() << smiley.repeated(24) << 1;
    QTest::newRow("flags count one each")
        << u"F2"_s << flag.repeated(30) << QString() << flag.repeated(24) << 1;
    // 20 emoji leave 4 places, so "abcd" goes in and "ef" is dropped. Characters typed over the
    // limit make no beep, unlike a paste that is cut short.
    QTest::newRow("typing after pasted emoji counts them one each")
        << u"F2"_s << smiley.repeated(20) << u"abcdef"_s << smiley.repeated(20) + u"abcd"_s << 0;
    // One paste is in these keys and the test adds its own, so there are two. The first is cut to
    // 18 letters, the second finds no room, and each gives one beep.
    QTest::newRow("a second paste into the full text, refused")
        << u"F2 End Ctrl+V"_s << letters << QString() << u"Town A"_s + letters.left(18) << 2;
}

void tst_GridEditing::shouldKeepWhatFitsOfLongPasteWithOneBeep()
{
    QFETCH(QString, keys);
    QFETCH(QString, pasted);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, beeps);
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"A"_s));
    GridWindow w;
    w.open();
    QSignalSpy refused(w.grid->editor(), &ui::CellEditor::refused);

    QApplication::clipboard()->setText(pasted);
    w.keys(u"Right "_s + keys + u" Ctrl+V"_s);
    w.type(typed);
    QCOMPARE(w.grid->editor()->text(), shown);
    QCOMPARE(refused.size(), beeps);
    w.keys(u"Down"_s);
    // Reading the row back shows that the database column takes the same 24 characters, emoji and
    // flags included, that the editor let through.
    QCOMPARE(fixture.countryRows(file).first(), u"A|%1|1.5|10"_s.arg(shown));
}

void tst_GridEditing::shouldEditRowOnlyWhenKeyChangesText_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("shown");

    QTest::newRow("Ctrl+Backspace at the start")
        << u"F2 Home Ctrl+Backspace"_s << false << u"A/Capital/browse"_s << u"Town A"_s;
    QTest::newRow("Backspace at the start")
        << u"F2 Home Backspace"_s << false << u"A/Capital/browse"_s << u"Town A"_s;
    QTest::newRow("Delete at the end")
        << u"F2 End Del"_s << false << u"A/Capital/browse"_s << u"Town A"_s;
    // Only the last word goes and the space before it stays: "Town A" becomes "Town ". That is a
    // change, so the row enters edit mode.
    QTest::newRow("Ctrl+Backspace after a word")
        << u"F2 End Ctrl+Backspace"_s << false << u"A/Capital/edit"_s << u"Town "_s;
    QTest::newRow("Ctrl+Backspace after a word of a read-only table")
        << u"F2 End Ctrl+Backspace"_s << true << u"A/Capital/browse"_s << u"Town A"_s;
}

void tst_GridEditing::shouldEditRowOnlyWhenKeyChangesText()
{
    QFETCH(QString, keys);
    QFETCH(bool, readOnly);
    QFETCH(QString, where);
    QFETCH(QString, shown);
    if (readOnly)
        COUNTRYSUM_SQLITE_ONLY();
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"A"_s));
    if (readOnly)
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    GridWindow w;
    w.open();
    // The row is not left, so the editor is still open and the state read below is the direct
    // effect of the keys.
    w.keys(u"Right "_s + keys);
    QCOMPARE(w.grid->editor()->text(), shown);
    QCOMPARE(w.where(), where);
}

void tst_GridEditing::shouldKeepRowInEditModeOnInvalidNumber()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"AB"_s));
    GridWindow w;
    w.open();

    w.keys(u"Right Right"_s);
    // Both characters are allowed in a number column, but together they are no number, so the
    // error comes only when Down tries to leave the row.
    w.type(u"1e"_s);
    QTest::ignoreMessage(QtWarningMsg, "'1e' is not a valid floating point value for field 'Area'");
    w.keys(u"Down"_s);
    QCOMPARE(w.where(), u"A/Area/edit"_s);
    QCOMPARE(w.grid->editor()->text(), u"1e"_s);
    QCOMPARE(fixture.countryRows(file).first(), u"A|Town A|1.5|10"_s);

    // Corrected, it goes through.
    w.type(u"3"_s);
    w.keys(u"Down"_s);
    QCOMPARE(fixture.countryRows(file).first(), u"A|Town A|1000|10"_s);
}

void tst_GridEditing::shouldRestoreTextThenCancelRowWithEscape()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"AB"_s));
    GridWindow w;
    w.open();

    w.keys(u"Right"_s);
    w.type(u"Paris"_s);
    // Return passes "Paris" to its field, so the first Escape below concerns the Area text alone
    // and must leave "Paris" pending.
    w.keys(u"Return Right F2"_s);
    w.type(u"9"_s);
    w.keys(u"Escape"_s); // restores the Area text; the row stays in edit mode
    QCOMPARE(w.where(), u"A/Area/edit"_s);
    QCOMPARE(w.country.area->displayText(), u"1.5"_s);
    QCOMPARE(w.country.capital->displayText(), u"Paris"_s);
    w.keys(u"Escape"_s); // cancels the row
    QCOMPARE(w.where(), u"A/Area/browse"_s);
    QCOMPARE(w.country.capital->displayText(), u"Town A"_s);
    QCOMPARE(fixture.countryRows(file).first(), u"A|Town A|1.5|10"_s);
}

void tst_GridEditing::shouldDeleteOnlyAfterConfirmation()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"ABC"_s));
    GridWindow w;
    w.open();
    w.keys(u"Down"_s);

    QString asked;
    // Queued before the key, because the key press does not return until the box has been
    // answered.
    answerNextBox(QMessageBox::Cancel, &asked);
    w.keys(u"Ctrl+Del"_s);
    QCOMPARE(asked, u"Confirm: Delete record?"_s);
    QCOMPARE(fixture.countryRows(file).size(), 3);

    answerNextBox(QMessageBox::Ok);
    w.keys(u"Ctrl+Del"_s);
    QCOMPARE(fixture.countryRows(file).size(), 2);
    // With B deleted, the row that followed it becomes the current one.
    QCOMPARE(w.where(), u"C/Name/browse"_s);
}

void tst_GridEditing::shouldRefuseTypingIntoReadOnlyTable()
{
    COUNTRYSUM_SQLITE_ONLY();
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"A"_s));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    GridWindow w;
    w.open();
    w.type(u"Zzz"_s);
    // Ins, and Down on the last row, would each start a new row in a writable table; here they
    // must leave the grid on A in browse mode.
    w.keys(u"Escape Ins Ctrl+End Down"_s);
    QCOMPARE(w.where(), u"A/Name/browse"_s);
}

void tst_GridEditing::shouldDropUntouchedNewRowWhenLeavingGrid()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"AB"_s));
    GridWindow w;
    auto *button = new QPushButton(u"Elsewhere"_s, &w.window);
    button->move(0, 400);
    w.open();
    w.keys(u"Ins"_s);
    QCOMPARE(w.country.table->state(), db::DataSetState::Insert);
    // Nothing was typed into the new row, so losing the focus must discard it without an attempt
    // to post a row that has no key.
    button->setFocus(Qt::TabFocusReason);
    QCOMPARE(w.where(), u"A/Name/browse"_s);
    QCOMPARE(fixture.countryRows(file).size(), 2);
}

void tst_GridEditing::shouldShowRowAsStoredAfterEscOnTimedOutPost()
{
    if (!currentEngine().isServer())
        QSKIP("concerns a database server only");
    // Given a grid over a table reached through a stand-in for the server, with a bound of 2
    // seconds.
    Fixture fixture;
    const QString database = fixture.createCountries(u"cut_off"_s, letterRows(u"AB"_s));
    StallingProxy proxy(fixture.engine().serverSettings().value(u"port"_s).toUShort());
    aliasThrough(fixture, proxy, database);
    GridWindow w;
    w.open();
    // Taken once the window is open, so that the list holds the session whose post is about to be
    // cut off.
    const QStringList cutOff = fixture.programSessions(database);

    // When the network holds the post past the bound, and the user gives up the edit,
    w.keys(u"Right"_s);
    w.type(u"Mine"_s);
    // Stalled only after the typing, so the table is already open and the post is the first thing
    // held back.
    proxy.stallOpenConnections();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"did not answer in time"_s));
    w.keys(u"Down"_s);
    QCOMPARE(w.where(), u"A/Capital/edit"_s);
    w.keys(u"Escape"_s);

    // then once the network lets the post through, it is not stored, and the grid says so.
    proxy.setStalled(false);
    // While that session lives, the held post could still be carried out, so a check of the stored
    // row proves nothing until the server has ended it.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.programSessions(database).contains(cutOff.value(0)), 60000);
    QCOMPARE(fixture.countryRows(database).first(), u"A|Town A|1.5|10"_s);
    QCOMPARE(w.where(), u"A/Capital/browse"_s);
    QCOMPARE(w.table()->cellAt(0, 1)->text(QAccessible::Name), u"Town A"_s);
}

void tst_GridEditing::shouldShowRowAsStoredOnceServerAnswersAfterEscOnUnknownPost()
{
    if (!currentEngine().isServer())
        QSKIP("concerns a database server only");
    // Given a grid over a table reached through a stand-in for the server, with a bound of 2
    // seconds.
    Fixture fixture;
    const QString database = fixture.createCountries(u"unknown"_s, letterRows(u"AB"_s));
    StallingProxy proxy(fixture.engine().serverSettings().value(u"port"_s).toUShort());
    aliasThrough(fixture, proxy, database);
    GridWindow w;
    w.open();

    // When the server stores a change but its answer is lost, and the server then cannot be
    // reached even to end the session, so that whether the change was stored is not known,
    w.keys(u"Right"_s);
    w.type(u"Mine"_s);
    // Holds back only what the server sends, so the change itself still arrives and is stored.
    proxy.stallAnswers(true);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"Whether the change was stored is not known"_s));
    w.keys(u"Down"_s);
    QCOMPARE(w.where(), u"A/Capital/edit"_s);
    // and the user gives up the edit while the server is still away,
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Cannot open the database"_s));
    w.keys(u"Escape"_s);
    QCOMPARE(w.where(), u"A/Capital/browse"_s);
    QCOMPARE(w.table()->cellAt(0, 1)->text(QAccessible::Name), u"Town A"_s);
    // The grid shows "Town A" while the database already holds "Mine". The fixture can read this
    // because it does not go through the stalled proxy.
    QCOMPARE(fixture.countryRows(database).first(), u"A|Mine|1.5|10"_s);

    // then once the server answers, the next move shows the row as stored.
    proxy.setStalled(false);
    w.keys(u"Down"_s);
    QCOMPARE(w.where(), u"B/Capital/browse"_s);
    // Row 0 is still A although the current row is now B, so the move must have refreshed the row
    // that was left as well.
    QCOMPARE(w.table()->cellAt(0, 1)->text(QAccessible::Name), u"Mine"_s);
}

QTEST_MAIN(tst_GridEditing)
#include "tst_gridediting.moc"
