#include "callaside.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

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
    if (!way.wanted || !way.wait || !way.wanted()) {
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
    ++running;
    try {
        way.wait(hasEnded, stop);
    } catch (...) {
        helper.join();
        --running;
        throw;
    }
    helper.join();
    --running;
    if (thrown)
        std::rethrow_exception(thrown);
}

void CallAside::wait(const Ended &ended, const Stop &stop)
{
    const Waiting &way = waiting();
    if (!way.wanted || !way.wait || !way.wanted()) {
        while (!ended(std::chrono::hours(1))) {
        }
        return;
    }
    ++running;
    try {
        way.wait(ended, stop);
    } catch (...) {
        --running;
        throw;
    }
    --running;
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
            if (isRunning())
                postWhenFree(context, std::move(call));
            else
                call();
        },
        Qt::QueuedConnection);
}

} // namespace engine
