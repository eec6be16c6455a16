#pragma once

#include <chrono>
#include <functional>

class QObject;

namespace engine {

// A call into a database that may run long without a moment for anything else (a count or an
// aggregate over a large table, which SQLite works out in one step, or a wait for another
// program's lock) made on a thread of its own,
// while the thread that made it waits as the program wants: a program with windows keeps them
// answering the desktop meanwhile.
//
// The call must use only what nothing else uses until it has ended: while it runs, the waiting
// thread must do nothing that reaches the same connection or what the call uses (see
// setWaiting()). Thread start and join order what each side sees of the other's work.
class CallAside
{
public:
    // Returns true once the call has ended, waiting for it at most that long.
    using Ended = std::function<bool(std::chrono::nanoseconds)>;
    // The driver's way of stopping what a call or a wait waits for (a statement on the
    // server, one that SQLite works on): called on the waiting thread, while the call has not
    // ended, it asks the database to end the statement with an error as soon as it can; the
    // call still ends as it does, with that error. It may be called more than once.
    using Stop = std::function<void()>;
    // Waits until ended() has returned true; calls stop (when there is one) once the user has
    // asked the program to stop what it does.
    using Wait = std::function<void(const Ended &ended, const Stop &stop)>;

    // The program's way of waiting, and when it wants to: while wanted() returns false a call
    // runs on the calling thread, as with no way given. stopAsked() tells whether the user
    // asked the program to stop what it does now (see stopAsked()). Set once, by the program's
    // shell.
    static void setWaiting(std::function<bool()> wanted, Wait wait,
                           std::function<bool()> stopAsked = {});

    // Makes the call, aside when the program wants it, and returns once it has ended; stop is
    // the way to end it early, when the user asks. What the call throws is thrown here.
    static void run(const std::function<void()> &call, const Stop &stop = {});

    // Waits, as the program wants when it wants to, for what another party does: ended
    // (called on this thread) finds out whether it has been done, waiting at most so long;
    // stop asks the other party to end it early, when the user asks. The program's events are
    // then held as while a call runs aside.
    static void wait(const Ended &ended, const Stop &stop = {});

    // True when the user asked the program to stop what it does now: a statement that failed
    // as stopped (a driver's Stop) failed because the user asked for it, not of itself.
    static bool stopAsked();

    // True while a call runs aside, or wait() waits, and the calling thread waits for it.
    static bool isRunning();
    // Queues call to the context's thread (a queued call that the waiting may let through);
    // when it comes while a call runs aside it is queued again, so that it runs once that call
    // into the database has returned. Nothing runs once context is gone.
    static void postWhenFree(QObject *context, std::function<void()> call);
};

} // namespace engine
