#pragma once

#include "aliasconfig.h"
#include "database.h"
#include "login.h"
#include "sqltable.h"

#include <QHash>

#include <functional>
#include <memory>

namespace engine {

// A database opened by one of the engine's drivers: the interface that names everything a
// driver supplies, and the part all drivers share. A driver supplies
// - its opening: a static function of the Open type, which reads the alias (and logs in with
//   the login where the server asks for one, calling its ask after checking the alias's values),
//   registered under the alias's DRIVER word in the engine's driver table (engine.cpp);
// - the catalog: catalog() names a table's columns, its key and whether it can be written;
// - whether a table's rows can be numbered cheaply: cheapNumbering();
// - the dialect, handed to this base when the database is made;
// - optionally a faster row reader: makeTable() returns a SqlTable of its own;
// - optionally, where it can send several statements in one exchange, a StatementBatching
//   given to its connection (SqlConnection::setBatching()), through which its tables then
//   read ahead.
// The base names the connections and opens them again when they are lost, and wraps the
// server's errors (both through SqlConnection); it opens tables and queries the same way for
// every driver, and holds the size up to which rows are numbered.
class Driver : public Database
{
public:
    using Open = std::unique_ptr<Database> (*)(const Alias &alias, const Login &login);
    // How one state of the database is held for several reads: begin is a statement that opens
    // a read-only transaction seeing one state while writers go on (standard SQL's repeatable
    // read by default); where there is none, changeCounter is a statement whose one value
    // changes whenever another connection commits, read at the beginning and when checked.
    struct SnapshotWay
    {
        QString begin;
        QString changeCounter;
    };

    std::unique_ptr<Table> openTable(const QString &name) final;
    std::unique_ptr<Table> openQuery(const QString &statement) final;
    std::unique_ptr<ReadSnapshot> beginSnapshot() final;
    bool isReadOnly() const override { return m_readOnly; }

protected:
    Driver(std::shared_ptr<SqlConnection> connection, Dialect dialect, bool readOnly = false);

    // The table that stem names, matched without regard to case; openedAs is the name as it
    // was asked for, for messages. Throws EngineError: TableNotFound when there is none;
    // refuseView() for a view.
    virtual TableCatalog catalog(const QString &stem, const QString &openedAs) = 0;
    // Tells, when first asked and on the table's own connection (the database may be gone by
    // then), whether the table's rows can be numbered cheaply; see isSmallEnoughToNumber().
    virtual std::function<bool()> cheapNumbering(const TableCatalog &table) const = 0;
    virtual SnapshotWay snapshotWay();
    // True where the server tells table names apart by case (MariaDB on Linux): the table that
    // a query's plain FROM names is then given as the catalog spells it, as openTable() finds
    // it (see openQuery()).
    virtual bool matchesTableNamesByCase() const { return false; }
    // The table that reads the rows; a driver with a faster reader than Qt's returns its own.
    virtual std::unique_ptr<SqlTable> makeTable(const TableCatalog &table);
    // The result of the statement that sendQueryAhead() sent, when it was that statement and
    // still stands; nullptr when the statement is to be run (see openQuery()). Throws
    // EngineError as openQuery() does.
    virtual std::unique_ptr<Table> queryAhead(const QString &) { return nullptr; }

    // Up to this size in bytes, counting the rows before a key takes a few milliseconds, so
    // the rows can be numbered for a proportional scroll bar.
    static bool isSmallEnoughToNumber(qint64 bytes);
    // An error about an alias's parameter: the context, then the alias.
    static EngineError aliasError(quint16 code, const QString &context, const Alias &alias);

    const std::shared_ptr<SqlConnection> &connection() const { return m_connection; }
    const Dialect &dialect() const { return m_dialect; }

private:
    std::shared_ptr<SqlConnection> m_connection;
    Dialect m_dialect;
    bool m_readOnly;
    // Where names match by case: the tables found, by their stems in small letters.
    QHash<QString, QString> m_tableNames;
};

} // namespace engine
