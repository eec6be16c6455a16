#pragma once

#include "db/exception.h"

namespace ui {

// An error in a form description: malformed text, a property that does not exist or cannot
// take its value, a component, reference or handler that cannot be found.
class EReadError : public db::Exception
{
public:
    using Exception::Exception;
    QString className() const override;
};

// A form description names a component class that is not registered.
class EClassNotFound : public EReadError
{
public:
    using EReadError::EReadError;
    QString className() const override;
};

} // namespace ui
