/*
 * Maps class names from form descriptions to Qt meta-objects and creates components through their
 * invokable constructors. A second map, keyed by meta-type id, holds converters for property
 * values. standard() fills one shared registry on first use and hands it out as const, so its
 * entries stay fixed from then on.
 */
#include "componentregistry.h"

#include "propertyvalue.h"
#include "readerror.h"

#include "ui/button.h"
#include "ui/dbtext.h"
#include "ui/grid/dbgrid.h"
#include "ui/label.h"

#include "db/datasource.h"
#include "db/field.h"
#include "db/query.h"
#include "db/table.h"

#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace ui {

namespace {

QString shortClassName(const QMetaObject &metaObject)
{
    const QString name = QString::fromLatin1(metaObject.className());
    // "ui::TLabel" becomes "TLabel"; with no colon lastIndexOf() gives -1, so mid(0) keeps the
    // whole name.
    return name.mid(name.lastIndexOf(u':') + 1);
}

ComponentRegistry makeStandard()
{
    ComponentRegistry registry;
    registry.registerClass<TLabel>();
    registry.registerClass<TButton>();
    registry.registerClass<TDBText>();
    registry.registerClass<TDBGrid>();
    registry.registerClass<db::TTable>();
    registry.registerClass<db::TQuery>();
    registry.registerClass<db::TStringField>();
    registry.registerClass<db::TFloatField>();
    registry.registerClass<db::TDataSource>();
    // The grid's Columns property has this type; without this entry valueReader() would return
    // nullptr for it.
    registry.registerValueReader(QMetaType::fromType<QList<TColumn>>(),
                                 gadgetListReader<TColumn>());
    return registry;
}

} // namespace

const ComponentRegistry &ComponentRegistry::standard()
{
    static const ComponentRegistry registry = makeStandard();
    return registry;
}

void ComponentRegistry::registerClass(const QMetaObject &metaObject)
{
    m_classes.insert(shortClassName(metaObject), &metaObject);
}

const QMetaObject *ComponentRegistry::find(const QString &className) const
{
    return m_classes.value(className);
}

QObject *ComponentRegistry::create(const QString &className, QObject *owner, QWidget *parent) const
{
    const QMetaObject *metaObject = find(className);
    if (!metaObject)
        throw EClassNotFound(u"Class %1 not found"_s.arg(className));
    QObject *component = nullptr;
    // Decides which constructor is looked up: newInstance() matches the argument type given, so a
    // widget class must offer an invokable QWidget * constructor and any other class a QObject *
    // one.
    if (metaObject->inherits(&QWidget::staticMetaObject)) {
        if (!parent)
            throw EReadError(u"Control of class %1 has no parent window"_s.arg(className));
        component = metaObject->newInstance(Q_ARG(QWidget *, parent));
    } else {
        component = metaObject->newInstance(Q_ARG(QObject *, owner));
    }
    // newInstance() returns nullptr when no invokable constructor matches.
    if (!component)
        throw EReadError(u"Class %1 cannot be created"_s.arg(className));
    return component;
}

void ComponentRegistry::registerValueReader(QMetaType type, const ValueReader &reader)
{
    m_valueReaders.insert(type.id(), reader);
}

const ComponentRegistry::ValueReader *ComponentRegistry::valueReader(QMetaType type) const
{
    const auto found = m_valueReaders.constFind(type.id());
    // Points into the hash, so it is valid only until another reader is registered.
    return found == m_valueReaders.constEnd() ? nullptr : &found.value();
}

} // namespace ui
