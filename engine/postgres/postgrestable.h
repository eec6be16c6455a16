#pragma once

#include "engine/sqltable.h"

#include <memory>

namespace engine {

class PqDriver;

// A table on a PostgreSQL server. A long forward read in a transaction (the walk of Calculate
// over one state of the table) comes from a cursor on the server, fetched in small batches of
// FetchRows rows that are sent FetchesSent at a time, in one write: between SendsOnTheirWay
// such sends and one less are always on their way while the rows before them are read, so
// that the walk asks once per FetchesSent batches, not once per read its reader makes, and
// seldom waits. What is on its way waits in the network's buffers and holds the server back,
// not in the program, which holds the batch read and the one after it: memory stays bounded
// whatever the table's size, and small. When the count is read in a transaction with the
// table's first rows (see SqlTable::rowCount()), the cursor is sent with the statement that
// follows, in its round trip, since a walk most often follows. Every other read goes as
// SqlTable's do, and so does a read that does not go on where the last one ended.
class PostgresTable : public SqlTable
{
public:
    // The rows a batch of the cursor brings.
    static constexpr int FetchRows = 5000;
    // The batches sent in one write, one round trip.
    static constexpr int FetchesSent = 20;
    // The sends on their way when the walk begins, and again each time one is used up.
    static constexpr int SendsOnTheirWay = 3;
    // The fewest rows a read asks for that a cursor serves: a walk's reads after its first
    // (which comes with the count, see SqlTable::rowCount()), not the reads of a screenful.
    static constexpr int StreamedRead = 64;

    PostgresTable(std::shared_ptr<SqlConnection> connection, const TableCatalog &table,
                  Dialect dialect, std::function<bool()> cheapNumbering);
    ~PostgresTable() override;

    RecordBlockRef recordBlock(const Key &from, Direction direction, bool inclusive,
                               int count) override;
    qint64 rowCount() override;

protected:
    void selectionChanged() override;

private:
    struct Stream;
    QString context() const;
    PqDriver *driver() const;
    // Declares the cursor of the rows after from, with its first sends of batches; they leave
    // with the next statement when withNext is set, else at once. With the next statement and
    // from empty, the rows are those after the first ones the count brings (see rowCount()).
    void startStream(const Key &from, bool withNext);
    RecordBlockRef streamed(const Key &from, int count);
    // Makes the oldest batch on its way the one read, waiting for it, and sends more once a
    // send is used up. Throws EngineError when the batch cannot be read.
    void takeAhead();
    void sendFetches(bool withNext);

    std::unique_ptr<Stream> m_stream;
    int m_cursors = 0;
    // The transaction whose first count sent the cursor with it.
    int m_countedIn = 0;
};

} // namespace engine
