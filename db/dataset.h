#pragma once

#include "engine/table.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace db {

class TDataSource;
class TField;

enum class DataSetState { Inactive, Browse, Edit, Insert };

// A set of rows read through an engine cursor, one of them current, with a buffer of the
// rows its controls show. Its persistent fields read the current row.
//
// The buffer holds as many rows as the largest consumer asks for and never more: a dataset
// costs what its controls show, not what its table holds. Moving forward is supported here;
// subclasses supply the cursor.
class TDataSet : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool Active READ isActive WRITE setActive)
public:
    ~TDataSet() override;

    // True while open. Setting it while the form is being loaded only records the wish; the
    // dataset opens when loading is complete.
    bool isActive() const { return m_state != DataSetState::Inactive; }
    void setActive(bool active);
    // Opens the dataset and moves to its first row; nothing happens when open. Throws
    // EDatabaseError (or EDBEngineError) and stays closed when opening fails.
    void open();
    // Closes the dataset; a pending change is discarded. Nothing happens when closed.
    void close();
    DataSetState state() const { return m_state; }

    // The form loader's notifications: loading has begun, and has completed.
    Q_INVOKABLE void beginLoading() { m_loading = true; }
    Q_INVOKABLE void loaded();

    // Brings the dataset back to browsing: consumers hand over their pending input first.
    // Throws EDatabaseError when closed.
    void checkBrowseMode();
    // Moves to the first row. Afterwards isBof() is true and isEof() is true only when there
    // are no rows. Throws EDatabaseError when closed.
    void first();
    // Moves to the next row; at the last row sets isEof() and stays there. Throws
    // EDatabaseError when closed.
    void next();
    bool isBof() const { return m_bof; }
    bool isEof() const { return m_eof; }

    // The number of rows as the engine counts them; neither moves nor posts. Throws
    // EDatabaseError when closed, EDBEngineError when the engine cannot count.
    qint64 recordCount();

    // The persistent fields, in the order they were added.
    const QList<TField *> &fields() const { return m_fields; }
    // The field with that FieldName (ignoring case), or nullptr.
    TField *findField(const QString &fieldName) const;
    // As findField(); throws EDatabaseError "Field '...' not found" when there is none.
    TField *fieldByName(const QString &fieldName) const;

    // The rows held for the controls; the current row is one of them.
    int bufferedRowCount() const { return int(m_buffer.size()); }
    // The index of the current row among the buffered rows; -1 when there is none.
    int activeRecord() const { return m_buffer.isEmpty() ? -1 : m_active; }
    // A field's value in a buffered row; null when out of range.
    QVariant bufferedValue(int row, const TField *field) const;
    // The value of a field in the current row; null when there is none.
    QVariant fieldValue(const TField *field) const { return bufferedValue(activeRecord(), field); }

protected:
    explicit TDataSet(QObject *parent);

    // Opens the engine's table, whose columns the fields bind to. Throws EDatabaseError.
    virtual std::unique_ptr<engine::Table> openTable() = 0;
    // Called after the engine's table has been dropped on closing.
    virtual void tableClosed() {}
    // The engine's table; nullptr while closed.
    engine::Table *table() const { return m_table.get(); }

    // Raises the error of an operation on a closed dataset.
    [[noreturn]] void raiseClosed() const;

private:
    friend class TField;
    friend class TDataSource;
    friend class TDataLink;
    void addField(TField *field);
    void removeField(TField *field);
    void addDataSource(TDataSource *source);
    void removeDataSource(TDataSource *source);
    void updateBufferCount();

    void bindFields();
    void setState(DataSetState state);
    void fillBuffer();
    void notifyChanged();
    void notifyScrolled(int distance);
    void notifyActive(bool active);

    std::unique_ptr<engine::Table> m_table;
    std::optional<engine::Cursor> m_cursor;
    QList<TField *> m_fields;
    QList<TDataSource *> m_dataSources;
    QList<engine::Record> m_buffer;
    int m_active = 0;
    int m_bufferCount = 1;
    DataSetState m_state = DataSetState::Inactive;
    bool m_bof = false;
    bool m_eof = false;
    bool m_loading = false;
    bool m_activeWhenLoaded = false;
};

} // namespace db
