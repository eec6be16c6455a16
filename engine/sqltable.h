#pragma once

#include "engineerror.h"
#include "table.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <functional>
#include <memory>

namespace engine {

// What a driver adds to its connections: a look at every opening and closing, and the cause
// of a loss when the driver knows it.
class ConnectionWatch
{
public:
    virtual ~ConnectionWatch() = default;
    // After every opening; throws EngineError to refuse the connection.
    virtual void opened(const QSqlDatabase &database) = 0;
    // Before every statement: the call that follows is bounded in time.
    virtual void calling() = 0;
    // Before every closing, and when the connection is found lost; may come more than once.
    virtual void closing() = 0;
    // Why the connection was lost, as the headline entry of the error; code NoError when the
    // driver does not know.
    virtual ErrorEntry lossCause() const = 0;
};

// A named Qt SQL connection, removed when the last table or database using it is gone. A
// connection to a server can be lost; it is then opened again before its next statement, so
// that one failure does not end the session.
class SqlConnection
{
public:
    explicit SqlConnection(QString name) : m_name(std::move(name)) {}
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;
    ~SqlConnection();

    // A new connection through Qt's driver qtDriver, under a name of its own that starts with
    // prefix. The connection is made before the Qt handle, so that it is removed after the
    // last handle on it. Throws EngineError (DriverNotLoaded, naming driver) when Qt's driver
    // cannot be loaded.
    static std::shared_ptr<SqlConnection> add(const QString &qtDriver, const QString &prefix,
                                              const QString &driver);

    QString name() const { return m_name; }
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }

    // The value as a parameter is bound: a StoredText as its bytes, which the placeholder
    // for it makes a text again.
    static QVariant bindable(const QVariant &value);
    // Runs a statement prepared on this connection with those values bound. Throws
    // EngineError through fail() with that code and context when it cannot be run.
    void execute(QSqlQuery &query, const QVariantList &values, quint16 code,
                 const QString &context);
    // Prepares and runs a statement once, forward only. Throws as execute() does.
    QSqlQuery run(const QString &sql, const QVariantList &values, quint16 code,
                  const QString &context);

    // Counts the reopenings: statements prepared in an earlier generation are gone.
    int generation() const { return m_generation; }
    // After a failed statement: finds out whether the connection itself was lost.
    void checkAlive();
    // After a failed statement: throws its error; when the connection itself was lost, the
    // error says so first, or names the cause the watch knows.
    [[noreturn]] void fail(quint16 code, const QSqlError &error, const QString &context);
    void setWatch(std::unique_ptr<ConnectionWatch> watch) { m_watch = std::move(watch); }
    // Comes before every statement. Opens a lost connection again (or one that its watch cut
    // off while no call was waiting); nothing happens when it was not lost. Throws EngineError
    // when it cannot be opened yet (the server is still away).
    void reopenIfLost();

private:
    QString m_name;
    int m_generation = 0;
    bool m_lost = false;
    std::unique_ptr<ConnectionWatch> m_watch;
};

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

    QList<Record> records(const Key &from, Direction direction, bool inclusive, int count) override;
    qint64 rowCount() override;
    bool numbersRowsCheaply() override;
    qint64 rowNumber(const Key &key) override;
    std::optional<Record> recordAt(qint64 number) override;
    Key insertRow(const QVariantList &values) override;
    Key updateRow(const Record &before, const QVariantList &values) override;
    void deleteRow(const Record &before) override;

    const QStringList &keyColumns() const { return m_keyColumns; }
    // Where the values and the key lie among the cells of a row that a read gives.
    const RecordLayout &recordLayout() const { return m_layout; }

protected:
    void selectionChanged() override;
    static QVariant bindable(const QVariant &value) { return SqlConnection::bindable(value); }
    // Reads up to count records that sql, a SELECT of the cells of recordLayout(), gives for
    // those parameters. Throws EngineError.
    virtual QList<Record> readRecords(const QString &sql, const QVariantList &parameters,
                                      int count);
    const std::shared_ptr<SqlConnection> &connection() const { return m_connection; }

private:
    QString identifier(const QString &name) const;
    QString tableIdentifier() const;
    QStringList identifiers(const QStringList &names) const;
    static QString placeholder(const QVariant &value);
    static QStringList placeholders(const QVariantList &values);
    // The WHERE condition that holds for the row as it was read, and for no other.
    QString recordCondition(const Record &record) const;
    QString keyCondition(const QString &op, const Key &key) const;
    QString keyOrder(bool forward) const;
    QList<Record> recordsNearNullableKey(const Key &from, bool forward, const QString &op,
                                         int count);
    void updateLayout();
    QString selectList() const;
    QSqlQuery &prepared(const QString &sql, quint16 errorCode);
    QSqlQuery &execute(const QString &sql, const QVariantList &values, quint16 errorCode);
    void checkWritable() const;
    Key keyOf(const QVariantList &values, const QVariant &insertedId) const;

    std::shared_ptr<SqlConnection> m_connection;
    QSqlDatabase m_db;
    QStringList m_keyColumns;
    bool m_nullableKey = false;
    QStringList m_extraKeyColumns; // key columns that are not selected
    RecordLayout m_layout;
    Dialect m_dialect;
    QHash<QString, QSqlQuery> m_statements;
    int m_generation = 0;
    std::function<bool()> m_cheapNumberingTest;
    std::optional<bool> m_cheapNumbering;
};

} // namespace engine
