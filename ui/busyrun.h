#pragma once

#include "engine/callaside.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QEvent;

namespace ui {

// The time an event handler of the program runs, which may be long (Calculate on a large
// table): the handler has the program to itself, yet its windows keep answering the desktop.
//
// A run lasts as long as the outermost handler; a handler called inside it is part of it. Long
// work calls step() at each of its steps. After the run's first moment, in which every step is
// painted as it comes, at most once per frame of the screen step() paints what waits for the
// next frame (see paintAtNextFrame()) and lets the window system in: the
// desktop's ping is answered, uncovered windows repaint. The user's keys, clicks and the rest of
// the input wait, and reach their controls in order once the run has ended; except Esc, which
// asks the run to stop, and a request to close a window, which asks it to stop and ends the
// program afterwards as TApplication::terminate() does. A long call into the database that
// gives no steps (a count, an aggregate, a wait for another program's lock: see
// engine::CallAside) runs aside while the window
// system's events are handled the same way, and every other event waits with the input; Esc or
// a close request then stops its statement in the database (the driver's CallAside::Stop), so
// that the run stops at once rather than when the statement is answered. Once the
// run has lasted a moment, the busy cursor shows until it ends. Nothing of this happens outside a
// run, nor while the program's windows are hidden.
class BusyRun
{
public:
    BusyRun();
    BusyRun(const BusyRun &) = delete;
    BusyRun &operator=(const BusyRun &) = delete;
    // Ends the run: what waits for a frame is marked for painting, the waiting input is given
    // back to the event loop, and a close asked for during the run ends the program.
    ~BusyRun();

    // True while a handler runs.
    static bool isRunning();
    // Once a frame has passed since the last time: paints what waits for the frame, then
    // handles the window system's events, holding the user's input back. Returns true when the
    // user asked the run to stop since it began; nothing happens outside a run (false).
    static bool step();
    // Has paint called at the next frame of the run, or update called when the run ends first;
    // a widget waits for one frame at a time (a second call replaces the first). Outside a run,
    // and in a run's first moment (a short run is shown step by step), paint is called at once.
    static void paintAtNextFrame(QObject *widget, std::function<void()> paint,
                                 std::function<void()> update);

private:
    class InputHold;
    struct Waiting
    {
        QPointer<QObject> widget;
        std::function<void()> paint;
        std::function<void()> update;
    };

    void paintWaiting();
    void showBusyCursorWhenDue();
    void processEventsHoldingInput(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
    // CallAside's way of waiting: inside a run, while a window is shown, outside a call aside.
    static bool wantsAside();
    static void waitAside(const engine::CallAside::Ended &ended,
                          const engine::CallAside::Stop &stop);

    static BusyRun *s_current;
    bool m_outer = false;
    QElapsedTimer m_started;
    QElapsedTimer m_frame;
    qint64 m_frameNs = 0;
    unsigned m_steps = 0;
    bool m_cursorShown = false;
    bool m_holding = false;
    std::unique_ptr<InputHold> m_input;
    std::vector<Waiting> m_waiting;
};

} // namespace ui
