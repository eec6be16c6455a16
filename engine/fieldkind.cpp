/*
 * Maps each kind of column value to the fixed, untranslated English name that messages show.
 */
#include "fieldkind.h"

using namespace Qt::Literals::StringLiterals;

namespace engine {

QString fieldKindName(FieldKind kind)
{
    // There is no default case, so that a compiler can warn when a new kind is added without a
    // name.
    switch (kind) {
    case FieldKind::Unknown:
        return u"Unknown"_s;
    case FieldKind::String:
        return u"String"_s;
    case FieldKind::FixedChar:
        return u"FixedChar"_s;
    case FieldKind::SmallInt:
        return u"SmallInt"_s;
    case FieldKind::Integer:
        return u"Integer"_s;
    case FieldKind::LargeInt:
        return u"LargeInt"_s;
    case FieldKind::Boolean:
        return u"Boolean"_s;
    case FieldKind::Float:
        return u"Float"_s;
    case FieldKind::Currency:
        return u"Currency"_s;
    case FieldKind::BCD:
        return u"BCD"_s;
    case FieldKind::Date:
        return u"Date"_s;
    case FieldKind::Time:
        return u"Time"_s;
    case FieldKind::DateTime:
        return u"DateTime"_s;
    case FieldKind::Blob:
        return u"Blob"_s;
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return u"Unknown"_s;
}

} // namespace engine
