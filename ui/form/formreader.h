#pragma once

#include "componentregistry.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaProperty>

class QWidget;

namespace ui {

// Reads a form description (JSON) into a root object, usually a form:
//
//     {"name": "Form1", "class": "TForm1", "properties": {...},
//      "components": [{"name": ..., "class": ..., "properties": {...}, "components": [...]}]}
//
// Components are created in description order, controls on the control parent, the others
// owned by the root. Properties are set by name; a reference to another component
// (DataSource, DataSet) is resolved by name once the whole description has been read; an event
// (OnClick) names a method of the root that takes the sender. A component nested in another is
// handed to it: a field joins the dataset it is nested in. A property of the root with a
// component's name is set to that component.
//
// Every component that has an invokable beginLoading() is told so when it is created; telling
// them that loading is complete is left to the caller, in the order read() returns.
class FormReader
{
public:
    FormReader(QObject *root, QWidget *controlParent,
               const ComponentRegistry &registry = ComponentRegistry::standard());

    // Reads description into the root. Returns the components created, each after the ones
    // nested in it and otherwise in description order. Throws EReadError (EClassNotFound for
    // an unknown class) naming the component and property at fault; the components created so
    // far stay with the root and control parent.
    QList<QObject *> read(const QByteArray &description);

private:
    struct Reference
    {
        QObject *component;
        QMetaProperty property;
        QString target;
    };

    QObject *readComponent(const QJsonObject &node, QObject *container);
    void readProperties(QObject *component, const QJsonValue &properties);
    void readProperty(QObject *component, const QString &name, const QJsonValue &value);
    void readNested(QObject *container, const QJsonValue &components);
    void nest(QObject *container, QObject *component);
    void bindToRoot(QObject *component);
    void resolveReferences();

    QObject *m_root;
    QWidget *m_controlParent;
    const ComponentRegistry &m_registry;
    QHash<QString, QObject *> m_byName;
    QList<Reference> m_references;
    QList<QObject *> m_loadOrder;
};

// Calls beginLoading() on object when it has such an invokable method.
void notifyBeginLoading(QObject *object);
// Calls loaded() on object when it has such an invokable method; errors it raises pass on.
void notifyLoaded(QObject *object);

} // namespace ui
