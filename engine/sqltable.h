#pragma once

#include "sqlconnection.h"
#include "table.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <functional>
#include <memory>

namespace engine {

// The SQL where servers differ, as a driver gives it for its tables. The defaults are
// standard SQL as SQLite and PostgreSQL read it.
struct Dialect
{
    // The operator that compares two values and holds for two nulls.
    QString nullSafeEqual = QStringLiteral("IS NOT DISTINCT FROM");
    // Ends a SELECT: at most as many rows as a bound parameter says.
    QString limit = QStringLiteral(" LIMIT ?");
    // Ends a SELECT: the one row at the offset a bound parameter says.
    QString oneRowAt = QStringLiteral(" LIMIT 1 OFFSET ?");
    // Compares the key columns (%1) with as many values (%3) in order, with a comparison
    // operator (%2).
    QString rowComparison = QStringLiteral("(%1) %2 (%3)");
};

// What a database's catalog tells of a table.
struct TableCatalog
{
    QString name; // as the database spells it
    QList<Column> columns;
    // The columns rows are read and found by, in order: the primary key, or what stands in
    // for it.
    QStringList keyColumns;
    // The key is a column that may hold nulls (SQLite allows them in a primary key) followed
    // by the row number, which tells apart the rows with a null there.
    bool nullableKey = false;
    bool writable = true;
    // What the driver needs to find the table again in its catalog (PostgreSQL: its oid).
    QVariant id;
    // The table's size in bytes as the catalog gave it with the rest, or -1.
    qint64 bytes = -1;
};

// A table reached through a Qt SQL connection. Rows are read by key ranges, so every read
// costs what it returns, not what the table holds. Every value reaches the database as a
// bound parameter. The table keeps its connection open.
class SqlTable : public Table
{
public:
    // The table that the catalog describes, in the driver's dialect; cheapNumbering tells,
    // when first asked, whether the table is small enough to number its rows.
    SqlTable(std::shared_ptr<SqlConnection> connection, const TableCatalog &table, Dialect dialect,
             std::function<bool()> cheapNumbering);
    ~SqlTable() override;

    RecordBlockRef recordBlock(const Key &from, Direction direction, bool inclusive,
                               int count) override;
    qint64 rowCount() override;
    bool numbersRowsCheaply() override;
    qint64 rowNumber(const Key &key) override;
    std::optional<Record> recordAt(qint64 number) override;
    Key insertRow(const QVariantList &values) override;
    Key updateRow(const Record &before, const QVariantList &values) override;
    void deleteRow(const Record &before) override;
    std::optional<Record> readAgain(const Record &record) override;

    const QStringList &keyColumns() const { return m_keyColumns; }
    // Reads the table's catalog again, for a driver whose prepared statements fail when another
    // user changes the table's columns (an error of code ColumnsChanged): the statements are
    // then dropped, the columns read again and checked (see setColumnsCheck()), and the
    // statement is run once more.
    void setCatalogReader(std::function<TableCatalog()> read) { m_catalogReader = std::move(read); }
    // Where the values and the key lie among the cells of a row that a read gives.
    const RecordLayout &recordLayout() const { return m_layout; }

protected:
    void selectionChanged() override;
    // Called before a statement of the table runs through the Qt driver.
    virtual void statementStarting() {}
    // The SELECT of the rows on one side of from in key order (all of them for an empty key),
    // at most as many as a parameter after the key's values says when limited.
    QString rangeSql(const Key &from, const QString &op, bool forward, bool limited) const;
    bool hasNullableKey() const { return m_nullableKey; }
    static QVariant bindable(const QVariant &value) { return SqlConnection::bindable(value); }
    // Adds to the block the rows that sql, a SELECT of the cells of recordLayout(), gives for
    // those parameters. Throws EngineError.
    virtual void readRows(RecordBlock &block, const QString &sql, const QVariantList &parameters);
    const std::shared_ptr<SqlConnection> &connection() const { return m_connection; }

private:
    QString identifier(const QString &name) const;
    QString tableIdentifier() const;
    QStringList identifiers(const QStringList &names) const;
    static QString placeholder(const QVariant &value);
    static QStringList placeholders(const QVariantList &values);
    // The WHERE condition that holds for the row as it was read, and for no other.
    QString recordCondition(const Record &record) const;
    // The condition that holds for the row with that key, nulls in it included.
    QStringList keyMatch(const Key &key) const;
    QString keyCondition(const QString &op, const Key &key) const;
    QString keyOrder(bool forward) const;
    void readNearNullableKey(RecordBlock &block, const Key &from, bool forward, const QString &op,
                             int count);
    void updateLayout();
    // The SELECT of a read's cells; columns left unread come as null unless every one is read.
    QString selectList(bool everyColumn = false) const;
    QSqlQuery &prepared(const QString &sql, quint16 errorCode);
    QSqlQuery &execute(const QString &sql, const QVariantList &values, quint16 errorCode);
    // Runs a statement that changes rows, as execute() does. When the connection was cut off
    // before the server answered, the session that sent it is first ended on the server (see
    // SqlConnection::endCutOffSession()); returns nullptr when stored() then finds the change
    // made, and else throws the failure, saying that the change was not stored, or that it
    // may still be when the session cannot be made sure to be over.
    QSqlQuery *executeChange(const QString &sql, const QVariantList &values,
                             const std::function<bool()> &stored);
    void checkWritable() const;
    // Drops the statements, reads the columns again and checks them. Throws what the check
    // throws, and EngineError when the catalog cannot be read.
    void readColumnsAgain();
    // After an update or delete that changed no row: throws RowChangedElsewhere, or
    // ChangeRefused when the row is there as it was read.
    [[noreturn]] void raiseUnchanged(const Record &before);
    // True when the row with that key holds those values of the first selected columns; with
    // no values, when there is a row with that key.
    bool holds(const Key &key, const QVariantList &values);
    Key keyOf(const QVariantList &values, const QVariant &insertedId) const;

    QString countSql() const;
    void forgetStatements();

    // What the table reads ahead where its driver batches (see sqltableahead.h).
    class ReadAhead;

    std::shared_ptr<SqlConnection> m_connection;
    QSqlDatabase m_db;
    QStringList m_keyColumns;
    bool m_nullableKey = false;
    QStringList m_extraKeyColumns; // key columns that are not selected
    RecordLayout m_layout;
    Dialect m_dialect;
    QHash<QString, QSqlQuery> m_statements;
    int m_statementHolder = 0;
    std::function<bool()> m_cheapNumberingTest;
    std::function<TableCatalog()> m_catalogReader;
    bool m_columnsRefused = false; // until the columns read again pass their check
    std::optional<bool> m_cheapNumbering;
    // Counts the statements run: what was read ahead stands until the next one.
    quint64 m_statementCount = 0;
    // Only where the connection sends several statements in one exchange.
    std::unique_ptr<ReadAhead> m_ahead;
};

} // namespace engine
