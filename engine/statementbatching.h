#pragma once

namespace engine {

// What a driver that can send several statements to the server in one exchange gives its
// connections (SqlConnection::setBatching()). It is optional: a driver that gives none has
// nothing to do here, and its tables read one statement at a time.
//
// The contract a driver keeps: statements run on the connection (QSqlQuery::exec()) between
// begin and end are only queued, and their exec() succeeds. They go to the server in one
// exchange with the next statement run after the end, behind it; their answers are read in
// order, after that statement's, each when its query's rows are first asked for (where one is
// asked for before another statement runs, the queued ones go alone). An error in one is
// reported at its own read (its query's next() fails and lastError() says why); it may keep
// those after it in the batch from running, each of which then says so at its read.
//
// Only a StatementBatch begins and ends a batch, so that none is left open.
class StatementBatching
{
public:
    StatementBatching() = default;
    StatementBatching(const StatementBatching &) = delete;
    StatementBatching &operator=(const StatementBatching &) = delete;
    virtual ~StatementBatching() = default;

private:
    friend class StatementBatch;
    // From now on, a statement run is queued.
    virtual void begin() = 0;
    // From now on, a statement run is sent, and the next one takes those queued with it.
    virtual void end() noexcept = 0;
};

// A batch open on a connection's StatementBatching for as long as it lives.
class StatementBatch
{
public:
    explicit StatementBatch(StatementBatching &batching) : m_batching(batching)
    {
        m_batching.begin();
    }
    StatementBatch(const StatementBatch &) = delete;
    StatementBatch &operator=(const StatementBatch &) = delete;
    ~StatementBatch() { m_batching.end(); }

private:
    StatementBatching &m_batching;
};

} // namespace engine
