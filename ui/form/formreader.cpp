/*
 * Turns a JSON description into live objects through Qt's meta-object system, looking up
 * properties, references and handlers by name at run time. read() prepares the root, then
 * readNested() and readComponent() call each other down the tree, depth first. On the way they
 * fill three shared containers: components by name, references still to be resolved, and the
 * finished components in load order. resolveReferences() has to run last, when the name table is
 * complete. Only the reference list is emptied afterwards, so a second read() on the same reader
 * would still see the first one's names.
 */
#include "formreader.h"

#include "controlproperties.h"
#include "propertyvalue.h"
#include "readerror.h"

#include "ui/notifyevent.h"

#include "db/dataset.h"
#include "db/field.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace ui {

namespace {

// A missing key, a value that is not a string and an empty string are all refused alike, so
// callers can use the result unchecked.
QString stringOf(const QJsonObject &node, const QString &key)
{
    const QJsonValue value = node.value(key);
    if (!value.isString() || value.toString().isEmpty())
        throw EReadError(u"Invalid form description: a component without %1"_s.arg(key));
    return value.toString();
}

// A class's name as descriptions write it, without namespace.
QString classNameOf(const QMetaObject *metaObject)
{
    const QString name = QString::fromLatin1(metaObject->className());
    // For "ui::TForm" the last colon is at 3, so the text from 4 on, "TForm", is returned; without
    // a colon lastIndexOf() gives -1 and the whole name is kept.
    return name.mid(name.lastIndexOf(u':') + 1);
}

bool isComponentReference(QMetaType type)
{
    return type.flags().testFlag(QMetaType::PointerToQObject);
}

// The notifications go through the components' own generated dispatchers so that an error
// raised while opening a dataset unwinds through our code only.
void invokeIfPresent(QObject *object, const char *signature)
{
    const int index = object->metaObject()->indexOfMethod(signature);
    if (index < 0)
        return;
    // The first slot is for the return value; null discards it, and there are no parameters to
    // follow.
    void *arguments[] = {nullptr};
    object->qt_metacall(QMetaObject::InvokeMetaMethod, index, arguments);
}

// A pointer to a component as a value of a property whose type is a pointer to one of the
// component's base classes; components derive from QObject first, so the address is the same.
QVariant componentValue(QMetaType type, QObject *component)
{
    // QVariant takes the address of the value to store, here the pointer itself. Giving it the
    // property's own pointer type spares write() a conversion.
    return QVariant(type, &component);
}

} // namespace

void notifyBeginLoading(QObject *object)
{
    invokeIfPresent(object, "beginLoading()");
}

void notifyLoaded(QObject *object)
{
    invokeIfPresent(object, "loaded()");
}

// The registry is kept by reference, so it must outlive the reader.
FormReader::FormReader(QObject *root, QWidget *controlParent, const ComponentRegistry &registry)
    : m_root(root), m_controlParent(controlParent), m_registry(registry)
{
}

QList<QObject *> FormReader::read(const QByteArray &description)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(description, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw EReadError(u"Invalid form description: %1 at offset %2"_s.arg(
            error.errorString(), QString::number(error.offset)));
    const QJsonObject node = document.object();
    const QString className = stringOf(node, u"class"_s);
    // Checked before the root is touched: a description of another class leaves it unchanged.
    if (className != classNameOf(m_root->metaObject()))
        throw EReadError(u"Invalid form description: it describes a %1, not a %2"_s.arg(
            className, classNameOf(m_root->metaObject())));
    // The name must be set before any component is read, because readComponent() compares against
    // it and error messages quote it.
    m_root->setObjectName(stringOf(node, u"name"_s));
    notifyBeginLoading(m_root);
    readProperties(m_root, node.value(u"properties"_s));
    // A null container marks the top level, where nothing is handed to nest().
    readNested(nullptr, node.value(u"components"_s));
    resolveReferences();
    return m_loadOrder;
}

void FormReader::readNested(QObject *container, const QJsonValue &components)
{
    // A component without nested ones may omit the list; an explicit JSON null is not undefined
    // and is refused below.
    if (components.isUndefined())
        return;
    if (!components.isArray())
        throw EReadError(u"Invalid form description: components must be a list"_s);
    for (const QJsonValue child : components.toArray()) {
        if (!child.isObject())
            throw EReadError(u"Invalid form description: a component must be an object"_s);
        readComponent(child.toObject(), container);
    }
}

QObject *FormReader::readComponent(const QJsonObject &node, QObject *container)
{
    const QString name = stringOf(node, u"name"_s);
    const QString className = stringOf(node, u"class"_s);
    // Names are unique across the whole description, not just within one container, since
    // references look them up in a single table.
    if (m_byName.contains(name) || name == m_root->objectName())
        throw EReadError(u"A component named %1 already exists"_s.arg(name));
    QObject *component = m_registry.create(className, m_root, m_controlParent);
    component->setObjectName(name);
    m_byName.insert(name, component);
    // Needs the object name set above, which selects the root's property.
    bindToRoot(component);
    notifyBeginLoading(component);
    readProperties(component, node.value(u"properties"_s));
    if (container)
        nest(container, component);
    readNested(component, node.value(u"components"_s));
    // Appended only after its nested components: a dataset holding fields A and B gives A, B,
    // dataset.
    m_loadOrder.append(component);
    return component;
}

// A field in a dataset is the one accepted pairing; any other nesting, even a control in a
// control, is an error.
void FormReader::nest(QObject *container, QObject *component)
{
    auto *field = qobject_cast<db::TField *>(component);
    auto *dataSet = qobject_cast<db::TDataSet *>(container);
    if (!field || !dataSet)
        throw EReadError(u"Error reading %1: %2 cannot hold %3"_s.arg(
            component->objectName(), container->objectName(),
            classNameOf(component->metaObject())));
    field->setDataSet(dataSet);
}

// Having no property of that name is normal, but a match must fit. The lookup includes inherited
// properties, so on a TForm a component named "Width" meets the int property and is refused.
void FormReader::bindToRoot(QObject *component)
{
    const QMetaObject *rootClass = m_root->metaObject();
    const int index = rootClass->indexOfProperty(component->objectName().toLatin1().constData());
    if (index < 0)
        return;
    const QMetaProperty property = rootClass->property(index);
    const QMetaObject *expected = property.metaType().metaObject();
    if (!isComponentReference(property.metaType()) || !expected ||
        !component->metaObject()->inherits(expected) ||
        !property.write(m_root, componentValue(property.metaType(), component)))
        throw EReadError(u"Error reading %1.%2: %3 does not fit the form's member"_s.arg(
            m_root->objectName(), component->objectName(), classNameOf(component->metaObject())));
}

void FormReader::readProperties(QObject *component, const QJsonValue &properties)
{
    if (properties.isUndefined())
        return;
    if (!properties.isObject())
        throw EReadError(
            u"Error reading %1: properties must be an object"_s.arg(component->objectName()));
    const QJsonObject object = properties.toObject();
    // QJsonObject iterates in key order, not in the order written, so "Left" is set before "Top"
    // wherever they stand in the text. Setters cannot rely on the description's order.
    for (auto it = object.begin(); it != object.end(); ++it) {
        try {
            readProperty(component, it.key(), it.value());
        } catch (const EReadError &error) {
            // Adds the place to the reason, as in "Error reading Edit1.Foo: Property Foo does not
            // exist". Exceptions of other types pass through unchanged.
            throw EReadError(u"Error reading %1.%2: %3"_s.arg(component->objectName(), it.key(),
                                                              error.message()));
        }
    }
}

void FormReader::readProperty(QObject *component, const QString &name, const QJsonValue &value)
{
    const QMetaObject *metaObject = component->metaObject();
    const int index = metaObject->indexOfProperty(name.toLatin1().constData());
    if (index < 0) {
        // The form's own bounds are its window's, which its class declares.
        auto *control = component != m_root ? qobject_cast<QWidget *>(component) : nullptr;
        // Reached only when the class declares no such property, so a control's own declaration
        // takes precedence over the common control properties.
        if (!control || !isControlProperty(name))
            throw EReadError(u"Property %1 does not exist"_s.arg(name));
        readControlProperty(control, name, value);
        return;
    }
    const QMetaProperty property = metaObject->property(index);
    const QMetaType type = property.metaType();

    if (type == QMetaType::fromType<TNotifyEvent>()) {
        // The lookup needs the full signature: "Button1Click" becomes "Button1Click(QObject*)". A
        // method with other parameters is not found.
        const QByteArray signature = value.toString().toLatin1() + "(QObject*)";
        const int method = m_root->metaObject()->indexOfMethod(signature.constData());
        if (!value.isString() || method < 0)
            throw EReadError(u"Method %1 not found in %2"_s.arg(value.toString(),
                                                                classNameOf(m_root->metaObject())));
        // Handlers are bound to the root, however deeply the component is nested.
        const TNotifyEvent handler(m_root, m_root->metaObject()->method(method));
        property.write(component, QVariant::fromValue(handler));
        return;
    }
    if (isComponentReference(type)) {
        if (!value.isString())
            throw EReadError(u"Invalid property value"_s);
        // The target may come later in the description, so only its name is kept here.
        m_references.append({component, property, value.toString()});
        return;
    }
    if (!property.write(component, readPropertyValue(property, value, m_registry)))
        throw EReadError(u"Invalid property value"_s);
}

void FormReader::resolveReferences()
{
    for (const Reference &reference : std::as_const(m_references)) {
        // Built here because these errors arise outside readProperties(), which would otherwise
        // add the component and property.
        const QString context = reference.component->objectName() + u'.' +
                                QString::fromLatin1(reference.property.name());
        // The root is not in this table, so a reference to the form's own name counts as not
        // found.
        QObject *target = m_byName.value(reference.target);
        if (!target)
            throw EReadError(
                u"Error reading %1: component %2 not found"_s.arg(context, reference.target));
        const QMetaObject *expected = reference.property.metaType().metaObject();
        // The class is checked before the write because componentValue() relabels the pointer
        // without any check of its own.
        if (!expected || !target->metaObject()->inherits(expected) ||
            !reference.property.write(reference.component,
                                      componentValue(reference.property.metaType(), target)))
            throw EReadError(u"Error reading %1: %2 is not a %3"_s.arg(
                context, reference.target, expected ? classNameOf(expected) : u"component"_s));
    }
    m_references.clear();
}

} // namespace ui
