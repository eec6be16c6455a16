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
};

// The name of a kind as messages show it ("String", "Float", ...).
QString fieldKindName(FieldKind kind);

} // namespace engine
