#include "mariadbtable.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::Literals::StringLiterals;

namespace engine {

// The batches of a walk: those read, and where the walk stands in them.
struct MariaDbTable::Stream
{
    int transaction = 0;
    int generation = 0;
    // The rows handed out so far end with the row of this key; the walk goes on after it.
    Key last;
    QList<RecordBlockRef> batches;
    qsizetype batch = 0;
    qsizetype row = 0;
    // The last batch read was full: rows may follow it.
    bool more = false;
};

MariaDbTable::MariaDbTable(std::shared_ptr<SqlConnection> connection, const TableCatalog &table,
                           Dialect dialect, std::function<bool()> cheapNumbering)
    : SqlTable(std::move(connection), table, std::move(dialect), std::move(cheapNumbering))
{
}

MariaDbTable::~MariaDbTable() = default;

void MariaDbTable::selectionChanged()
{
    m_stream.reset();
    SqlTable::selectionChanged();
}

void MariaDbTable::readBatches(const Key &after, int first)
{
    const QString context = u"Table: %1"_s.arg(name());
    const QString sql = rangeSql(after, u">"_s, true, true);
    QSqlQuery second(connection()->database());
    second.setForwardOnly(true);
    bool queued = false;
    // The second batch goes in the same round trip, from where the first ends.
    connection()->runWithNext(CannotReadTable, context, [&] {
        QVariantList values = after;
        values << BatchRows << first;
        queued = second.prepare(sql + u" OFFSET ?"_s);
        for (qsizetype i = 0; queued && i < values.size(); ++i)
            second.bindValue(int(i), bindable(values.at(i)));
        queued = queued && second.exec();
    });
    auto firstBlock = std::make_unique<RecordBlock>(recordLayout(), first);
    readRows(*firstBlock, sql, after + QVariantList{first});
    m_stream->batches.clear();
    m_stream->batch = 0;
    m_stream->row = 0;
    m_stream->more = firstBlock->rowCount() == first;
    m_stream->batches.append(RecordBlockRef(std::move(firstBlock)));
    if (!queued || !m_stream->more)
        return;
    // A second batch that failed is read again from where the first ended.
    auto secondBlock = std::make_unique<RecordBlock>(recordLayout(), BatchRows);
    const int cells = recordLayout().cellsPerRow;
    while (second.next()) {
        for (int i = 0; i < cells; ++i)
            secondBlock->addVariant(second.value(i));
    }
    const bool failed = second.lastError().isValid();
    second.finish();
    if (failed)
        return;
    m_stream->more = secondBlock->rowCount() == BatchRows;
    m_stream->batches.append(RecordBlockRef(std::move(secondBlock)));
}

RecordBlockRef MariaDbTable::recordBlock(const Key &from, Direction direction, bool inclusive,
                                         int count)
{
    const bool forward = direction == Direction::Forward;
    const int transaction = connection()->transactionNumber();
    // The batches serve the read that goes on where the last one ended, in their transaction
    // on the connection they were read on.
    if (m_stream &&
        (!forward || inclusive || from != m_stream->last || m_stream->transaction != transaction ||
         m_stream->generation != connection()->generation()))
        m_stream.reset();
    if (!m_stream && transaction != 0 && forward && !inclusive && !from.isEmpty() &&
        count >= StreamedRead && !hasNullableKey()) {
        m_stream = std::make_unique<Stream>();
        m_stream->transaction = transaction;
        m_stream->generation = connection()->generation();
        m_stream->last = from;
        readBatches(from, FirstBatchRows);
    }
    if (!m_stream)
        return SqlTable::recordBlock(from, direction, inclusive, count);

    auto block = std::make_unique<RecordBlock>(recordLayout(), count);
    const int cells = recordLayout().cellsPerRow;
    while (block->rowCount() < count) {
        if (m_stream->batch >= m_stream->batches.size()) {
            if (!m_stream->more)
                break;
            readBatches(m_stream->last, BatchRows);
            continue;
        }
        const RecordBlock &rows = *m_stream->batches.at(m_stream->batch).get();
        if (m_stream->row >= rows.rowCount()) {
            ++m_stream->batch;
            m_stream->row = 0;
            continue;
        }
        for (int c = 0; c < cells; ++c)
            block->addVariant(rows.value(m_stream->row, c));
        ++m_stream->row;
        if (m_stream->row == rows.rowCount() && m_stream->batch + 1 == m_stream->batches.size())
            m_stream->last = Record(m_stream->batches.at(m_stream->batch), m_stream->row - 1).key();
    }
    RecordBlockRef rows(std::move(block));
    if (rows->rowCount() > 0)
        m_stream->last = Record(rows, rows->rowCount() - 1).key();
    return rows;
}

} // namespace engine
