/*
 * Runs a blocking call on a helper thread while the calling thread waits in a function the program
 * has installed, or makes the call in place when none is installed or wanted. run() and wait()
 * raise one counter while they wait, and postWhenFree() holds queued work back until it is zero
 * again. That counter has no lock, so these functions belong on one thread.
 */
#include "callaside.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QScopeGuard>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace engine {

namespace {

struct Waiting
{
    std::function<bool()> wanted;
    CallAside::Wait wait;
    std::function<bool()> stopAsked;
};

Waiting &waiting()
{
    static Waiting way;
    return way;
}

// Calls aside under way: the waiting thread may make another from inside its waiting.
int running = 0;

// True when a call is to be waited for the program's way, now.
bool waitsAside(const Waiting &way)
{
    return way.wanted && way.wait && way.wanted();
}

} // namespace

void CallAside::setWaiting(std::function<bool()> wanted, Wait wait, std::function<bool()> stopAsked)
{
    waiting() = {std::move(wanted), std::move(wait), std::move(stopAsked)};
}

bool CallAside::stopAsked()
{
    const Waiting &way = waiting();
    return way.stopAsked && way.stopAsked();
}

void CallAside::run(const std::function<void()> &call, const Stop &stop)
{
    const Waiting &way = waiting();
    if (!waitsAside(way)) {
        call();
        return;
    }
    std::mutex mutex;
    std::condition_variable endedSignal;
    bool ended = false;
    std::exception_ptr thrown;
    std::thread helper([&] {
        try {
            call();
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept here
            // and thrown again on the calling thread after the join.
            thrown = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        ended = true;
        endedSignal.notify_all();
    });
    const Ended hasEnded = [&](std::chrono::nanoseconds timeout) {
        std::unique_lock lock(mutex);
        return endedSignal.wait_for(lock, timeout, [&] { return ended; });
    };
    {
        ++running;
        // Joins even when the waiting throws: the helper uses this function's locals by reference,
        // and destroying a thread not yet joined ends the program. The counter falls only after
        // the join, so isRunning() stays true until the call has ended.
        const auto joined = qScopeGuard([&] {
            helper.join();
            --running;
        });
        way.wait(hasEnded, stop);
    }
    if (thrown)
        std::rethrow_exception(thrown);
}

void CallAside::wait(const Ended &ended, const Stop &stop)
{
    const Waiting &way = waiting();
    if (!waitsAside(way)) {
        // A timeout only starts another hour's wait.
        while (!ended(std::chrono::hours(1))) {
        }
        return;
    }
    ++running;
    const auto done = qScopeGuard([] { --running; });
    way.wait(ended, stop);
}

bool CallAside::isRunning()
{
    return running > 0;
}

void CallAside::postWhenFree(QObject *context, std::function<void()> call)
{
    QMetaObject::invokeMethod(
        context,
        [context = QPointer<QObject>(context), call = std::move(call)]() mutable {
            if (!context)
                return;
            // Queued anew, the call goes behind the events already waiting, and is tested again
            // when its turn comes.
            if (isRunning())
                postWhenFree(context, std::move(call));
            else
                call();
        },
        Qt::QueuedConnection);
}

} // namespace engine
