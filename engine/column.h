#pragma once

#include "fieldkind.h"

#include <QString>

namespace engine {

// One column of a table or of a query's result.
struct Column
{
    QString name;
    FieldKind kind = FieldKind::Unknown;
    int size = 0; // characters of a string column; 0 when not limited or not a string
};

} // namespace engine
