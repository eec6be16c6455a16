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

    // Rows read in one statement: those on one side of a key in key order, at most limit.
    struct Run
    {
        Key from;
        bool forward = true;
        bool inclusive = false;
        int limit = 0;
        RecordBlockRef rows;
    };
    // What the last statements told beyond what was asked for, read in the same round trip:
    // it stands for what the next reads would find until another statement of the table runs,
    // and, in a transaction, only when read in it.
    struct Known
    {
        quint64 statement = 0; // the statement count it was read at
        int transaction = 0;
        QList<Run> runs;
        std::optional<qint64> count;
        QList<std::pair<Key, qint64>> numbers;
    };
    // Statements run with the next one (see SqlConnection::runWithNext()).
    struct Ahead
    {
        QSqlQuery *forward = nullptr;
        QSqlQuery *backward = nullptr;
        QSqlQuery *before = nullptr;
        QSqlQuery *count = nullptr;
        Key key;
        int limit = 0;
        int generation = 0;
        // Of the row at key, where the rows were read by their numbers: the rows before it
        // then come in key order.
        qint64 number = 0;
    };
    bool isKnown(const Known &known) const;
    // What stands now, the newest first.
    QList<const Known *> knowns() const;
    void remember(Known known);
    // The rows a read would find, where what is known holds them.
    std::optional<RecordBlockRef> knownRows(const Key &from, bool forward, bool inclusive,
                                            int count);
    // Runs a statement queued (in SqlConnection::runWithNext()); nullptr when it cannot.
    QSqlQuery *queue(const QString &sql, const QVariantList &values);
    // The first value, or the rows, of a queued statement; nothing when it failed.
    std::optional<qint64> queuedNumber(QSqlQuery *query);
    RecordBlockRef queuedRows(QSqlQuery *query, int limit);
    QString countSql() const;
    QString countBeforeSql(const Key &key) const;
    void forgetStatements();
    // Queues the reads that follow a change at key: the rows on either side, with their
    // numbers and count. Nothing where the driver cannot send them with the change.
    Ahead queueAround(const Key &key);
    // Queues the same reads around the row of that number, with the count.
    Ahead queueAt(qint64 number);
    void takeAround(const Ahead &ahead);
    void numberRun(Known &known, const Run &run, qint64 first, int step) const;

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
    quint64 m_statementCount = 0;
    Known m_known;
    // The first rows and count read in a transaction, which holds them to its end.
    Known m_start;
    QHash<QString, QSqlQuery> m_aheadStatements;
    int m_aheadGeneration = 0;
    std::shared_ptr<bool> m_aroundUsable; // the rows read with a change still stand
    int m_largestRead = 0;
    bool m_runsWithNext = false;
};

} // namespace engine
