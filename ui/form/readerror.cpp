/*
 * Gives each reading error its own class name, looked up through the virtual className().
 */
#include "readerror.h"

using namespace Qt::Literals::StringLiterals;

namespace ui {

QString EReadError::className() const
{
    return u"EReadError"_s;
}

QString EClassNotFound::className() const
{
    return u"EClassNotFound"_s;
}

} // namespace ui
