#pragma once

#include "engine/fieldkind.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <optional>

namespace db {

class TDataSet;

// A persistent field: one column of a dataset, bound by name when the dataset opens. It
// reads the value of the dataset's current row.
class TField : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ fieldName WRITE setFieldName)
    Q_PROPERTY(db::TDataSet *DataSet READ dataSet WRITE setDataSet)
public:
    ~TField() override;

    QString fieldName() const { return m_fieldName; }
    void setFieldName(const QString &name) { m_fieldName = name; }
    // The dataset the field belongs to; setting it adds the field to the dataset's fields.
    TDataSet *dataSet() const { return m_dataSet; }
    void setDataSet(TDataSet *dataSet);

    // The kind of column the field reads.
    virtual engine::FieldKind kind() const = 0;
    // True when the field can read a column of that kind; kinds of one family match.
    virtual bool acceptsKind(engine::FieldKind kind) const = 0;

    // The value in the current row; a null variant when there is no current row.
    QVariant value() const;
    // True when the value is null or there is no current row.
    bool isNull() const { return value().isNull(); }
    // The value as the controls show it; empty when null or when there is no current row.
    virtual QString displayText() const = 0;

    // Changes the value in the current row, which must be being edited or inserted. Throws
    // EDatabaseError otherwise.
    void setValue(const QVariant &value);
    // Makes the value null, as setValue() does.
    void clear() { setValue(QVariant()); }
    // Assigns text as typed into a control. Throws EConvertError when the text is not a value
    // of the field's kind, leaving the value as it was.
    virtual void setText(const QString &text) = 0;

protected:
    explicit TField(QObject *parent);

private:
    QString m_fieldName;
    QPointer<TDataSet> m_dataSet;
};

// A text field of at most Size characters.
class TStringField : public TField
{
    Q_OBJECT
    Q_PROPERTY(int Size READ size WRITE setSize)
public:
    Q_INVOKABLE explicit TStringField(QObject *parent = nullptr);

    int size() const { return m_size; }
    void setSize(int size) { m_size = size; }

    engine::FieldKind kind() const override { return engine::FieldKind::String; }
    bool acceptsKind(engine::FieldKind kind) const override;
    // The stored text up to its first NUL character, neither trimmed nor padded.
    QString displayText() const override;
    QString asString() const { return displayText(); }
    // Stores the text as it is; it is not cut to Size.
    void setText(const QString &text) override;

private:
    int m_size = 20;
};

// A double-precision float field.
class TFloatField : public TField
{
    Q_OBJECT
    Q_PROPERTY(int Precision READ precision WRITE setPrecision)
public:
    Q_INVOKABLE explicit TFloatField(QObject *parent = nullptr);

    // Significant digits of the display text.
    int precision() const { return m_precision; }
    void setPrecision(int precision) { m_precision = precision; }

    engine::FieldKind kind() const override { return engine::FieldKind::Float; }
    bool acceptsKind(engine::FieldKind kind) const override;
    // The float display text of the value; empty when null or when there is no current row.
    QString displayText() const override;
    // The value; 0 when null or when there is no current row.
    double asFloat() const;
    // The value rounded to the nearest whole number, ties going to the even neighbour (2.5
    // gives 2, 3.5 gives 4, -2.5 gives -2); 0 when null. Throws EDatabaseError naming the
    // field when the value is not a number or its rounded magnitude does not fit in 64 bits.
    qint64 asWholeNumber() const;
    // Empty text makes the value null. Otherwise the text is a decimal number with the
    // locale's decimal separator and an optional exponent ("1,5E3" in a German locale).
    void setText(const QString &text) override;
    // The number that text stands for, or nothing when it is not a number in that form.
    static std::optional<double> parseText(const QString &text);

private:
    int m_precision = 15;
};

} // namespace db
