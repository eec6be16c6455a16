#pragma once

#include "aliasconfig.h"
#include "database.h"
#include "sqltable.h"

#include <QSqlDatabase>

namespace engine {

// The SQLite driver: an alias with DRIVER = SQLITE and PATH naming an existing database file.
// A file that can only be read opens read-only.
class SqliteDatabase : public Database
{
public:
    // Checks that Qt's SQLite driver can be loaded. Throws a start-up EngineError (0x2108)
    // when it cannot be found, (0x2109) when it cannot be loaded.
    static void loadDriver();
    // Opens the database file of an alias. Throws EngineError when the file is missing or
    // is not a database; never creates a file.
    static std::unique_ptr<SqliteDatabase> open(const Alias &alias);

    std::unique_ptr<Table> openTable(const QString &name) override;
    std::unique_ptr<Table> openQuery(const QString &statement) override;
    bool isReadOnly() const override { return m_readOnly; }
    QString path() const { return m_path; }

private:
    SqliteDatabase(std::shared_ptr<SqlConnection> connection, QString path, bool readOnly);
    // The table's columns and the columns of the key its rows are read by: its primary key;
    // that key and the row number when the key is one column that can hold nulls (nullableKey
    // is then set); the row number alone when there is no key or a key of several columns that
    // can hold nulls. Throws EngineError when the row number cannot be named.
    QList<Column> columnsOf(const QString &table, const QString &openedAs, QStringList *keyColumns,
                            bool *nullableKey);

    std::shared_ptr<SqlConnection> m_connection;
    QString m_path;
    bool m_readOnly;
};

} // namespace engine
