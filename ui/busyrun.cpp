#include "busyrun.h"

#include "application.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

namespace ui {

namespace {

// How long a run goes before the busy cursor shows: a click that answers at once shows none.
constexpr qint64 BusyCursorDelayMs = 300;
// How long a run paints every step at once before it paints once a frame: a short run (a walk
// over a table of a few hundred rows) looks step by step as it always did, and a long one
// costs its first moment only.
constexpr qint64 EveryStepMs = 150;
constexpr unsigned StepsPerClockReading = 16;
// How often a stop asked for is asked of the database again while what it stops goes on: a
// server's cancel that came before the statement itself finds nothing to cancel.
constexpr qint64 StopAgainMs = 1000;

// The time of one frame of the screen that the active window is on.
qint64 frameNanoseconds()
{
    const QWidget *window = QApplication::activeWindow();
    const QScreen *screen = window ? window->screen() : QGuiApplication::primaryScreen();
    const qreal rate = screen ? screen->refreshRate() : 0;
    return qint64(1e9 / (rate >= 1 ? rate : 60));
}

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::NativeGesture:
        return true;
    default:
        return false;
    }
}

bool anyWindowShown()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [](const QWindow *window) { return window->isVisible(); });
}

} // namespace

// Holds the user's input back while the window system's events are handled in a run. The input
// reaches the program's windows first, where it is taken; given back, it takes the same road.
class BusyRun::InputHold : public QObject
{
public:
    bool stopAsked = false;
    bool closeAsked = false;

    // True while a call runs aside (see BusyRun::waitAside()).
    bool aside = false;

    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (take(receiver, event))
            return true;
        // While a call runs aside, the window system's work goes on (the ping is answered
        // before any event is made of it; uncovered windows repaint what they hold, as a
        // screen reader reads it), but nothing else of the program runs before the call into
        // the database has returned: every other event waits, as the input does. The
        // program's own queued calls that reach the database wait by themselves
        // (engine::CallAside::postWhenFree()); Qt's own go on.
        if (!aside || isWindowSystemWork(event->type()))
            return false;
        m_held.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
        return true;
    }

    // Gives the input held back to the event loop, in the order it came.
    void release()
    {
        for (auto &[receiver, event] : m_held) {
            if (receiver)
                QCoreApplication::postEvent(receiver, event.release());
        }
        m_held.clear();
    }

private:
    static bool isWindowSystemWork(QEvent::Type type)
    {
        // What Qt's layout does to the controls comes as events of their own, which wait.
        return type == QEvent::Expose || type == QEvent::Paint || type == QEvent::UpdateRequest ||
               type == QEvent::UpdateLater || type == QEvent::LayoutRequest ||
               type == QEvent::MetaCall;
    }

    // Takes the user's input, Esc and a close request; true when the event goes no further.
    bool take(QObject *receiver, QEvent *event)
    {
        // What the program sends its own controls is not the user's input; a box that an error
        // brought up meanwhile is answered as ever.
        if ((!receiver->isWindowType() && !event->spontaneous()) ||
            QApplication::activeModalWidget())
            return false;
        const QEvent::Type type = event->type();
        if (type == QEvent::Close && receiver->isWindowType()) {
            stopAsked = closeAsked = true;
            event->ignore();
            return true;
        }
        // Taken as overridden, no shortcut acts now; the key itself follows and waits.
        if (type == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
            static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
            stopAsked = stopAsked || type == QEvent::KeyPress;
            return true;
        }
        if (!isUserInput(type))
            return false;
        m_held.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
        return true;
    }

    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> m_held;
};

BusyRun *BusyRun::s_current = nullptr;

BusyRun::BusyRun()
{
    if (s_current)
        return;
    m_outer = true;
    s_current = this;
    static const bool waitingSet = [] {
        engine::CallAside::setWaiting(&BusyRun::wantsAside, &BusyRun::waitAside,
                                      [] { return s_current && s_current->m_input->stopAsked; });
        return true;
    }();
    Q_UNUSED(waitingSet);
    m_started.start();
    m_frameNs = frameNanoseconds();
    m_input = std::make_unique<InputHold>();
}

BusyRun::~BusyRun()
{
    if (!m_outer)
        return;
    s_current = nullptr;
    for (const Waiting &waiting : m_waiting) {
        if (waiting.widget)
            waiting.update();
    }
    m_input->release();
    if (m_cursorShown)
        QGuiApplication::restoreOverrideCursor();
    if (m_input->closeAsked) {
        QMetaObject::invokeMethod(
            qApp,
            [] {
                if (Application)
                    Application->terminate();
            },
            Qt::QueuedConnection);
    }
}

bool BusyRun::isRunning()
{
    return s_current;
}

bool BusyRun::step()
{
    BusyRun *run = s_current;
    if (!run)
        return false;
    // Steps come by the million a second: the clock is read at every few of them only, which
    // still notices a frame's end within a few microseconds.
    if (run->m_frame.isValid() && (++run->m_steps % StepsPerClockReading != 0 ||
                                   run->m_frame.nsecsElapsed() < run->m_frameNs))
        return run->m_input->stopAsked;
    run->m_frame.start();
    run->paintWaiting();
    if (!anyWindowShown())
        return run->m_input->stopAsked;
    run->showBusyCursorWhenDue();
    run->processEventsHoldingInput();
    return run->m_input->stopAsked;
}

bool BusyRun::wantsAside()
{
    const BusyRun *run = s_current;
    return run && !run->m_input->aside && QThread::currentThread() == qApp->thread() &&
           anyWindowShown();
}

void BusyRun::waitAside(const engine::CallAside::Ended &ended, const engine::CallAside::Stop &stop)
{
    BusyRun *run = s_current;
    const auto frame = std::chrono::nanoseconds(run->m_frameNs);
    if (ended(frame))
        return;
    run->m_input->aside = true;
    QElapsedTimer sinceStop;
    do {
        run->showBusyCursorWhenDue();
        // A timer's work is the program's: it comes once the call has returned.
        run->processEventsHoldingInput(QEventLoop::X11ExcludeTimers);
        // Esc or a close request stops what the call waits for (a statement that waits on the
        // server is cancelled there): the call then ends with that error, which stops the run
        // as a stop at a step does.
        if (stop && run->m_input->stopAsked &&
            (!sinceStop.isValid() || sinceStop.elapsed() >= StopAgainMs)) {
            sinceStop.start();
            stop();
        }
    } while (!ended(frame));
    run->m_input->aside = false;
}

void BusyRun::processEventsHoldingInput(QEventLoop::ProcessEventsFlags flags)
{
    // A call aside made by an event handled here handles events in turn, under the same hold.
    if (m_holding) {
        QCoreApplication::processEvents(flags);
        return;
    }
    m_holding = true;
    qApp->installEventFilter(m_input.get());
    QCoreApplication::processEvents(flags);
    qApp->removeEventFilter(m_input.get());
    m_holding = false;
}

void BusyRun::showBusyCursorWhenDue()
{
    if (!m_cursorShown && m_started.elapsed() >= BusyCursorDelayMs) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_cursorShown = true;
    }
}

void BusyRun::paintAtNextFrame(QObject *widget, std::function<void()> paint,
                               std::function<void()> update)
{
    BusyRun *run = s_current;
    if (!run || (run->m_waiting.empty() && run->m_started.elapsed() < EveryStepMs)) {
        paint();
        return;
    }
    for (Waiting &waiting : run->m_waiting) {
        if (waiting.widget == widget) {
            waiting.paint = std::move(paint);
            waiting.update = std::move(update);
            return;
        }
    }
    run->m_waiting.push_back({widget, std::move(paint), std::move(update)});
}

void BusyRun::paintWaiting()
{
    std::vector<Waiting> waiting = std::exchange(m_waiting, {});
    for (const Waiting &each : waiting) {
        if (each.widget)
            each.paint();
    }
}

} // namespace ui
