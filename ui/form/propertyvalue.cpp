/*
 * Converts JSON values into variants of a property's declared type, refusing a mismatch instead of
 * coercing it. readPropertyValue() chooses the conversion: a registered reader first, then
 * enumerations, built-in types and gadgets. readGadget() calls it back for each member, so gadgets
 * may nest. Refusals are thrown as EReadError without naming the component, which the caller has
 * to add.
 */
#include "propertyvalue.h"

#include "ui/color.h"

#include <QColor>
#include <QMetaEnum>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace ui {

namespace {

[[noreturn]] void raiseInvalid()
{
    throw EReadError(u"Invalid property value"_s);
}

// JSON numbers arrive as doubles: 12.0 passes, 12.5 has a fraction and fails, and 3000000000 fails
// because it exceeds the int range.
bool isInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::floor(number) == number && number >= std::numeric_limits<int>::min() &&
           number <= std::numeric_limits<int>::max();
}

int enumKeyValue(const QMetaEnum &enumerator, const QJsonValue &key)
{
    bool ok = false;
    // A key that is not a string leaves ok false, so the placeholder 0 is never returned as a
    // value.
    const int number =
        key.isString() ? enumerator.keyToValue(key.toString().toLatin1().constData(), &ok) : 0;
    if (!ok)
        raiseInvalid();
    return number;
}

QVariant readEnum(const QMetaProperty &property, const QJsonValue &value)
{
    const QMetaEnum enumerator = property.enumerator();
    if (!enumerator.isValid())
        raiseInvalid();
    // Keys of a set are combined with OR from 0, so an empty list is valid and gives the empty
    // set.
    int number = 0;
    if (enumerator.isFlag()) {
        if (!value.isArray())
            raiseInvalid();
        for (const QJsonValue key : value.toArray())
            number |= enumKeyValue(enumerator, key);
    } else {
        number = enumKeyValue(enumerator, value);
    }
    // Enumerations and their sets are stored as an int.
    return QVariant(property.metaType(), &number);
}

QVariant readStringList(const QJsonValue &value)
{
    if (!value.isArray())
        raiseInvalid();
    QStringList list;
    for (const QJsonValue item : value.toArray()) {
        if (!item.isString())
            raiseInvalid();
        list.append(item.toString());
    }
    return list;
}

} // namespace

int readWholeNumber(const QJsonValue &value)
{
    if (!isInteger(value))
        raiseInvalid();
    return value.toInt();
}

QVariant readPropertyValue(const QMetaProperty &property, const QJsonValue &value,
                           const ComponentRegistry &registry)
{
    const QMetaType type = property.metaType();
    // Asked first, so a registered reader replaces the handling below, even for a built-in type.
    if (const ComponentRegistry::ValueReader *reader = registry.valueReader(type))
        return (*reader)(value, registry);
    if (property.isEnumType())
        return readEnum(property, value);
    switch (type.id()) {
    case QMetaType::Bool:
        if (value.isBool())
            return value.toBool();
        break;
    case QMetaType::Int:
        if (isInteger(value))
            return value.toInt();
        break;
    case QMetaType::Double:
        if (value.isDouble())
            return value.toDouble();
        break;
    case QMetaType::QString:
        if (value.isString())
            return value.toString();
        break;
    case QMetaType::QStringList:
        return readStringList(value);
    case QMetaType::QColor:
        if (const std::optional<QColor> color = colorFromName(value.toString()))
            return *color;
        break;
    default:
        if (type.flags().testFlag(QMetaType::IsGadget) && value.isObject()) {
            // Starts from a default-constructed gadget, so members the object leaves out keep
            // their defaults.
            QVariant gadget(type);
            readGadget(*type.metaObject(), gadget.data(), value.toObject(), registry);
            return gadget;
        }
        break;
    }
    // Every case that breaks out of the switch, its value not fitting the type, ends here.
    raiseInvalid();
}

// Stops at the first key that fails; members set before it stay written in the gadget.
void readGadget(const QMetaObject &metaObject, void *gadget, const QJsonObject &object,
                const ComponentRegistry &registry)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const int index = metaObject.indexOfProperty(it.key().toLatin1().constData());
        if (index < 0)
            throw EReadError(u"Property %1 does not exist"_s.arg(it.key()));
        const QMetaProperty property = metaObject.property(index);
        if (!property.writeOnGadget(gadget, readPropertyValue(property, it.value(), registry)))
            raiseInvalid();
    }
}

} // namespace ui
