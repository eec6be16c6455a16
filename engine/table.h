#pragma once

#include "column.h"
#include "record.h"

#include <QList>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace engine {

// An open table of a database. Rows come in the table's key order (its primary key, or the
// order of insertion when it has none). A table reads only the columns selected; it never
// holds more rows than one call asks for.
class Table
{
public:
    virtual ~Table() = default;

    // The table's name as the database spells it.
    QString name() const { return m_name; }
    const QList<Column> &columns() const { return m_columns; }
    // The column of that name, ignoring case; nothing when the table has none.
    std::optional<Column> column(const QString &name) const;
    // True when the table was opened for reading only; changes are then refused.
    bool isReadOnly() const { return m_readOnly; }
    // Called when the table finds its columns changed by another user since it was opened,
    // once columns() gives them as they are now. It may throw to refuse them; it is then called
    // again, with the columns read anew, before every later statement until it lets them pass.
    void setColumnsCheck(std::function<void()> check) { m_columnsCheck = std::move(check); }

    // Chooses the columns whose values records carry, in that order. Names must be columns.
    void setSelectedColumns(const QStringList &names);
    const QStringList &selectedColumns() const { return m_selected; }
    // Chooses the selected columns that reads leave out, one flag for each selected column
    // (an empty list reads them all): their values come as null, and the records tell they
    // were not read (Record::isRead()). Key columns are always read. A column nobody looks at
    // costs a long walk much of its time. Choosing the columns again keeps none unread.
    void setUnreadColumns(const QList<bool> &unread);
    const QList<bool> &unreadColumns() const { return m_unread; }

    enum class Direction { Forward, Backward };
    // Up to count records on one side of the row with key from: Forward gives the rows after
    // it in key order, Backward the rows before it in reverse key order; inclusive takes in
    // the row with that key itself. An empty key stands for the start (Forward) or the end
    // (Backward) of the table. Throws EngineError when the rows cannot be read.
    QList<Record> records(const Key &from, Direction direction, bool inclusive, int count)
    {
        return Record::ofBlock(recordBlock(from, direction, inclusive, count));
    }
    // The same rows as one block, which records() makes a record of each row of.
    virtual RecordBlockRef recordBlock(const Key &from, Direction direction, bool inclusive,
                                       int count) = 0;
    // True when the engine numbers the rows in sequence cheaply: only tables small enough that
    // counting rows before a key costs little. Decided once, without reading the table.
    virtual bool numbersRowsCheaply() = 0;
    // The row that record was read from, read again with every selected column (also those
    // left unread); nothing when it is gone. Throws EngineError when it cannot be read.
    virtual std::optional<Record> readAgain(const Record &record);

    // The 1-based number of the row with that key in key order (or of the place it would
    // take). Throws EngineError when the rows cannot be counted.
    virtual qint64 rowNumber(const Key &key) = 0;
    // The row with that 1-based number, or nothing past the end.
    virtual std::optional<Record> recordAt(qint64 number) = 0;

    // Adds a row with these values of the selected columns (the others get their defaults)
    // and returns its key. Throws EngineError, for instance on a duplicate key or when the
    // table is read-only.
    virtual Key insertRow(const QVariantList &values) = 0;
    // Gives the row that was read as before these values of the selected columns and returns
    // its key, which changes with the key columns. Throws EngineError with RowChangedElsewhere
    // when the row no longer holds the values it was read with (it was changed or deleted
    // since), and leaves it as it is then.
    virtual Key updateRow(const Record &before, const QVariantList &values) = 0;
    // Deletes the row that was read as before; nothing happens when another user deleted it
    // already. Throws EngineError with RowChangedElsewhere when the row no longer holds those
    // values.
    virtual void deleteRow(const Record &before) = 0;

    // The number of rows, or -1 when the engine cannot count them. Throws EngineError when
    // counting fails outright.
    virtual qint64 rowCount() = 0;

protected:
    Table(QString name, QList<Column> columns, bool readOnly);
    // Called when the selection changes, so that prepared statements can be dropped.
    virtual void selectionChanged() {}
    // Takes the columns as the catalog gives them now, and checks them (setColumnsCheck()).
    void setColumns(QList<Column> columns);

private:
    QString m_name;
    QList<Column> m_columns;
    std::function<void()> m_columnsCheck;
    bool m_readOnly;
    QStringList m_selected;
    QList<bool> m_unread;
};

// Reads a table forward in key order. It reads ahead in batches that grow while the reading
// goes on, so a walk over many rows costs few statements; nothing is read before it is asked
// for. A batch is kept as the block it was read into, and a record is made of a row only when
// it is handed out.
class Cursor
{
public:
    // The rows of the first read after the cursor is placed.
    static constexpr int FirstBatch = 32;

    explicit Cursor(Table &table);

    // Places the cursor before the first row; rows are read afresh.
    void toStart();
    // Places the cursor just after the row with that key; the row need not exist. Rows are
    // read afresh.
    void toAfter(const Key &key);
    // True when the next record read is the one following that record.
    bool isAfter(const Record &record) const;
    // The next record, or nothing at the end of the table; the cursor stays at the end then.
    // Throws EngineError when the rows cannot be read.
    std::optional<Record> next();

private:
    Table &m_table;
    RecordBlockRef m_ahead;
    qsizetype m_aheadRows = 0;
    qsizetype m_position = 0; // the row of m_ahead handed out next
    // The key the cursor was placed after, or of the last row of the batch before this one.
    Key m_from;
    int m_batch = 0;
    bool m_atEnd = false;
};

} // namespace engine
