#pragma once

#include "engine/engineerror.h"

#include <QString>

#include <exception>

class QObject;

namespace db {

// An error raised by a component: a message, the name of its class as reports show it, and
// the code address that raised it.
class Exception : public std::exception
{
public:
    explicit Exception(QString message);

    QString message() const { return m_message; }
    virtual QString className() const;
    // The address of the code that constructed the error.
    const void *address() const { return m_address; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
    const void *m_address;
};

// The silent error: it ends what is being done and is reported to nobody.
class EAbort : public Exception
{
public:
    EAbort();
    QString className() const override;
};

// A text that is not a value of the kind wanted.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
    QString className() const override;
};

// An error of the data layer.
class EDatabaseError : public Exception
{
public:
    using Exception::Exception;
    QString className() const override;

    // An error that concerns a component: its message is prefixed with the component's name
    // and ": " (no prefix when the component has no name).
    static EDatabaseError forComponent(const QObject *component, const QString &message);
};

// An error reported by the database engine; its message is the engine's composed text.
class EDBEngineError : public EDatabaseError
{
public:
    explicit EDBEngineError(const engine::EngineError &error);
    QString className() const override;
    quint16 errorCode() const { return m_error.code(); }

private:
    engine::EngineError m_error;
};

// Runs an engine call and raises what the engine reports as an EDBEngineError; a statement
// stopped as the user asked (Esc during a run) ends what is being done silently, as EAbort.
template <typename Call> auto engineCall(Call &&call)
{
    try {
        return call();
    } catch (const engine::EngineError &error) {
        if (error.code() == engine::StatementStopped)
            throw EAbort();
        throw EDBEngineError(error);
    }
}

} // namespace db
