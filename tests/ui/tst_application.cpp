/*
 * Tests that errors thrown in click handlers and events end up in message boxes while the program
 * goes on, and checks the application object's title, event loop, locale handling, busy cursor and
 * form creation. FailingHandler throws from a button's click, FailingWidget from an event of its
 * own, and a BoxAnswerer set up beforehand records the boxes for the checks that follow. The tests
 * share one TApplication, made in main before the test object, and reach it through Application.
 */
#include "ui/application.h"
#include "ui/button.h"
#include "ui/errortext.h"
#include "ui/form/readerror.h"

#include "boxanswerer.h"
#include "db/displaytext.h"
#include "db/exception.h"
#include "db/session.h"
#include "fixture.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace ui;

namespace {

using testing::BoxAnswerer;
using testing::ShownBox;

// A form's handler that raises the error it is given, after doing a first step.
class FailingHandler : public QObject
{
    Q_OBJECT
public:
    // Has to be set before a click: an empty std::function would throw std::bad_function_call and
    // so raise a different error from the one under test.
    std::function<void()> raise;
    int calls = 0;
    Q_INVOKABLE void Click(QObject *)
    {
        // Counted before raising, since raise() leaves by an exception; calls thus tells that the
        // handler was reached even when it fails.
        ++calls;
        raise();
    }
    TNotifyEvent event()
    {
        // The lookup goes by the normalized signature, so the string must stay "Click(QObject*)"
        // without a space or parameter name; on any other spelling indexOfMethod gives -1 and the
        // event would hold an invalid method.
        return TNotifyEvent(this,
                            metaObject()->method(metaObject()->indexOfMethod("Click(QObject*)")));
    }
};

// A control whose handling of an event fails. The event is one of its own: Qt's frames for
// input events keep guarded pointers that an exception passing through them never releases,
// which the error would leak on its way out; an event of its own reaches the control with no
// such frame in between, so the check leaks nothing of its own.
class FailingWidget : public QWidget
{
public:
    // Registered once while the program's statics are set up, which gives a number that no other
    // registered event type has.
    static inline const QEvent::Type Failing = QEvent::Type(QEvent::registerEventType());

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == Failing)
            throw db::EDatabaseError(u"Key refused"_s);
        return QWidget::event(event);
    }
};

// A form whose description the program lacks.
class TUndescribedForm : public TForm
{
    Q_OBJECT
};

} // namespace

// The application object: its title, error boxes, event loop and start-up.
class tst_Application : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldTakeTitleFromTheExecutablesName();
    void shouldShowTheStandardErrorBoxForAnErrorInAClickHandler_data();
    void shouldShowTheStandardErrorBoxForAnErrorInAClickHandler();
    void shouldShowNothingForAnAbortInAHandler();
    void shouldGoOnAfterAnErrorInAHandler();
    void shouldShowAnErrorEscapingAnEventAndGoOn();
    void shouldShowClassModuleAndMessageInTheApplicationErrorBox_data();
    void shouldShowClassModuleAndMessageInTheApplicationErrorBox();
    void shouldEndTheEventLoopWithExitCodeZeroOnTerminate();
    void shouldReadTheDecimalSeparatorAgainOnLocaleChange();
    void shouldShowTheToolkitsButtonsInTheUsersLanguage();
    void shouldShowBusyCursorWhileTheSessionStarts();
    void shouldLeaveTheReferenceEmptyForAFormThatCannotLoad();
};

void tst_Application::shouldTakeTitleFromTheExecutablesName()
{
    // The expected title is the executable's name with its first letter in upper case, so renaming
    // the test's executable changes it.
    QCOMPARE(Application->title(), u"Tst_application"_s);
}

void tst_Application::shouldShowTheStandardErrorBoxForAnErrorInAClickHandler_data()
{
    QTest::addColumn<std::function<void()>>("raise");
    QTest::addColumn<QString>("text");
    // The rows tell when the box adds a full stop: "Table not found" ends in a letter and gets
    // one, "failed (error $2108)" ends in a parenthesis and stays as it is. The last row shows
    // that an exception from outside the db classes is treated alike, "disk full" becoming "disk
    // full."
    QTest::newRow("data error ending in a letter")
        << std::function<void()>([] { throw db::EDatabaseError(u"Table not found"_s); })
        << u"Table not found."_s;
    QTest::newRow("engine error ending in a parenthesis")
        << std::function<void()>([] { throw db::Exception(u"failed (error $2108)"_s); })
        << u"failed (error $2108)"_s;
    QTest::newRow("foreign exception")
        << std::function<void()>([] { throw std::runtime_error("disk full"); }) << u"disk full."_s;
}

void tst_Application::shouldShowTheStandardErrorBoxForAnErrorInAClickHandler()
{
    QFETCH(std::function<void()>, raise);
    QFETCH(QString, text);
    FailingHandler handler;
    handler.raise = raise;
    TButton button;
    button.setOnClick(handler.event());
    // Must exist before the click, because the box is shown and answered before click() returns.
    BoxAnswerer answerer;

    button.click();

    QCOMPARE(answerer.boxes.size(), 1);
    const ShownBox box = answerer.boxes.first();
    QCOMPARE(box.title, Application->title());
    QCOMPARE(box.text, text);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, 1);
    QVERIFY(box.blocksOtherWindows);
}

void tst_Application::shouldShowNothingForAnAbortInAHandler()
{
    FailingHandler handler;
    handler.raise = [] { throw db::EAbort(); };
    TButton button;
    button.setOnClick(handler.event());
    BoxAnswerer answerer;
    button.click();
    // Without this check the test would also pass if the click never reached the handler; one call
    // and no box together show that EAbort itself is silent.
    QCOMPARE(handler.calls, 1);
    QVERIFY(answerer.boxes.isEmpty());
}

void tst_Application::shouldGoOnAfterAnErrorInAHandler()
{
    FailingHandler handler;
    handler.raise = [] { throw db::EDatabaseError(u"Cannot count"_s); };
    TButton button;
    button.setOnClick(handler.event());
    BoxAnswerer answerer;
    button.click();
    // The second click reaches the handler only if the first error left the button and its
    // connection working, hence two calls and two boxes.
    button.click();
    QCOMPARE(handler.calls, 2);
    QCOMPARE(answerer.boxes.size(), 2);
}

void tst_Application::shouldShowAnErrorEscapingAnEventAndGoOn()
{
    // Two failing events through the event loop: the first error does not end the loop.
    FailingWidget widget;
    BoxAnswerer answerer;
    // The event queue takes ownership of posted events and deletes them, so they have to come from
    // new.
    QCoreApplication::postEvent(&widget, new QEvent(FailingWidget::Failing));
    QCoreApplication::postEvent(&widget, new QEvent(FailingWidget::Failing));
    // Runs the event loop until both boxes are recorded; nothing is delivered before this, as
    // posting only queues the events.
    QTRY_COMPARE(answerer.boxes.size(), 2);
    QCOMPARE(answerer.boxes.first().text, u"Key refused."_s);
}

void tst_Application::shouldShowClassModuleAndMessageInTheApplicationErrorBox_data()
{
    QTest::addColumn<QString>("message");

    QTest::newRow("a short message") << u"TablePays: Field 'Capital' not found"_s;
    QTest::newRow("a message longer than the first line")
        << u"Cannot open the database | File: /home/someone/a/rather/long/folder/name/for/the/"
           "countries/and/their/capitals/dbdemos.sqlite | It is a folder"_s;
    QTest::newRow("a message of several lines")
        << u"Database file is damaged\r\nFile: /tmp/cut.sqlite\r\ndatabase disk image is "
           "malformed"_s;
}

void tst_Application::shouldShowClassModuleAndMessageInTheApplicationErrorBox()
{
    QFETCH(QString, message);
    BoxAnswerer answerer;
    const db::EDatabaseError error(message);
    showApplicationError(error);
    QCOMPARE(answerer.boxes.size(), 1);
    const ShownBox box = answerer.boxes.first();
    QCOMPARE(box.title, u"Application Error"_s);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, 1);
    // The error text ends its lines with "\r\n", the last one too, while the box has "\n" and no
    // line end at its close. The QString made here is a copy, since replace() changes the string
    // it is called on.
    QCOMPARE(box.text + u"\n"_s, QString(applicationErrorText(error)).replace(u"\r\n"_s, u"\n"_s));
    // The line "Exception ... at ..." stays whole, however long the message under it
    QCOMPARE(box.firstLineRows, 1);
}

void tst_Application::shouldEndTheEventLoopWithExitCodeZeroOnTerminate()
{
    // The timer fires only once exec() handles events, so terminate() is called from inside the
    // running loop.
    QTimer::singleShot(0, Application, [] { Application->terminate(); });
    QCOMPARE(Application->exec(), 0);
}

void tst_Application::shouldReadTheDecimalSeparatorAgainOnLocaleChange()
{
    // Starts from a comma whatever the system's locale is, so where the system uses a point the
    // event must have replaced it.
    db::readDecimalSeparator(QLocale(QLocale::German));
    QCOMPARE(db::decimalSeparator(), u',');
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(Application, &change);
    QCOMPARE(db::decimalSeparator(), QLocale::system().decimalPoint().front());
}

void tst_Application::shouldShowTheToolkitsButtonsInTheUsersLanguage()
{
    // Given the user's language (tst_application_de runs this test in German)
    const QLocale::Language language = QLocale::system().language();
    // The C locale counts as English here and expects "Cancel".
    if (language != QLocale::German && language != QLocale::English && language != QLocale::C)
        QSKIP("The test knows the words of German and English only");

    // When a box with the toolkit's standard buttons is made
    QMessageBox box(QMessageBox::Question, u"Confirm"_s, u"Delete record?"_s,
                    QMessageBox::Ok | QMessageBox::Cancel);

    // Then the toolkit's words are the user's, and the program's stay as they are
    QCOMPARE(box.button(QMessageBox::Cancel)->text(),
             language == QLocale::German ? u"Abbrechen"_s : u"Cancel"_s);
    QCOMPARE(box.text(), u"Delete record?"_s);
}

void tst_Application::shouldShowBusyCursorWhileTheSessionStarts()
{
    testing::Fixture fixture;
    fixture.aliasTo(fixture.createCountries(u"c"_s, {}));
    QList<bool> busyWhileStarting;
    const auto connection =
        connect(&db::TSession::defaultSession(), &db::TSession::starting, this, [&](bool starting) {
            // Only the start is recorded, not the signal's second value. The list {true} then
            // means one start, with the wait cursor already set when this slot ran; the pointer is
            // tested first because overrideCursor() is null when no cursor is set.
            if (starting)
                busyWhileStarting.append(QApplication::overrideCursor() &&
                                         QApplication::overrideCursor()->shape() == Qt::WaitCursor);
        });
    db::TSession::defaultSession().openDatabase(u"DBDEMOS"_s);
    // The lambda refers to a local list, while the session and this object outlive the function,
    // so the connection must not stay.
    disconnect(connection);
    QCOMPARE(busyWhileStarting, QList<bool>{true});
    QVERIFY(!QApplication::overrideCursor());
}

void tst_Application::shouldLeaveTheReferenceEmptyForAFormThatCannotLoad()
{
    TUndescribedForm *form = nullptr;
    QVERIFY_THROWS_EXCEPTION(EReadError, Application->createForm(form));
    QVERIFY(!form);
    QVERIFY(!Application->mainForm());
    // topLevelWidgets() includes hidden windows, so a half-made form left behind by the failed
    // load would be found even if it was never shown.
    for (QWidget *window : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TForm *>(window));
}

int main(int argc, char *argv[])
{
    // Written out instead of QTEST_MAIN, which would make a plain QApplication rather than the
    // TApplication under test.
    TApplication application(argc, argv);
    tst_Application test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
