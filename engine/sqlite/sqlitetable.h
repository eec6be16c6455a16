#pragma once

#include "engine/sqltable.h"

#include <QHash>

struct sqlite3_stmt;

namespace engine {

// A table of a SQLite database. It reads rows through SQLite's own interface on the Qt
// connection's handle, which spares the Qt driver's per-row work in long walks; everything
// else goes through the Qt driver.
class SqliteTable : public SqlTable
{
public:
    using SqlTable::SqlTable;
    ~SqliteTable() override;

protected:
    void selectionChanged() override;
    void readRows(RecordBlock &block, const QString &sql, const QVariantList &parameters) override;

private:
    sqlite3_stmt *statement(const QString &sql);
    void finalizeStatements();

    QHash<QString, sqlite3_stmt *> m_statements;
};

} // namespace engine
