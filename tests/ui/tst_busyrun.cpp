// What a long run of a handler lets through while it works: the window system's events, but of
// the user's input only Esc and a close request; the rest waits for the run's end.

#include "ui/busyrun.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

using namespace Qt::Literals::StringLiterals;

class tst_BusyRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldHoldInputBackUntilTheRunEnds_data();
    void shouldHoldInputBackUntilTheRunEnds();
    void shouldStopWhatAWaitAsideWaitsForOnEsc_data();
    void shouldStopWhatAWaitAsideWaitsForOnEsc();
};

namespace {

// A shown window with a line edit that has the keyboard focus, and the keys pressed that reach
// the line edit.
struct TypingWindow : QObject
{
    QWidget window;
    QLineEdit *edit = new QLineEdit(&window);
    QStringList reached;
    TypingWindow()
    {
        (new QVBoxLayout(&window))->addWidget(edit);
        edit->installEventFilter(this);
        window.show();
        window.activateWindow();
        edit->setFocus();
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            reached.append(QKeySequence(static_cast<QKeyEvent *>(event)->key()).toString());
        return false;
    }
    // Posts the event to the window, as the window system hands the user's input over.
    void post(QEvent *event) const { QCoreApplication::postEvent(window.windowHandle(), event); }
};

QKeyEvent *key(QEvent::Type type, Qt::Key code, const QString &text = {})
{
    return new QKeyEvent(type, code, Qt::NoModifier, text);
}

} // namespace

void tst_BusyRun::shouldHoldInputBackUntilTheRunEnds_data()
{
    QTest::addColumn<Qt::Key>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("stops");
    QTest::addColumn<QStringList>("reachedAfterwards");
    QTest::newRow("a letter waits, then is typed")
        << Qt::Key_A << u"a"_s << false << QStringList{u"A"_s};
    QTest::newRow("Esc asks to stop, and is not handed on")
        << Qt::Key_Escape << QString() << true << QStringList();
}

void tst_BusyRun::shouldHoldInputBackUntilTheRunEnds()
{
    QFETCH(Qt::Key, code);
    QFETCH(QString, text);
    QFETCH(bool, stops);
    QFETCH(QStringList, reachedAfterwards);
    // Given a window with a focused line edit
    TypingWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));

    {
        // When the user presses a key while a run lets the window system in
        const ui::BusyRun run;
        w.post(key(QEvent::KeyPress, code, text));
        w.post(key(QEvent::KeyRelease, code, text));
        // Then the key reaches no control during the run, and Esc asks the run to stop
        QCOMPARE(ui::BusyRun::step(), stops);
        QCOMPARE(w.reached, QStringList());
    }
    // and once the run has ended, what waited reaches its control
    QCoreApplication::processEvents();
    QCOMPARE(w.reached, reachedAfterwards);
    QCOMPARE(w.edit->text(), text);
}

void tst_BusyRun::shouldStopWhatAWaitAsideWaitsForOnEsc_data()
{
    QTest::addColumn<Qt::Key>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stops");
    QTest::newRow("Esc stops it") << Qt::Key_Escape << QString() << 1;
    QTest::newRow("a letter does not") << Qt::Key_A << u"a"_s << 0;
}

void tst_BusyRun::shouldStopWhatAWaitAsideWaitsForOnEsc()
{
    QFETCH(Qt::Key, code);
    QFETCH(QString, text);
    QFETCH(int, stops);
    // Given a shown window, and a run that waits aside for something another party does,
    // which the party can be asked to stop
    TypingWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    const ui::BusyRun run;
    int stopped = 0;
    bool handled = false;

    // When the user presses a key while the run waits (the queued call after it tells that the
    // window system's events up to it have been handled)
    w.post(key(QEvent::KeyPress, code, text));
    w.post(key(QEvent::KeyRelease, code, text));
    QMetaObject::invokeMethod(
        &w, [&] { handled = true; }, Qt::QueuedConnection);
    engine::CallAside::wait([&](std::chrono::nanoseconds) { return stopped > 0 || handled; },
                            [&] { ++stopped; });

    // Then Esc has the party asked to stop, once, while the wait went on; another key not
    QCOMPARE(stopped, stops);
    QCOMPARE(ui::BusyRun::step(), stops > 0);
}

QTEST_MAIN(tst_BusyRun)
#include "tst_busyrun.moc"
