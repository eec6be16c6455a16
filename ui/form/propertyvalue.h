#pragma once

#include "componentregistry.h"
#include "readerror.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaProperty>
#include <QVariant>

namespace ui {

// Converts a form description's value into a value for property (of a component or of a
// gadget such as a font): numbers, texts, booleans, lists of texts, enumerations by key
// ("taCenter"), sets as lists of keys (["dgTitles", "dgIndicator"]), colours by name
// ("clOlive"), gadgets as objects, and the types the registry has readers for. References to
// components and event handlers are not values; the form reader resolves those. Throws
// EReadError with the reason when the value does not fit.
QVariant readPropertyValue(const QMetaProperty &property, const QJsonValue &value,
                           const ComponentRegistry &registry);

// A description's whole number that fits an int. Throws EReadError when the value is none.
int readWholeNumber(const QJsonValue &value);

// Sets a gadget's properties from a description's object. Throws EReadError when a key names
// no property or its value does not fit.
void readGadget(const QMetaObject &metaObject, void *gadget, const QJsonObject &object,
                const ComponentRegistry &registry);

// A reader for lists of gadgets, each given as an object.
template <typename Gadget> ComponentRegistry::ValueReader gadgetListReader()
{
    return [](const QJsonValue &value, const ComponentRegistry &registry) {
        if (!value.isArray())
            throw EReadError(QStringLiteral("Invalid property value"));
        QList<Gadget> list;
        for (const QJsonValue item : value.toArray()) {
            if (!item.isObject())
                throw EReadError(QStringLiteral("Invalid property value"));
            Gadget gadget;
            readGadget(Gadget::staticMetaObject, &gadget, item.toObject(), registry);
            list.append(gadget);
        }
        return QVariant::fromValue(list);
    };
}

} // namespace ui
