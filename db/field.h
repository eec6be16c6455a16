#pragma once

#include "engine/fieldkind.h"
#include "engine/record.h"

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
    Q_PROPERTY(QString Origin READ origin WRITE setOrigin)
public:
    ~TField() override;

    // Where the values come from (database, table and column), for the reader's information;
    // it takes no part in reading them.
    QString origin() const { return m_origin; }
    void setOrigin(const QString &origin) { m_origin = origin; }
    // How controls place the text in a cell: right for numbers, left for text.
    virtual Qt::Alignment alignment() const { return Qt::AlignLeft; }

    QString fieldName() const { return m_fieldName; }
    void setFieldName(const QString &name) { m_fieldName = name; }
    // The dataset the field belongs to; setting it adds the field to the dataset's fields.
    TDataSet *dataSet() const { return m_dataSet; }
    void setDataSet(TDataSet *dataSet);

    // The kind of column the field reads.
    virtual engine::FieldKind kind() const = 0;
    // True when the field can read a column of that kind; kinds of one family match.
    virtual bool acceptsKind(engine::FieldKind kind) const = 0;

    // The value in the current row; a null variant when there is no current row. Throws
    // EDBEngineError when the value had been left out of the reads and cannot be read now.
    QVariant value() const;
    // True when the value is null or there is no current row.
    bool isNull() const { return value().isNull(); }
    // The value as the controls show it; empty when null or when there is no current row.
    QString displayText() const { return displayTextOf(value()); }
    // The display text of the field in one of the rows the dataset buffers; empty out of range.
    QString displayText(int bufferedRow) const;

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
    // The display text of a value of this field; empty for null.
    virtual QString displayTextOf(const QVariant &value) const = 0;
    // The column of the field's values in its dataset's rows; -1 without a dataset.
    qsizetype column() const { return m_column; }

private:
    friend class TDataSet;

    QString m_fieldName;
    QString m_origin;
    QPointer<TDataSet> m_dataSet;
    // The field's place among its dataset's fields, which is the column of its values in the
    // dataset's rows; kept by the dataset, -1 without one.
    qsizetype m_column = -1;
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
    // Stores the text as it is; it is not cut to Size.
    void setText(const QString &text) override;

protected:
    // The stored text whole, neither trimmed nor padded; a NUL character shows as the symbol
    // for null (U+2400), binary data as "(binary data, N bytes)".
    QString displayTextOf(const QVariant &value) const override;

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
    Qt::Alignment alignment() const override { return Qt::AlignRight; }
    // The value; 0 when null or when there is no current row. Throws EDatabaseError naming the
    // field when the stored value is not a number (a text SQLite kept in the column).
    double asFloat() const;
    // The value rounded to the nearest whole number, ties going to the even neighbour (2.5
    // gives 2, 3.5 gives 4, -2.5 gives -2); 0 when null. Throws EDatabaseError naming the
    // field when the value is not a number (a stored text, an infinity) or its rounded
    // magnitude does not fit in 64 bits.
    qint64 asWholeNumber() const;
    // Empty text makes the value null. Otherwise the text is a decimal number with the
    // locale's decimal separator and an optional exponent ("1,5E3" in a German locale).
    void setText(const QString &text) override;
    // The number that text stands for, or nothing when it is not a number in that form.
    static std::optional<double> parseText(const QString &text);

protected:
    // The float display text of a number; anything else stored in the column (a text SQLite
    // kept as it was written) shows as it is, as a string field shows it.
    QString displayTextOf(const QVariant &value) const override;

private:
    // The value of the current row: null (also when there is no current row), a number, or
    // (kind Other) anything else, which value() gives.
    engine::NumberValue storedNumber() const;
    // The same read from value(), for what the current row does not give as a number itself.
    engine::NumberValue numberOfValue() const;
    // The errors of asFloat() and asWholeNumber(), kept out of their way.
    [[noreturn]] void raiseNotANumber() const;
    [[noreturn]] void raiseNotWhole() const;
    // Says that the value is binary data, when it is.
    void raiseIfBinary() const;
    [[noreturn]] void raiseOutOfRange(double value) const;

    int m_precision = 15;
};

} // namespace db
