#include "fixture.h"
#include "gridwindow.h"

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
#include <QTimer>

using namespace testing;

namespace {

// Answers the next modal box with a button.
void answerNextBox(QMessageBox::StandardButton button, QString *text = nullptr)
{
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
    QContextMenuEvent event(QContextMenuEvent::Mouse, editor->rect().center(),
                            editor->mapToGlobal(editor->rect().center()));
    QApplication::sendEvent(editor, &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QAction *chosen = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text().remove(u'&').section(u'\t', 0, 0) == entry)
            chosen = action;
    }
    QVERIFY2(chosen && chosen->isEnabled(), qPrintable(entry));
    menu->close();
    chosen->trigger();
}

// Drops a text on the cell editor, as a drag from another window ends.
void dropOnEditor(QWidget *editor, const QString &text)
{
    QMimeData data;
    data.setText(text);
    const QPoint at(editor->width() - 1, editor->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &drop);
}

// What a test row does to the grid; the database is the one the fixture made for it.
using GridSteps = std::function<void(GridWindow &w, Fixture &fixture, const QString &database)>;

GridSteps keysThen(const QString &keys, const QString &text, const QString &finalKeys)
{
    return [=](GridWindow &w, Fixture &, const QString &) {
        w.keys(keys);
        w.type(text);
        w.keys(finalKeys);
    };
}

const QString RefusedRow = u"The row was changed or deleted by another user since it was read"_s;

} // namespace

Q_DECLARE_METATYPE(GridSteps)

class tst_GridEditing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        COUNTRYSUM_REQUIRE_ENGINE();
        db::readDecimalSeparator(QLocale::c());
    }
    void shouldMoveWithKeys_data();
    void shouldMoveWithKeys();
    void shouldWriteTypedValueOnlyWhenRowIsLeft();
    void shouldFilterNumberKeysAndLimitText();
    void shouldKeepRowInEditModeOnInvalidNumber();
    void shouldRestoreTextThenCancelRowWithEscape();
    void shouldDeleteOnlyAfterConfirmation();
    void shouldRefuseTypingIntoReadOnlyTable();
    void shouldDropUntouchedNewRowWhenLeavingGrid();
    void shouldSelectAndEditWithMouse();
    void shouldPaintEveryStepOfWalk();
    void shouldShowRowNumberOnProportionalScrollBar();
    void shouldUseFivePositionsWithoutRowNumbers();
    void shouldStoreEditsAsTheUserSeesThem_data();
    void shouldStoreEditsAsTheUserSeesThem() { runSteps(); }
    void shouldLeaveNoWayStuck_data();
    void shouldLeaveNoWayStuck() { runSteps(); }
    void shouldShowCurrentCellOfEmptyTable();

private:
    void addStepColumns();
    void runSteps();
};

void tst_GridEditing::addStepColumns()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<GridSteps>("steps");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QStringList>("stored");
}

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
    if (readOnly)
        QVERIFY(QFile::setPermissions(database, QFile::ReadOwner));
    GridWindow w;
    w.open();
    steps(w, fixture, database);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(w.where(), where);
    QCOMPARE(fixture.countryRows(database), stored);
}

void tst_GridEditing::shouldStoreEditsAsTheUserSeesThem_data()
{
    addStepColumns();
    const QStringList ab = letterRows(u"AB"_s);
    const QString longName = u"AAA Saint Vincent and the Grenadines"_s;
    const QStringList longRow = {u"'%1', 'Kingstown', 389, 110211"_s.arg(longName)};

    QTest::newRow("a stored text longer than the limit is kept whole")
        << longRow << false << keysThen(u"F2 End Backspace"_s, {}, u"Up"_s)
        << u"AAA Saint Vincent and the Grenadine/Name/browse"_s
        << QStringList{u"AAA Saint Vincent and the Grenadine|Kingstown|389|110211"_s};
    QTest::newRow("typing stops at the limit, even into a longer stored text")
        << longRow << false << keysThen(u"F2 End"_s, u"xyz"_s, {}) << longName + u"/Name/browse"_s
        << QStringList{longName + u"|Kingstown|389|110211"_s};

    const auto paste = [](GridWindow &w, Fixture &, const QString &) {
        QApplication::clipboard()->setText(u"Lima"_s);
        w.keys(u"Right F2"_s);
        chooseFromEditorMenu(w.grid->editor(), u"Paste"_s);
    };
    QTest::newRow("pasting from the editor's menu starts the edit")
        << ab << false << GridSteps([=](GridWindow &w, Fixture &f, const QString &d) {
               paste(w, f, d);
               w.keys(u"Down"_s);
           })
        << u"B/Capital/browse"_s << QStringList{u"A|Lima|1.5|10"_s, u"B|Town B|1.5|10"_s};
    QTest::newRow("cutting from the editor's menu starts the edit")
        << ab << false << GridSteps([](GridWindow &w, Fixture &, const QString &) {
               w.keys(u"Right F2"_s);
               chooseFromEditorMenu(w.grid->editor(), u"Cut"_s);
               w.keys(u"Down"_s);
           })
        << u"B/Capital/browse"_s << QStringList{u"A||1.5|10"_s, u"B|Town B|1.5|10"_s};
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
    QTest::newRow("a paste beyond the length limit is refused")
        << ab << false << pasteInto(u"Right F2"_s, u"Llanfairpwllgwyngyllgogerychwyrndrobwll"_s)
        << u"B/Capital/browse"_s << QStringList{u"A|Town A|1.5|10"_s, u"B|Town B|1.5|10"_s};
    QTest::newRow("a paste of letters into a number column is refused")
        << ab << false << pasteInto(u"Right Right F2"_s, u"12abc"_s) << u"B/Area/browse"_s
        << QStringList{u"A|Town A|1.5|10"_s, u"B|Town B|1.5|10"_s};
    QTest::newRow("pasting into a read-only table is refused")
        << ab << true << GridSteps([=](GridWindow &w, Fixture &f, const QString &d) {
               paste(w, f, d);
               QCOMPARE(w.grid->editor()->text(), u"Town A"_s);
               w.keys(u"Down"_s);
           })
        << u"B/Capital/browse"_s << QStringList{u"A|Town A|1.5|10"_s, u"B|Town B|1.5|10"_s};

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
                        QTest::keyClick(w.grid->editor(), Qt::Key_Period, Qt::KeypadModifier);
                        w.type(u"25"_s);
                        QCOMPARE(w.grid->editor()->text(), u"7,25"_s);
                        w.keys(u"Down"_s);
                    })
        << u"B/Area/browse"_s << QStringList{u"A|Town A|7.25|10"_s, u"B|Town B|1.5|10"_s};
    QTest::newRow("a point in a decimal-comma locale is shown and refused, never dropped")
        << ab << false
        << inLocale("de_DE",
                    [](GridWindow &w, Fixture &, const QString &) {
                        w.type(u"7.25"_s);
                        QTest::ignoreMessage(
                            QtWarningMsg,
                            "'7.25' is not a valid floating point value for field 'Area'");
                        w.keys(u"Down"_s);
                    })
        << u"A/Area/edit"_s << QStringList{u"A|Town A|1.5|10"_s, u"B|Town B|1.5|10"_s};
    QTest::newRow("a comma in a decimal-point locale is shown and refused, never dropped")
        << ab << false
        << inLocale("en_US",
                    [](GridWindow &w, Fixture &, const QString &) {
                        w.type(u"7,25"_s);
                        QTest::ignoreMessage(
                            QtWarningMsg,
                            "'7,25' is not a valid floating point value for field 'Area'");
                        w.keys(u"Down"_s);
                    })
        << u"A/Area/edit"_s << QStringList{u"A|Town A|1.5|10"_s, u"B|Town B|1.5|10"_s};
}

void tst_GridEditing::shouldLeaveNoWayStuck_data()
{
    addStepColumns();
    const QStringList ab = letterRows(u"AB"_s);

    // Another user changes the row being edited, so that posting it is refused.
    const auto refusedAfter = [](const QString &otherUser) {
        return [=](GridWindow &w, Fixture &fixture, const QString &database) {
            w.keys(u"Right"_s);
            w.type(u"Mine"_s);
            fixture.run(database, otherUser);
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
               QCOMPARE(w.country.population->displayText(), u"99"_s);
               QCOMPARE(w.country.capital->displayText(), u"Town A"_s);
               w.type(u"Mine"_s);
               w.keys(u"Down"_s);
           })
        << u"B/Capital/browse"_s << QStringList{u"A|Mine|1.5|99"_s, u"B|Town B|1.5|10"_s};
    QTest::newRow("Esc after a refused post on a deleted row shows the rows left")
        << ab << false << GridSteps([=](GridWindow &w, Fixture &fixture, const QString &database) {
               refusedAfter(u"DELETE FROM country WHERE Name = 'A'"_s)(w, fixture, database);
               QCOMPARE(w.grid->shownRowCount(), 1);
           })
        << u"B/Capital/browse"_s << QStringList{u"B|Town B|1.5|10"_s};
    QTest::newRow("the scroll bar's down arrow on the last row appends nothing")
        << ab << false << GridSteps([](GridWindow &w, Fixture &, const QString &) {
               w.keys(u"Ctrl+End"_s);
               w.grid->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
           })
        << u"B/Name/browse"_s << QStringList{u"A|Town A|1.5|10"_s, u"B|Town B|1.5|10"_s};
    QTest::newRow("typing into an empty table starts a new row")
        << QStringList() << false << keysThen({}, u"Zed"_s, u"Tab"_s) << u"Zed/Capital/insert"_s
        << QStringList{};
    QTest::newRow("the new row of an empty table is posted when left")
        << QStringList() << false << keysThen({}, u"Zed"_s, u"Tab Down"_s) << u"/Capital/insert"_s
        << QStringList{u"Zed|null|null|null"_s};
    QTest::newRow("typing into an empty read-only table changes nothing")
        << QStringList() << true << keysThen({}, u"Zed"_s, u"Down Tab"_s) << u"/Capital/browse"_s
        << QStringList{};
}

void tst_GridEditing::shouldShowCurrentCellOfEmptyTable()
{
    // Given an empty table in a focused grid.
    Fixture fixture;
    fixture.useCountries({});
    GridWindow w;
    w.open();

    // Then the first cell is drawn as the current one, where typing will start the new row.
    const QImage picture = w.grid->viewport()->grab().toImage();
    const QPoint firstCell(ui::TDBGrid::IndicatorWidth + 20,
                           w.grid->titleRowHeight() + w.grid->rowHeight() / 2);
    QCOMPARE(picture.pixelColor(firstCell * picture.devicePixelRatio()),
             w.grid->palette().color(QPalette::Highlight));
}

void tst_GridEditing::shouldMoveWithKeys_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("rowsInFile");

    QTest::newRow("Down") << u"Down Down"_s << u"C/Name/browse"_s << 8;
    QTest::newRow("Up at the top stays") << u"Up"_s << u"A/Name/browse"_s << 8;
    QTest::newRow("page down") << u"PgDown"_s << u"F/Name/browse"_s << 8;
    QTest::newRow("Ctrl+Down to the last shown row") << u"Ctrl+Down"_s << u"E/Name/browse"_s << 8;
    QTest::newRow("Ctrl+End to the last row") << u"Ctrl+End"_s << u"H/Name/browse"_s << 8;
    QTest::newRow("Ctrl+Home back") << u"Ctrl+End Ctrl+Home"_s << u"A/Name/browse"_s << 8;
    QTest::newRow("Right and End") << u"Right End"_s << u"A/Population/browse"_s << 8;
    QTest::newRow("Ctrl+Left to the first column") << u"End Ctrl+Left"_s << u"A/Name/browse"_s << 8;
    QTest::newRow("Tab wraps to the next row") << u"End Tab"_s << u"B/Name/browse"_s << 8;
    QTest::newRow("Tab wraps below the last shown row")
        << u"Ctrl+Down End Tab"_s << u"F/Name/browse"_s << 8;
    QTest::newRow("Shift+Tab wraps back") << u"Down Shift+Tab"_s << u"A/Population/browse"_s << 8;
    QTest::newRow("Down on the last row appends") << u"Ctrl+End Down"_s << u"/Name/insert"_s << 8;
    QTest::newRow("Up drops an untouched appended row")
        << u"Ctrl+End Down Up"_s << u"H/Name/browse"_s << 8;
    QTest::newRow("Down on an untouched appended row does nothing")
        << u"Ctrl+End Down Down"_s << u"/Name/insert"_s << 8;
    QTest::newRow("Insert before the current row") << u"Down Ins"_s << u"/Name/insert"_s << 8;
    QTest::newRow("Down drops an untouched inserted row")
        << u"Down Ins Down"_s << u"B/Name/browse"_s << 8;
    QTest::newRow("Tab past the last cell appends")
        << u"Ctrl+End End Tab"_s << u"/Name/insert"_s << 8;
}

void tst_GridEditing::shouldMoveWithKeys()
{
    QFETCH(QString, keys);
    QFETCH(QString, where);
    QFETCH(int, rowsInFile);
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"ABCDEFGH"_s));
    GridWindow w(5);
    w.open();
    w.keys(keys);
    QCOMPARE(w.where(), where);
    QCOMPARE(fixture.countryRows(file).size(), rowsInFile);
}

void tst_GridEditing::shouldWriteTypedValueOnlyWhenRowIsLeft()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"ABC"_s));
    GridWindow w;
    w.open();

    // Typing opens the editor on the cell and puts the row into edit mode.
    w.keys(u"Right Right"_s);
    w.type(u"2.5"_s);
    QVERIFY(w.grid->isEditorOpen());
    QCOMPARE(w.where(), u"A/Area/edit"_s);
    w.keys(u"Return"_s);
    QVERIFY(!w.grid->isEditorOpen());
    QCOMPARE(w.country.area->displayText(), u"2.5"_s);
    QCOMPARE(fixture.countryRows(file).first(), u"A|Town A|1.5|10"_s);

    // Leaving the row writes it.
    w.keys(u"Down"_s);
    QCOMPARE(fixture.countryRows(file).first(), u"A|Town A|2.5|10"_s);

    // A new row typed at the end is written when the row is left, where its key puts it.
    w.keys(u"Ctrl+End Down Home"_s);
    w.type(u"Zed"_s);
    w.keys(u"Tab"_s);
    w.type(u"O'Hare; DROP TABLE x --"_s);
    w.keys(u"Up"_s);
    QCOMPARE(fixture.countryRows(file).last(), u"Zed|O'Hare; DROP TABLE x --|null|null"_s);
}

void tst_GridEditing::shouldFilterNumberKeysAndLimitText()
{
    Fixture fixture;
    fixture.useCountries(letterRows(u"A"_s));
    GridWindow w;
    w.open();

    w.keys(u"Right Right F2"_s);
    w.keys(u"End"_s);
    w.type(u"x9E-1e"_s); // "x" is refused; the rest are a number's characters
    QCOMPARE(w.grid->editor()->text(), u"1.59E-1e"_s);

    w.keys(u"Escape Escape Home"_s);
    w.type(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"_s);
    QCOMPARE(w.grid->editor()->text(), u"ABCDEFGHIJKLMNOPQRSTUVWX"_s);
}

void tst_GridEditing::shouldKeepRowInEditModeOnInvalidNumber()
{
    Fixture fixture;
    const QString file = fixture.useCountries(letterRows(u"AB"_s));
    GridWindow w;
    w.open();

    w.keys(u"Right Right"_s);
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
    answerNextBox(QMessageBox::Cancel, &asked);
    w.keys(u"Ctrl+Del"_s);
    QCOMPARE(asked, u"Confirm: Delete record?"_s);
    QCOMPARE(fixture.countryRows(file).size(), 3);

    answerNextBox(QMessageBox::Ok);
    w.keys(u"Ctrl+Del"_s);
    QCOMPARE(fixture.countryRows(file).size(), 2);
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
    button->setFocus(Qt::TabFocusReason);
    QCOMPARE(w.where(), u"A/Name/browse"_s);
    QCOMPARE(fixture.countryRows(file).size(), 2);
}

void tst_GridEditing::shouldSelectAndEditWithMouse()
{
    Fixture fixture;
    fixture.useCountries(letterRows(u"ABC"_s));
    GridWindow w;
    w.open();
    const QPoint capitalOfC = w.grid->cellRect(2, 1).center();
    QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, capitalOfC);
    QCOMPARE(w.where(), u"C/Capital/browse"_s);
    QVERIFY(!w.grid->isEditorOpen());
    QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, capitalOfC);
    QVERIFY(w.grid->isEditorOpen());
    QCOMPARE(w.grid->editor()->text(), u"Town C"_s);

    // Dragging a title moves its column for this run.
    const QPoint nameTitle = w.grid->cellRect(-1, 0).center();
    const QPoint areaTitle = w.grid->cellRect(-1, 2).center();
    QTest::mousePress(w.grid->viewport(), Qt::LeftButton, {}, nameTitle);
    QTest::mouseRelease(w.grid->viewport(), Qt::LeftButton, {}, areaTitle);
    QCOMPARE(w.grid->cellText(-1, 2), u"Name"_s);
}

void tst_GridEditing::shouldPaintEveryStepOfWalk()
{
    // Given more rows than fit, and a record of what each paint of the data area showed.
    Fixture fixture;
    fixture.useCountries(letterRows(u"ABCDEF"_s));
    GridWindow w(3);
    w.open();
    QStringList painted;
    struct PaintSpy : QObject
    {
        std::function<void()> onPaint;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                onPaint();
            return false;
        }
    } spy;
    spy.onPaint = [&] {
        QStringList rows;
        for (int row = 0; row < w.grid->shownRowCount(); ++row) {
            const QString name = w.grid->cellText(row, 0);
            rows.append(row == w.grid->currentRow() ? u">"_s + name : name);
        }
        painted.append(rows.join(u' '));
    };
    w.grid->viewport()->installEventFilter(&spy);

    // When the dataset walks forward, each move is painted before next() returns.
    w.country.table->first();
    QApplication::processEvents();
    QStringList afterEachMove;
    while (!w.country.table->isEof()) {
        painted.clear();
        w.country.table->next();
        afterEachMove.append(painted.isEmpty() ? u"(nothing)"_s : painted.last());
    }
    QCOMPARE(afterEachMove, (QStringList{u"A >B C"_s, u"A B >C"_s, u"B C >D"_s, u"C D >E"_s,
                                         u"D E >F"_s, u"D E >F"_s}));
    QCOMPARE(w.grid->verticalScrollBar()->value(), 6);
}

void tst_GridEditing::shouldShowRowNumberOnProportionalScrollBar()
{
    Fixture fixture;
    fixture.useCountries(letterRows(u"ABCDEFGHIJ"_s));
    GridWindow w(4);
    w.open();
    QScrollBar *bar = w.grid->verticalScrollBar();
    QCOMPARE(bar->minimum(), 1);
    QCOMPARE(bar->maximum(), 10);
    QCOMPARE(bar->pageStep(), w.grid->visibleRowCount());
    QCOMPARE(bar->value(), 1);

    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(w.country.name->displayText(), QString(QChar(u'A' + w.grid->visibleRowCount())));
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(w.country.name->displayText(), u"J"_s);
    QCOMPARE(bar->value(), 10);

    // Releasing the dragged thumb moves to the row of its number.
    bar->setSliderDown(true);
    bar->setSliderPosition(4);
    QCOMPARE(w.country.name->displayText(), u"J"_s); // nothing while dragging
    bar->setSliderDown(false);
    QCOMPARE(w.country.name->displayText(), u"D"_s);
}

void tst_GridEditing::shouldUseFivePositionsWithoutRowNumbers()
{
    COUNTRYSUM_SQLITE_ONLY();
    // A file too large to number its rows cheaply.
    Fixture fixture;
    QStringList statements{CountrySchema, u"CREATE TABLE filler (b BLOB)"_s,
                           u"INSERT INTO filler VALUES (zeroblob(17 * 1024 * 1024))"_s};
    for (const QString &row : letterRows(u"ABCDEFGH"_s))
        statements.append(u"INSERT INTO country VALUES (%1)"_s.arg(row));
    fixture.aliasTo(fixture.createDatabase(u"big.sqlite"_s, statements));
    GridWindow w(3);
    w.open();
    QScrollBar *bar = w.grid->verticalScrollBar();
    QCOMPARE(bar->maximum(), 4);
    QCOMPARE(bar->value(), 0);
    w.keys(u"Down"_s);
    QCOMPARE(bar->value(), 2);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(bar->value(), 4);
    QCOMPARE(w.country.name->displayText(), u"H"_s);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(w.country.name->displayText(), u"G"_s);
}

QTEST_MAIN(tst_GridEditing)
#include "tst_gridediting.moc"
