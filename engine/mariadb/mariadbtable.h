#pragma once

#include "engine/sqltable.h"

#include <memory>

namespace engine {

// A table on a MariaDB server. A long forward read in a transaction (the walk of Calculate over
// one state of the table) reads its rows in large batches, two of them in one round trip (the
// second from the offset where the first ends, which one state of the table keeps where it
// was): the walk asks once per two batches, not once per read its reader makes. The batches
// read are all it holds. Every other read goes as SqlTable's do, and so does a read that does
// not go on where the last one ended.
class MariaDbTable : public SqlTable
{
public:
    // The rows of the first batch, which the walk waits for, and of each batch after it.
    static constexpr int FirstBatchRows = 10000;
    static constexpr int BatchRows = 100000;
    // The fewest rows a read asks for that the batches serve: a walk's reads after its first
    // (which comes with the count, see SqlTable::rowCount()), not the reads of a screenful.
    static constexpr int StreamedRead = 64;

    MariaDbTable(std::shared_ptr<SqlConnection> connection, const TableCatalog &table,
                 Dialect dialect, std::function<bool()> cheapNumbering);
    ~MariaDbTable() override;

    RecordBlockRef recordBlock(const Key &from, Direction direction, bool inclusive,
                               int count) override;

protected:
    void selectionChanged() override;

private:
    struct Stream;
    // Reads the next two batches after the key, the first of first rows.
    void readBatches(const Key &after, int first);

    std::unique_ptr<Stream> m_stream;
};

} // namespace engine
