#include "postgrestable.h"

#include "pqdriver.h"
#include "pqresult.h"

#include <QSqlError>

#include <libpq-fe.h>

#include <charconv>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace engine {

namespace {

// The server's types whose cells a batch gives straight to the block.
enum : Oid { TextOid = 25, Float4Oid = 700, Float8Oid = 701, VarcharOid = 1043 };

bool isFloat(Oid type)
{
    return type == Float4Oid || type == Float8Oid;
}

// True when every column of the result is a text or a float, as the country table's are.
bool readsStraight(const PGresult *result)
{
    for (int i = 0; i < PQnfields(result); ++i) {
        const Oid type = PQftype(result, i);
        if (!isFloat(type) && type != TextOid && type != VarcharOid)
            return false;
    }
    return true;
}

double realOf(const char *text, int length)
{
    double value = 0;
    if (const auto [end, error] = std::from_chars(text, text + length, value);
        error == std::errc() && end == text + length)
        return value;
    const QByteArrayView bytes(text, length);
    if (bytes == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (bytes == "Infinity")
        return std::numeric_limits<double>::infinity();
    if (bytes == "-Infinity")
        return -std::numeric_limits<double>::infinity();
    return bytes.toDouble();
}

// Adds the cells of one row of the result to the block, as the driver's values would give them;
// floats tells the columns of floats.
void addRow(RecordBlock &block, const PGresult *result, int row, const QList<bool> &floats)
{
    for (int i = 0; i < floats.size(); ++i) {
        if (PQgetisnull(result, row, i)) {
            block.addNull();
            continue;
        }
        const char *text = PQgetvalue(result, row, i);
        const int length = PQgetlength(result, row, i);
        if (floats.at(i))
            block.addReal(realOf(text, length));
        else
            block.addText(text, length);
    }
}

bool succeeded(const PqDriver::Answer &answer, ExecStatusType status)
{
    return answer.result && PQresultStatus(answer.result) == status;
}

} // namespace

// A cursor read in batches: the batch being read, and those on their way, oldest first.
struct PostgresTable::Stream
{
    int transaction = 0;
    int generation = 0;
    QByteArray fetch;
    // The rows handed out so far end with the row of this key; the stream goes on after it.
    Key last;
    // Until a read has gone on with the stream, reads elsewhere leave it be.
    bool begun = false;
    // Declared over the rows after the first ones the count brings, whose last key is not
    // known yet.
    bool afterFirstRows = false;
    // Until its answer has been checked.
    std::shared_ptr<PqDriver::Answer> declare;
    std::shared_ptr<PqDriver::Answer> current;
    QList<std::shared_ptr<PqDriver::Answer>> ahead;
    // A batch short of its size was the last with rows.
    bool ended = false;
    // The batch read, owned by current; its cells go to the block without the driver's values
    // between when straight, floats telling its columns of floats.
    const PGresult *result = nullptr;
    bool straight = false;
    QList<bool> floats;
    int row = 0;
    int rows = 0;
};

PostgresTable::PostgresTable(std::shared_ptr<SqlConnection> connection, const TableCatalog &table,
                             Dialect dialect, std::function<bool()> cheapNumbering)
    : SqlTable(std::move(connection), table, std::move(dialect), std::move(cheapNumbering))
{
}

PostgresTable::~PostgresTable() = default;

QString PostgresTable::context() const
{
    return u"Table: %1"_s.arg(name());
}

PqDriver *PostgresTable::driver() const
{
    return static_cast<PqDriver *>(connection()->database().driver());
}

void PostgresTable::selectionChanged()
{
    m_stream.reset();
    SqlTable::selectionChanged();
}

qint64 PostgresTable::rowCount()
{
    // The table's first count in a transaction comes with its first rows (see
    // SqlTable::rowCount()), and a walk over them most often follows: the cursor of the rows
    // after them goes in the same round trip, after what the count waits for.
    const int transaction = connection()->transactionNumber();
    const auto streaming = [this, transaction] {
        return m_stream && m_stream->transaction == transaction &&
               m_stream->generation == connection()->generation();
    };
    if (transaction != 0 && !hasNullableKey() && !streaming() && m_countedIn != transaction) {
        m_countedIn = transaction;
        startStream({}, true);
    }
    qint64 count = 0;
    try {
        count = SqlTable::rowCount();
    } catch (...) {
        m_stream.reset();
        throw;
    }
    const bool afterFirstRows = m_stream && std::exchange(m_stream->afterFirstRows, false);
    if (afterFirstRows && (!m_stream->declare || !m_stream->declare->sent || !streaming()))
        m_stream.reset();
    if (transaction == 0 || hasNullableKey() || count <= Cursor::FirstBatch ||
        (streaming() && !afterFirstRows)) {
        if (afterFirstRows)
            m_stream.reset();
        return count;
    }
    // The first rows came with the count: this reads them from there. The cursor sent with
    // them goes on after the last of them; else one goes with the next statement.
    const RecordBlockRef first =
        SqlTable::recordBlock({}, Direction::Forward, false, Cursor::FirstBatch);
    if (first->rowCount() < Cursor::FirstBatch)
        m_stream.reset();
    else if (m_stream)
        m_stream->last = Record(first, first->rowCount() - 1).key();
    else
        startStream(Record(first, first->rowCount() - 1).key(), true);
    return count;
}

RecordBlockRef PostgresTable::recordBlock(const Key &from, Direction direction, bool inclusive,
                                          int count)
{
    const bool forward = direction == Direction::Forward;
    const int transaction = connection()->transactionNumber();
    const bool goesOn = forward && !inclusive && count >= StreamedRead;
    // A stream serves the read that goes on where its last one ended, in its transaction on
    // the connection it was begun on.
    if (m_stream && (m_stream->transaction != transaction ||
                     m_stream->generation != connection()->generation() ||
                     (m_stream->begun && (!goesOn || from != m_stream->last))))
        m_stream.reset();
    if (m_stream && (!goesOn || from != m_stream->last))
        return SqlTable::recordBlock(from, direction, inclusive, count);
    if (!m_stream && transaction != 0 && goesOn && !hasNullableKey())
        startStream(from, false);
    if (!m_stream)
        return SqlTable::recordBlock(from, direction, inclusive, count);
    return streamed(from, count);
}

void PostgresTable::startStream(const Key &from, bool withNext)
{
    // Bounds the wait for the first batch in time, and opens a lost connection again, which
    // ends the transaction: the read then goes as any other.
    if (!withNext)
        connection()->reopenIfLost(CannotReadTable, context());
    auto stream = std::make_unique<Stream>();
    stream->transaction = connection()->transactionNumber();
    stream->generation = connection()->generation();
    if (stream->transaction == 0)
        return;
    const QString cursor = u"countrysum_walk_%1"_s.arg(++m_cursors);
    stream->fetch = u"FETCH FORWARD %1 FROM %2"_s.arg(FetchRows).arg(cursor).toUtf8();
    stream->last = from;
    QVariantList values;
    for (const QVariant &value : from)
        values.append(bindable(value));
    // From the start, the rows after the first ones, which the count brings.
    stream->afterFirstRows = withNext && from.isEmpty();
    const QString rows = stream->afterFirstRows ? rangeSql({}, u">"_s, true, false) +
                                                      u" OFFSET %1"_s.arg(Cursor::FirstBatch)
                                                : rangeSql(from, u">"_s, true, false);
    PqDriver::Request declare;
    declare.statement =
        pqStatement(u"DECLARE %1 NO SCROLL CURSOR FOR "_s.arg(cursor) + rows, values);
    declare.ofTransaction = true;
    declare.answer = std::make_shared<PqDriver::Answer>();
    stream->declare = declare.answer;
    m_stream = std::move(stream);
    // The cursor and its first sends of batches leave together, in one write.
    if (withNext)
        driver()->sendAfterNext(std::move(declare));
    else
        driver()->sendAhead(std::move(declare));
    for (int i = 0; i < SendsOnTheirWay; ++i)
        sendFetches(withNext);
}

void PostgresTable::sendFetches(bool withNext)
{
    PqDriver *pq = driver();
    for (int i = 0; i < FetchesSent; ++i) {
        PqDriver::Request request;
        request.statement.sql = m_stream->fetch;
        request.ofTransaction = true;
        request.answer = std::make_shared<PqDriver::Answer>();
        m_stream->ahead.append(request.answer);
        if (withNext)
            pq->sendAfterNext(std::move(request));
        else
            pq->sendAhead(std::move(request));
    }
    if (!withNext)
        pq->sendQueuedAhead();
}

void PostgresTable::takeAhead()
{
    Stream &stream = *m_stream;
    PqDriver *pq = driver();
    const auto failed = [this, pq](const PqDriver::Answer &answer) {
        const QSqlError error = pqError(u"Unable to run the statement"_s, pq->connection(),
                                        answer.result, QSqlError::StatementError);
        m_stream.reset();
        connection()->fail(CannotReadTable, error, context());
    };
    // A cursor that could not be declared makes its batches fail for that reason only.
    if (const std::shared_ptr<PqDriver::Answer> declare = std::exchange(stream.declare, {})) {
        pq->collect(declare);
        if (!succeeded(*declare, PGRES_COMMAND_OK))
            failed(*declare);
    }
    stream.result = nullptr;
    stream.current = stream.ahead.takeFirst();
    pq->collect(stream.current);
    if (!succeeded(*stream.current, PGRES_TUPLES_OK))
        failed(*stream.current);
    const PGresult *result = stream.current->result;
    stream.result = result;
    stream.straight = readsStraight(result);
    stream.floats.resize(recordLayout().cellsPerRow);
    for (qsizetype i = 0; i < stream.floats.size(); ++i)
        stream.floats[i] = isFloat(PQftype(result, int(i)));
    stream.row = 0;
    stream.rows = PQntuples(result);
    // Once a send is used up, the next one leaves, so that the server never waits for the
    // program to ask, even while the answers of the last one cross a distant network.
    if (stream.rows < FetchRows)
        stream.ended = true;
    else if (stream.ahead.size() <= qsizetype{SendsOnTheirWay - 1} * FetchesSent)
        sendFetches(false);
}

RecordBlockRef PostgresTable::streamed(const Key &from, int count)
{
    // Every read is a call of its own, bounded in time; one that had to connect anew has lost
    // the transaction and its cursor.
    connection()->reopenIfLost(CannotReadTable, context());
    if (m_stream->generation != connection()->generation()) {
        m_stream.reset();
        return SqlTable::recordBlock(from, Direction::Forward, false, count);
    }
    m_stream->begun = true;
    // What has come of the next batch is taken in meanwhile.
    driver()->receive();
    const RecordLayout &layout = recordLayout();
    const QSql::NumericalPrecisionPolicy policy = driver()->numericalPrecisionPolicy();
    auto block = std::make_unique<RecordBlock>(layout, count);
    while (block->rowCount() < count) {
        Stream &stream = *m_stream;
        if (stream.row < stream.rows) {
            if (stream.straight) {
                addRow(*block, stream.result, stream.row++, stream.floats);
            } else {
                for (int i = 0; i < layout.cellsPerRow; ++i)
                    block->addVariant(pqValue(stream.result, stream.row, i, policy));
                ++stream.row;
            }
            continue;
        }
        // The last batch has been read: the stream stands at the end.
        if (stream.ended || stream.ahead.isEmpty())
            break;
        takeAhead();
    }
    RecordBlockRef rows(std::move(block));
    if (rows->rowCount() > 0)
        m_stream->last = Record(rows, rows->rowCount() - 1).key();
    return rows;
}

} // namespace engine
