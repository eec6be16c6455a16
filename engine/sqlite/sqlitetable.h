#pragma once

#include "engine/sqltable.h"

#include <QHash>

#include <chrono>
#include <memory>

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

    RecordBlockRef recordBlock(const Key &from, Direction direction, bool inclusive,
                               int count) override;

protected:
    void selectionChanged() override;
    void statementStarting() override { endOpenRead(); }
    void readRows(RecordBlock &block, const QString &sql, const QVariantList &parameters) override;

private:
    // A forward read left open after a batch, to be gone on with by the batch that follows.
    struct OpenRead
    {
        sqlite3_stmt *statement = nullptr; // null once ended
        Key last;                          // the key of the last row read
        std::chrono::steady_clock::time_point started;

        void end();
    };

    sqlite3_stmt *statement(const QString &sql);
    void finalizeStatements();
    void endOpenRead();
    // Binds the values to the statement's parameters, in order.
    void bindAll(sqlite3_stmt *statement, const QVariantList &values);
    // Adds up to count rows of the statement to the block; returns SQLite's status of the
    // last step (SQLITE_ROW when count rows were added and more may follow).
    int stepInto(RecordBlock &block, sqlite3_stmt *statement, int count);
    [[noreturn]] void raiseReadError(int status) const;

    QHash<QString, sqlite3_stmt *> m_statements;
    std::shared_ptr<OpenRead> m_open;
};

} // namespace engine
