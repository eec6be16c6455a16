#include "field.h"

#include "dataset.h"
#include "displaytext.h"

namespace db {

using engine::FieldKind;

TField::TField(QObject *parent) : QObject(parent) {}

TField::~TField()
{
    setDataSet(nullptr);
}

void TField::setDataSet(TDataSet *dataSet)
{
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->removeField(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->addField(this);
}

QVariant TField::value() const
{
    return m_dataSet ? m_dataSet->fieldValue(this) : QVariant();
}

TStringField::TStringField(QObject *parent) : TField(parent) {}

bool TStringField::acceptsKind(FieldKind kind) const
{
    return kind == FieldKind::String || kind == FieldKind::FixedChar;
}

QString TStringField::displayText() const
{
    const QString text = value().toString();
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

TFloatField::TFloatField(QObject *parent) : TField(parent) {}

bool TFloatField::acceptsKind(FieldKind kind) const
{
    return kind == FieldKind::Float || kind == FieldKind::Currency;
}

QString TFloatField::displayText() const
{
    const QVariant v = value();
    return v.isNull() ? QString() : floatDisplayText(v.toDouble(), m_precision);
}

double TFloatField::asFloat() const
{
    const QVariant v = value();
    return v.isNull() ? 0.0 : v.toDouble();
}

} // namespace db
