#pragma once

#include <QString>

namespace engine {

// The kind of a column's values, as the data layer compares them when it binds its fields.
enum class FieldKind {
    Unknown,
    String,
    FixedChar,
    SmallInt,
    Integer,
    LargeInt,
    Boolean,
    Float,
    Currency,
    BCD,
    Date,
    Time,
    DateTime,
    Blob,
    Memo,
};

// The name of a kind as messages show it ("String", "Float", ...).
QString fieldKindName(FieldKind kind);

// One column of a table or of a query's result.
struct Column
{
    QString name;
    FieldKind kind = FieldKind::Unknown;
    int size = 0; // characters of a string column; 0 when not limited or not a string
};

} // namespace engine
