#pragma once

#include "engine/table.h"
#include "rowwindow.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace db {

class TDataSource;
class TField;

enum class DataSetState { Inactive, Browse, Edit, Insert };

// A set of rows read through an engine table, one of them current, with a buffer of the rows
// its controls show. Its persistent fields read and change the current row.
//
// The buffer holds as many rows as the largest consumer asks for and never more: a dataset
// costs what its controls show, not what its table holds. A change is written to the table
// when it is posted; it reaches the engine as values, never as SQL text. Subclasses supply the
// engine table; there is no filtering, no master-detail and no bookmarks.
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

    // Brings the dataset back to browsing: while a row is being edited or inserted, consumers
    // hand over their pending input, then a changed row is posted and an unchanged one
    // cancelled. Throws EDatabaseError when closed
    // and whatever posting throws (the row then stays in edit or insert mode).
    void checkBrowseMode();
    // Moves to the first row. Afterwards isBof() is true and isEof() is true only when there
    // are no rows. Throws EDatabaseError when closed.
    void first();
    // Moves to the last row; afterwards isEof() is true. Throws EDatabaseError when closed.
    void last();
    // Moves to the next row; at the last row sets isEof() and stays there.
    void next() { moveBy(1); }
    // Moves to the previous row; at the first row sets isBof() and stays there.
    void prior() { moveBy(-1); }
    // Moves by distance rows (backwards when negative), stopping at either end, and returns
    // the number of rows moved. Nothing happens when already at the end in that direction.
    // Throws EDatabaseError when closed.
    int moveBy(int distance);
    bool isBof() const { return m_bof; }
    bool isEof() const { return m_eof; }
    // True when the engine numbers the rows in sequence (small tables); nothing is read.
    bool numbersRowsCheaply() const { return m_table && m_table->numbersRowsCheaply(); }
    // The 1-based number of the current row; -1 when the rows are not numbered or there is
    // none. While a row is being inserted it stays what it was. Throws EDBEngineError when the
    // engine cannot count.
    qint64 recNo();
    // Moves to the row with that number: the first row for 1 or less, the last row at or past
    // the row count; the current row keeps its place among the shown rows where it can.
    // Throws EDatabaseError when closed or when the rows are not numbered.
    void setRecNo(qint64 number);
    // True when the dataset holds no row (a row being inserted counts).
    bool isEmpty() const { return m_rows.isEmpty(); }

    // The number of rows as the engine counts them; neither moves nor posts, so a row being
    // inserted is not counted. Throws EDatabaseError when closed, EDBEngineError when the
    // engine cannot count.
    qint64 recordCount();

    // True when rows can be changed: open and not read-only.
    virtual bool canModify() const;
    // Puts the current row into edit mode; on an empty dataset inserts a row instead. Nothing
    // happens while editing or inserting. Throws EDatabaseError when closed or read-only.
    void edit();
    // Inserts an empty row before the current one (posting a pending change first). Afterwards
    // isBof() and isEof() are false, or both true when the dataset was empty. Throws
    // EDatabaseError when closed or read-only.
    void insert();
    // Adds an empty row after the last one (posting a pending change first). Afterwards isEof()
    // is true, and isBof() only when the dataset was empty.
    void append();
    // Writes the row being edited or inserted to the table and returns to browsing; an
    // unchanged edit is only ended. Throws EDBEngineError when the engine refuses the row,
    // which then stays in edit or insert mode with its values as typed.
    void post();
    // Drops the pending change: a new row goes; an edited row is read again, so that it shows
    // what is stored now (another user may have changed it since; when they deleted it, the
    // following row becomes current). Throws EDBEngineError when that read fails; the row then
    // shows its values as first read, and the dataset is browsing: the rows are read again
    // before the next move or edit.
    void cancel();
    // Deletes the current row from the table; the following row becomes current (the previous
    // one at the end). A row being inserted is only dropped. Throws EDatabaseError on an empty
    // or read-only dataset, EDBEngineError when the engine refuses.
    void deleteRecord();
    // True when a field of the row being edited or inserted was changed.
    bool isModified() const { return m_modified; }

    // The persistent fields, in the order they were added.
    const QList<TField *> &fields() const { return m_fields; }
    // The field with that FieldName (ignoring case), or nullptr.
    TField *findField(const QString &fieldName) const;
    // As findField(); throws EDatabaseError "Field '...' not found" when there is none.
    TField *fieldByName(const QString &fieldName) const;

    // The rows held for the controls; the current row is one of them.
    int bufferedRowCount() const { return m_rows.size(); }
    // The index of the current row among the buffered rows; -1 when there is none.
    int activeRecord() const { return m_rows.isEmpty() ? -1 : m_rows.currentIndex(); }
    // A field's value in a buffered row; null when out of range. The first value asked for of a
    // field that no consumer shows is read then (see readIfUnread()), which throws
    // EDBEngineError when the read fails.
    QVariant bufferedValue(int row, const TField *field) const;
    // The value of a field in the current row; null when there is none.
    QVariant fieldValue(const TField *field) const { return bufferedValue(activeRecord(), field); }
    // The same value when it is null or a number, without making a QVariant (see
    // engine::Record::number()); null when there is no current row. The column is the field's
    // place among the fields.
    engine::NumberValue currentNumber(qsizetype column) const
    {
        if (m_rows.isEmpty() || column < 0)
            return {};
        readIfUnread(column);
        return m_rows.current().number(column);
    }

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
    void setFieldValue(TField *field, const QVariant &value);

    // The values of a field that no consumer shows are left out of the reads until they are
    // asked for (see TDataLink::showsField()): a walk that reads two fields of four then
    // costs what those two cost. Asking for one reads it, from then on with every row and at
    // once for the rows held. Reading is logically const: what the rows hold does not change,
    // only what was fetched of it.
    void readIfUnread(qsizetype column) const
    {
        if (Q_UNLIKELY(!m_unread.isEmpty()) && m_unread.at(column))
            const_cast<TDataSet *>(this)->readColumn(column);
    }
    void readColumn(qsizetype column);
    // Reads every field from now on, and the values of the rows held that were left out; a
    // row to be changed or deleted is matched against all its values.
    void readEveryColumn();
    // Leaves out of the reads from now on only the fields flagged (none when empty), and reads
    // the values left out of the rows held. Throws EDBEngineError, changing nothing.
    void readColumns(const QList<bool> &unread);
    void chooseUnreadColumns();

    void checkActive() const;
    void checkCanModify() const;
    void bindFields();
    void setState(DataSetState state);
    QList<engine::Record> readRows(const engine::Key &from, engine::Table::Direction direction,
                                   bool inclusive, int count);
    std::optional<engine::Record> readAfterRows();
    void fillRows();
    void resync(const engine::Key &key, int position);
    // Reads the rows held again around the current one when a cancel could not (see cancel()).
    void readAgainIfStale();
    engine::Record newRecord() const;
    // Tells every link of every data source (see TDataSource::notify()).
    template <typename Notify> void notifyLinks(const Notify &notify);
    void notifyChanged();

    std::unique_ptr<engine::Table> m_table;
    std::optional<engine::Cursor> m_cursor;
    QList<TField *> m_fields;
    QList<TDataSource *> m_dataSources;
    RowWindow<engine::Record> m_rows; // the rows held, as many as the largest consumer shows
    QList<bool> m_unread;      // for each field, true while its values are left out of the reads
    engine::Record m_original; // the current row as read, while it is being edited
    qint64 m_recNo = -1;       // -1 until asked for after a move it cannot follow
    DataSetState m_state = DataSetState::Inactive;
    bool m_bof = false;
    bool m_eof = false;
    bool m_modified = false;
    bool m_readAgain = false; // the rows held may not be what is stored (see cancel())
    bool m_loading = false;
    bool m_activeWhenLoaded = false;
};

} // namespace db
