/*
 * Builds the data layer's errors: the base constructor stores the message, its UTF-8 form for
 * what() and the raising address, and className() gives the name reports show.
 */
#include "exception.h"

#include <QObject>
#include <QtGlobal>

using namespace Qt::Literals::StringLiterals;

namespace db {

// Kept out of line, since inlining would make the return address that of a caller further out.
// m_what converts m_message, as message has already been moved from.
__attribute__((noinline)) Exception::Exception(QString message)
    : m_message(std::move(message)), m_what(m_message.toUtf8()),
      m_address(__builtin_extract_return_addr(__builtin_return_address(0)))
{
}

QString Exception::className() const
{
    return u"Exception"_s;
}

EAbort::EAbort() : Exception(u"Operation aborted"_s) {}

QString EAbort::className() const
{
    return u"EAbort"_s;
}

QString EConvertError::className() const
{
    return u"EConvertError"_s;
}

QString EDatabaseError::className() const
{
    return u"EDatabaseError"_s;
}

EDatabaseError EDatabaseError::forComponent(const QObject *component, const QString &message)
{
    const QString name = component ? component->objectName() : QString();
    return EDatabaseError(name.isEmpty() ? message : name + u": "_s + message);
}

EDBEngineError::EDBEngineError(const engine::EngineError &error)
    : EDatabaseError(error.message()), m_error(error)
{
}

QString EDBEngineError::className() const
{
    return u"EDBEngineError"_s;
}

} // namespace db
