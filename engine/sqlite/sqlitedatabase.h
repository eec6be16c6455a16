#pragma once

#include "engine/driver.h"

namespace engine {

// The SQLite driver: an alias with DRIVER = SQLITE and PATH naming an existing database file.
// A file that can only be read opens read-only. Rows are read through SQLite's own interface
// (SqliteTable).
class SqliteDatabase : public Driver
{
public:
    // Checks that Qt's SQLite driver can be loaded. Throws a start-up EngineError (0x2108)
    // when it cannot be found, (0x2109) when it cannot be loaded.
    static void loadDriver();
    // Opens the database file of an alias; SQLite has no login. Throws EngineError when the
    // file is missing, is not a regular file (a folder, a FIFO, a device), is not a database
    // or is damaged; never creates a file.
    static std::unique_ptr<Database> open(const Alias &alias, const Login &login);

protected:
    TableCatalog catalog(const QString &stem, const QString &openedAs) override;
    std::function<bool()> cheapNumbering(const TableCatalog &table) const override;
    std::unique_ptr<SqlTable> makeTable(const TableCatalog &table) override;
    SnapshotWay snapshotWay() override;

private:
    SqliteDatabase(std::shared_ptr<SqlConnection> connection, QString path, bool readOnly);
    // The table's columns and the columns of the key its rows are read by: its primary key;
    // that key and the row number when the key is one column that can hold nulls (nullableKey
    // is then set); the row number alone when there is no key or a key of several columns that
    // can hold nulls. Throws EngineError when the row number cannot be named.
    QList<Column> columnsOf(const QString &table, const QString &openedAs, QStringList *keyColumns,
                            bool *nullableKey);

    QString m_path;
};

} // namespace engine
