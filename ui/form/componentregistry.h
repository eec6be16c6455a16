#pragma once

#include <QHash>
#include <QJsonValue>
#include <QMetaType>
#include <QString>

#include <functional>

class QWidget;

namespace ui {

// The component classes a form description may name, and readers for property values of
// types the form reader does not know by itself (lists of gadgets such as a grid's columns).
//
// A class is created through its invokable constructor: a control's takes its parent widget,
// any other component's its owner (QObject *).
class ComponentRegistry
{
public:
    // Reads a description's value into a property value. Throws EReadError when it does not
    // fit.
    using ValueReader = std::function<QVariant(const QJsonValue &, const ComponentRegistry &)>;

    // The standard controls (TLabel, TButton, TDBText, TDBGrid) and data components (TTable,
    // TQuery, TStringField, TFloatField, TDataSource).
    static const ComponentRegistry &standard();

    // Registers a class under its class name (without namespace). A class registered again
    // replaces the earlier one.
    void registerClass(const QMetaObject &metaObject);
    template <typename T> void registerClass() { registerClass(T::staticMetaObject); }
    // The class of that name; nullptr when it is not registered.
    const QMetaObject *find(const QString &className) const;
    // Creates a component: a control on parent, any other component owned by owner. Throws
    // EClassNotFound when the class is not registered, EReadError when it is a control and
    // parent is null or it has no invokable constructor.
    QObject *create(const QString &className, QObject *owner, QWidget *parent) const;

    void registerValueReader(QMetaType type, const ValueReader &reader);
    // The reader for values of type; nullptr when none is registered.
    const ValueReader *valueReader(QMetaType type) const;

private:
    QHash<QString, const QMetaObject *> m_classes;
    QHash<int, ValueReader> m_valueReaders;
};

} // namespace ui
