#include "postgrestable.h"

#include "pqdriver.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>

#include <libpq-fe.h>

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
    const QByteArrayView bytes(text, length);
    if (bytes == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (bytes == "Infinity")
        return std::numeric_limits<double>::infinity();
    if (bytes == "-Infinity")
        return -std::numeric_limits<double>::infinity();
    return bytes.toDouble();
}

// Adds the cells of one row of the result to the block, as the driver's values would give them.
void addRow(RecordBlock &block, const PGresult *result, int row, int cells)
{
    for (int i = 0; i < cells; ++i) {
        if (PQgetisnull(result, row, i)) {
            block.addNull();
            continue;
        }
        const char *text = PQgetvalue(result, row, i);
        const int length = PQgetlength(result, row, i);
        if (isFloat(PQftype(result, i)))
            block.addReal(realOf(text, length));
        else
            block.addText(text, length);
    }
}

} // namespace

// A cursor read in batches: the batch being read, and those sent ahead, oldest first.
struct PostgresTable::Stream
{
    explicit Stream(const QSqlDatabase &db) : declare(db), current(db) {}

    int transaction = 0;
    int generation = 0;
    QString fetch;
    QString firstFetch;
    // The rows handed out so far end with the row of this key; the stream goes on after it.
    Key last;
    QSqlQuery declare; // active until its answer has been checked
    bool firstBatch = true;
    QSqlQuery current;
    QList<QSqlQuery> ahead;
    // The batch read, when its cells go to the block without the driver's values between.
    const PGresult *result = nullptr;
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

void PostgresTable::selectionChanged()
{
    m_stream.reset();
    SqlTable::selectionChanged();
}

RecordBlockRef PostgresTable::recordBlock(const Key &from, Direction direction, bool inclusive,
                                          int count)
{
    const bool forward = direction == Direction::Forward;
    const int transaction = connection()->transactionNumber();
    // A stream serves the read that goes on where its last one ended, in its transaction on
    // the connection it was begun on.
    if (m_stream &&
        (!forward || inclusive || from != m_stream->last || m_stream->transaction != transaction ||
         m_stream->generation != connection()->generation()))
        m_stream.reset();
    if (!m_stream && transaction != 0 && forward && !inclusive && count >= StreamedRead &&
        !hasNullableKey())
        startStream(from);
    if (!m_stream)
        return SqlTable::recordBlock(from, direction, inclusive, count);
    return streamed(from, count);
}

void PostgresTable::startStream(const Key &from)
{
    // Bounds the wait for the first batch in time, and opens a lost connection again, which
    // ends the transaction: the read then goes as any other.
    connection()->reopenIfLost(CannotReadTable, context());
    const QSqlDatabase db = connection()->database();
    auto stream = std::make_unique<Stream>(db);
    stream->transaction = connection()->transactionNumber();
    stream->generation = connection()->generation();
    if (stream->transaction == 0)
        return;
    const QString cursor = u"countrysum_walk_%1"_s.arg(++m_cursors);
    stream->fetch = u"FETCH FORWARD %1 FROM %2"_s.arg(FetchRows).arg(cursor);
    stream->firstFetch = u"FETCH FORWARD %1 FROM %2"_s.arg(FirstFetchRows).arg(cursor);
    stream->last = from;
    stream->declare.setForwardOnly(true);
    stream->declare.prepare(u"DECLARE %1 NO SCROLL CURSOR FOR "_s.arg(cursor) +
                            rangeSql(from, u">"_s, true, false));
    for (qsizetype i = 0; i < from.size(); ++i)
        stream->declare.bindValue(int(i), bindable(from.at(i)));
    m_stream = std::move(stream);
    // The cursor and its first two batches leave together, in one round trip.
    auto *driver = static_cast<PqDriver *>(db.driver());
    driver->setSendingAhead(true);
    m_stream->declare.exec();
    sendFetch(m_stream->firstFetch);
    sendFetch(m_stream->fetch);
    driver->setSendingAhead(false);
}

void PostgresTable::sendFetch(const QString &sql)
{
    QSqlQuery fetch(connection()->database());
    fetch.setForwardOnly(true);
    auto *driver = static_cast<PqDriver *>(connection()->database().driver());
    const bool alone = !driver->isSendingAhead();
    if (alone)
        driver->setSendingAhead(true);
    fetch.exec(sql);
    if (alone)
        driver->setSendingAhead(false);
    m_stream->ahead.append(fetch);
}

void PostgresTable::takeAhead()
{
    Stream &stream = *m_stream;
    const auto failed = [this](const QSqlError &error) {
        m_stream.reset();
        connection()->fail(CannotReadTable, error, context());
    };
    // A cursor that could not be declared makes its batches fail for that reason only.
    if (stream.declare.isActive()) {
        if (stream.declare.numRowsAffected() < 0)
            failed(stream.declare.lastError());
        stream.declare.finish();
    }
    stream.current = stream.ahead.takeFirst();
    const bool first = stream.firstBatch;
    stream.firstBatch = false;
    const int rows = stream.current.size();
    if (rows < 0)
        failed(stream.current.lastError());
    const auto *result =
        static_cast<const PGresult *>(stream.current.result()->handle().value<void *>());
    stream.result = result && readsStraight(result) ? result : nullptr;
    stream.row = 0;
    stream.rows = rows;
    // Two batches are on their way while this one is read, so that the server never waits for
    // the program to ask; a batch short of its size was the last.
    if (rows == (first ? FirstFetchRows : FetchRows) && stream.ahead.size() < 2)
        sendFetch(stream.fetch);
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
    // What has come of the batches sent ahead is taken in meanwhile, which lets the server go on.
    static_cast<PqDriver *>(connection()->database().driver())->receive();
    const RecordLayout &layout = recordLayout();
    auto block = std::make_unique<RecordBlock>(layout, count);
    while (block->rowCount() < count) {
        Stream &stream = *m_stream;
        if (stream.result) {
            if (stream.row < stream.rows) {
                addRow(*block, stream.result, stream.row++, layout.cellsPerRow);
                continue;
            }
        } else if (QSqlQuery &current = stream.current; current.isActive() && current.next()) {
            for (int i = 0; i < layout.cellsPerRow; ++i)
                block->addVariant(current.value(i));
            continue;
        }
        // The last batch has been read: the stream stands at the end.
        if (m_stream->ahead.isEmpty())
            break;
        takeAhead();
    }
    RecordBlockRef rows(std::move(block));
    if (rows->rowCount() > 0)
        m_stream->last = Record(rows, rows->rowCount() - 1).key();
    return rows;
}

} // namespace engine
