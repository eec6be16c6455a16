#pragma once

#include <QMetaMethod>
#include <QMetaType>
#include <QPointer>

class QWidget;

namespace ui {

// An event of a control bound to a handler: a method of the receiver (usually the form) that
// takes the control that raised the event, "Handler(QObject *Sender)".
class TNotifyEvent
{
public:
    TNotifyEvent() = default;
    // Binds the event to method of receiver; the method must take one QObject *.
    TNotifyEvent(QObject *receiver, const QMetaMethod &method);

    // True when a handler is bound and its receiver still exists.
    bool isAssigned() const { return m_receiver && m_method.isValid(); }
    // The handler's method name; empty when unbound.
    QString methodName() const;
    // Calls the handler with sender, for the time of a BusyRun. Nothing happens when unbound.
    // An error raised by the handler passes on to the caller.
    void operator()(QObject *sender) const;

    bool operator==(const TNotifyEvent &other) const;

private:
    QPointer<QObject> m_receiver;
    QMetaMethod m_method;
};

// Runs an event handler of a control, reporting an error it raises to the error sink instead of
// letting it reach the event loop. Use around every call into handler code.
template <typename Handler> void runReportingErrors(Handler &&handler);

// What reports an error that a handler raised; called inside a catch block, it rethrows to
// see the error. The application object sets its standard error box here.
using ErrorSink = void (*)();
// Sets the error sink; nullptr goes back to a warning on the console.
void setErrorSink(ErrorSink sink);

// Reports the exception being handled (call inside a catch block): to the error sink when one
// is set, as a warning otherwise.
void reportCurrentException();

// What is asked when a form cannot close because a change pending in it cannot be written;
// called inside the catch block of that error. It returns true when the form may close without
// the change, which it has dropped, and false when the form stays open. The application object
// sets its box here.
using CloseRefusedSink = bool (*)(QWidget *form);
// Sets the sink; nullptr goes back to reporting the error and keeping the form open.
void setCloseRefusedSink(CloseRefusedSink sink);

// Reports that form cannot close for the exception being handled (call inside a catch block):
// returns the sink's answer when one is set; otherwise reports the error as
// reportCurrentException() does and returns false.
bool reportCloseRefused(QWidget *form);

template <typename Handler> void runReportingErrors(Handler &&handler)
{
    try {
        handler();
    } catch (...) {
        reportCurrentException();
    }
}

} // namespace ui

Q_DECLARE_METATYPE(ui::TNotifyEvent)
