/*
 * Calls an event handler through its meta-method, and reports exceptions through sinks that can be
 * installed at run time. Without a sink the current exception is rethrown and logged, so the
 * report functions belong inside a catch block.
 */
#include "notifyevent.h"

#include "busyrun.h"

using namespace Qt::Literals::StringLiterals;

namespace ui {

TNotifyEvent::TNotifyEvent(QObject *receiver, const QMetaMethod &method)
    : m_receiver(receiver), m_method(method)
{
    // The handler is called with untyped pointers, so one with another signature would misread its
    // argument.
    Q_ASSERT(method.parameterCount() == 1 &&
             method.parameterMetaType(0) == QMetaType::fromType<QObject *>());
}

QString TNotifyEvent::methodName() const
{
    return isAssigned() ? QString::fromLatin1(m_method.name()) : QString();
}

void TNotifyEvent::operator()(QObject *sender) const
{
    if (!isAssigned())
        return;
    // Called through the receiver's own generated dispatcher, so that an error raised by the
    // handler unwinds through our code only, not through the toolkit's.
    QObject *argument = sender;
    // Entry 0 is for the return value, null because it is discarded; entry 1 is the address of the
    // argument, not the argument itself.
    void *arguments[] = {nullptr, &argument};
    const BusyRun run;
    m_receiver->qt_metacall(QMetaObject::InvokeMetaMethod, m_method.methodIndex(), arguments);
}

bool TNotifyEvent::operator==(const TNotifyEvent &other) const
{
    return m_receiver == other.m_receiver && m_method == other.m_method;
}

namespace {

ErrorSink errorSink = nullptr;
CloseRefusedSink closeRefusedSink = nullptr;

} // namespace

void setErrorSink(ErrorSink sink)
{
    errorSink = sink;
}

void reportCurrentException()
{
    if (errorSink) {
        errorSink();
        return;
    }
    try {
        // Rethrown only to learn its type; with no exception being handled, this would call
        // std::terminate.
        throw;
    } catch (const std::exception &error) {
        qWarning("%s", error.what());
    } catch (...) {
        qWarning("Unknown error in an event handler");
    }
}

void setCloseRefusedSink(CloseRefusedSink sink)
{
    closeRefusedSink = sink;
}

bool reportCloseRefused(QWidget *form)
{
    if (closeRefusedSink)
        return closeRefusedSink(form);
    reportCurrentException();
    return false;
}

} // namespace ui
