#pragma once

#include "engine/sqltable.h"

#include <memory>

namespace engine {

// A table on a PostgreSQL server. A long forward read in a transaction (the walk of Calculate
// over one state of the table) comes from a cursor on the server, fetched in batches of
// FetchRows rows, two batches always sent ahead while the rows before them are read: the walk
// asks once per batch, not once per read its reader makes, and seldom waits. The batch read
// and those on their way are all it holds, so memory stays bounded whatever the table's size.
// Every other read goes as SqlTable's do, and so does a read that does not go on where the
// last one ended.
class PostgresTable : public SqlTable
{
public:
    // The rows a batch of the cursor brings.
    static constexpr int FetchRows = 100000;
    // The fewest rows a read asks for that a cursor serves: a walk's reads after its first
    // (which comes with the count, see SqlTable::rowCount()), not the reads of a screenful.
    static constexpr int StreamedRead = 64;
    // The rows of the cursor's first batch, which the walk waits for: fewer, so that it begins
    // sooner, while the second batch comes.
    static constexpr int FirstFetchRows = 10000;

    PostgresTable(std::shared_ptr<SqlConnection> connection, const TableCatalog &table,
                  Dialect dialect, std::function<bool()> cheapNumbering);
    ~PostgresTable() override;

    RecordBlockRef recordBlock(const Key &from, Direction direction, bool inclusive,
                               int count) override;

protected:
    void selectionChanged() override;

private:
    struct Stream;
    QString context() const;
    void startStream(const Key &from);
    RecordBlockRef streamed(const Key &from, int count);
    // Makes the batch sent ahead the one read, waiting for it, and sends the next one ahead
    // when this one was full. Throws EngineError when the batch cannot be read.
    void takeAhead();
    void sendFetch(const QString &sql);

    std::unique_ptr<Stream> m_stream;
    int m_cursors = 0;
};

} // namespace engine
