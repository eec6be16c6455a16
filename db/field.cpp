#include "field.h"

#include "dataset.h"
#include "displaytext.h"
#include "exception.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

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

void TField::setValue(const QVariant &value)
{
    if (!m_dataSet)
        throw EDatabaseError::forComponent(this, u"Field '%1' has no dataset"_s.arg(m_fieldName));
    m_dataSet->setFieldValue(this, value);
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

QString TField::displayText(int bufferedRow) const
{
    return m_dataSet ? displayTextOf(m_dataSet->bufferedValue(bufferedRow, this)) : QString();
}

namespace {

// The text a value that is not a number shows: a text whole, with each NUL character shown as
// the symbol for null (a control or a screen reader would end the text at the first one);
// binary data as what it is, never as the text its bytes might spell.
QString shownText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return u"(binary data, %1 bytes)"_s.arg(value.toByteArray().size());
    return value.toString().replace(QChar(0), QChar(0x2400));
}

} // namespace

QString TStringField::displayTextOf(const QVariant &value) const
{
    return shownText(value);
}

void TStringField::setText(const QString &text)
{
    setValue(text);
}

TFloatField::TFloatField(QObject *parent) : TField(parent) {}

bool TFloatField::acceptsKind(FieldKind kind) const
{
    return kind == FieldKind::Float || kind == FieldKind::Currency;
}

namespace {

// The number a value of a float field holds; nothing when it holds something else, such as a
// text that SQLite keeps as it was written into a number column.
std::optional<double> numberOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

} // namespace

QString TFloatField::displayTextOf(const QVariant &value) const
{
    if (value.isNull())
        return QString();
    // Anything but a number shows as it is stored, never as a number it is not.
    const std::optional<double> number = numberOf(value);
    return number ? floatDisplayText(*number, m_precision) : shownText(value);
}

// Inline here, where its only callers are: a walk reads its numbers this way at every row.
[[gnu::always_inline]] inline engine::NumberValue TFloatField::storedNumber() const
{
    // Rows read from the engine give their numbers without a QVariant; the rest (a row being
    // edited, a value that is not a number) go the general way.
    if (const TDataSet *dataSet = this->dataSet()) {
        const engine::NumberValue number = dataSet->currentNumber(column());
        if (number.kind != engine::NumberValue::Other)
            return number;
    }
    return numberOfValue();
}

engine::NumberValue TFloatField::numberOfValue() const
{
    const QVariant stored = value();
    if (stored.isNull())
        return {engine::NumberValue::Null, 0};
    if (const std::optional<double> number = numberOf(stored))
        return {engine::NumberValue::Number, *number};
    return {engine::NumberValue::Other, 0};
}

double TFloatField::asFloat() const
{
    const engine::NumberValue stored = storedNumber();
    if (stored.kind == engine::NumberValue::Null)
        return 0.0;
    if (stored.kind == engine::NumberValue::Number)
        return stored.number;
    raiseNotANumber();
}

void TFloatField::raiseNotANumber() const
{
    raiseIfBinary();
    throw EDatabaseError::forComponent(dataSet(), u"Value '%1' of field '%2' is not a number"_s.arg(
                                                      shownText(value()), fieldName()));
}

void TFloatField::raiseNotWhole() const
{
    raiseIfBinary();
    throw EDatabaseError::forComponent(
        dataSet(), u"Value '%1' of field '%2' cannot be read as a whole number"_s.arg(
                       shownText(value()), fieldName()));
}

void TFloatField::raiseIfBinary() const
{
    const QVariant stored = value();
    if (stored.typeId() != QMetaType::QByteArray)
        return;
    throw EDatabaseError::forComponent(
        dataSet(), u"Value of field '%1' is binary data (%2 bytes), not a number"_s.arg(
                       fieldName(), QString::number(stored.toByteArray().size())));
}

void TFloatField::raiseOutOfRange(double value) const
{
    throw EDatabaseError::forComponent(
        dataSet(), u"Value %1 of field '%2' cannot be read as a whole number"_s.arg(
                       floatDisplayText(value), fieldName()));
}

} // namespace db

namespace db {

std::optional<double> TFloatField::parseText(const QString &text)
{
    // Only the characters a float cell accepts: no spaces, no "inf" or "nan", no hex, and the
    // locale's decimal separator alone.
    const QString sep = QRegularExpression::escape(QString(decimalSeparator()));
    const QRegularExpression number(
        u"^[+-]?([0-9]+(%1[0-9]*)?|%1[0-9]+)([eE][+-]?[0-9]+)?$"_s.arg(sep));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    const QString plain = QString(text).replace(decimalSeparator(), u'.');
    bool ok = false;
    const double value = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

qint64 TFloatField::asWholeNumber() const
{
    const engine::NumberValue stored = storedNumber();
    if (stored.kind == engine::NumberValue::Null)
        return 0;
    if (stored.kind == engine::NumberValue::Other)
        raiseNotWhole();
    const double value = stored.number;
    // nearbyint rounds in the current mode, which is to nearest with ties to even.
    const double rounded = std::nearbyint(value);
    constexpr double Limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(value) || rounded < -Limit || rounded >= Limit)
        raiseOutOfRange(value);
    return qint64(rounded);
}

void TFloatField::setText(const QString &text)
{
    if (text.isEmpty()) {
        clear();
        return;
    }
    const std::optional<double> value = parseText(text);
    if (!value) {
        throw EConvertError(
            u"'%1' is not a valid floating point value for field '%2'"_s.arg(text, fieldName()));
    }
    setValue(*value);
}

} // namespace db
