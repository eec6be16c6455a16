#include "sqlconnection.h"

#include "callaside.h"
#include "record.h"

#include <QAtomicInt>
#include <QScopeGuard>
#include <QSqlError>

using namespace Qt::Literals::StringLiterals;

namespace engine {

SqlConnection::~SqlConnection()
{
    if (m_watch)
        m_watch->closing();
    // The temporary handle is gone at the end of this statement, so it is not in use when
    // removeDatabase() runs.
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

std::shared_ptr<SqlConnection> SqlConnection::add(const QString &qtDriver, const QString &prefix,
                                                  const QString &driver)
{
    static QAtomicInt counter;
    const QString name = u"countrysum-%1-%2"_s.arg(prefix).arg(counter.fetchAndAddRelaxed(1));
    auto connection = std::make_shared<SqlConnection>(name);
    // On a throw the shared pointer goes too, and its destructor removes the name again.
    if (!QSqlDatabase::addDatabase(qtDriver, name).isValid())
        throw EngineError::withContext(DriverNotLoaded, u"Driver: %1"_s.arg(driver));
    return connection;
}

QVariant SqlConnection::bindable(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<StoredText>())
        return value.value<StoredText>().bytes;
    return value;
}

void SqlConnection::execute(QSqlQuery &query, const QVariantList &values, quint16 code,
                            const QString &context)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), bindable(values.at(i)));
    if (!exec(query)) {
        const QSqlError error = query.lastError();
        query.finish();
        fail(code, error, context);
    }
}

bool SqlConnection::exec(QSqlQuery &query, const QString *sql)
{
    const auto run = [&] { return sql ? query.exec(*sql) : query.exec(); };
    if (!m_statementsAside)
        return run();
    // The helper thread runs the statement and nothing else: the query and its connection are
    // not used elsewhere until it has ended.
    bool ran = false;
    if (m_asideStop.arm)
        m_asideStop.arm();
    const auto disarm = qScopeGuard([this] {
        if (m_asideStop.disarm)
            m_asideStop.disarm();
    });
    CallAside::run([&] { ran = run(); }, m_asideStop.stop);
    return ran;
}

QSqlQuery SqlConnection::run(const QString &sql, const QVariantList &values, quint16 code,
                             const QString &context)
{
    // Must come before the query is made: a statement prepared on the old session would not
    // survive the reopening. execute() does not reopen for the same reason.
    reopenIfLost(code, context);
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(code, query.lastError(), context);
    execute(query, values, code, context);
    return query;
}

void SqlConnection::command(const QString &sql, quint16 code, const QString &context)
{
    reopenIfLost(code, context);
    QSqlQuery query(database());
    if (!exec(query, &sql)) {
        const QSqlError error = query.lastError();
        query.finish();
        fail(code, error, context);
    }
}

int SqlConnection::keepStatements(std::function<void()> drop)
{
    m_statementHolders.append({++m_lastHolder, std::move(drop)});
    return m_lastHolder;
}

void SqlConnection::forgetStatements(int handle)
{
    m_statementHolders.removeIf([handle](const auto &holder) { return holder.first == handle; });
}

void SqlConnection::checkAlive()
{
    // A transaction that a failed statement ended may refuse every statement until it is
    // rolled back, on a connection that is well: the watch tells. So is one whose probe was
    // stopped as the user asked the program to stop.
    QSqlQuery probe(database());
    if (probe.exec(u"SELECT 1"_s)) {
        m_lost = false;
        return;
    }
    const QSqlError error = probe.lastError();
    const auto stopped = [this, &error] {
        const QList<ErrorEntry> cause = m_watch->causeOf(error);
        return !cause.isEmpty() && cause.first().code == StatementStopped;
    };
    m_lost = !(m_watch && (m_watch->refusedInFailedTransaction(error) || stopped()));
}

void SqlConnection::beginTransaction(const QString &sql, quint16 code, const QString &context)
{
    command(sql, code, context);
    // Recorded after command(), which may itself reopen the connection: if generation 2 was lost,
    // the transaction begins in generation 3, and that is the number to keep.
    m_transaction = m_generation;
    ++m_transactionNumber;
}

bool SqlConnection::runWithNext(quint16 code, const QString &context,
                                const std::function<void()> &queue)
{
    reopenIfLost(code, context);
    if (!m_batching)
        return false;
    const StatementBatch batch(*m_batching);
    queue();
    return true;
}

void SqlConnection::endTransaction(int generation) noexcept
{
    // Cleared first, so inTransaction() is false whichever way this ends. A transaction begun in
    // generation 3 gets no COMMIT once the connection is at 4, where it could end a newer one.
    m_transaction.reset();
    if (m_lost || generation != m_generation || (m_watch && m_watch->lossCause().code != NoError))
        return;
    try {
        if (m_watch)
            m_watch->calling();
        QSqlQuery end(database());
        if (!end.exec(u"COMMIT"_s)) {
            // A transaction a failed statement left aborted ends with a rollback.
            end.exec(u"ROLLBACK"_s);
        }
    } catch (...) {
    }
}

void SqlConnection::fail(quint16 code, const QSqlError &error, const QString &context)
{
    checkAlive();
    const EngineError failure = EngineError::fromSql(code, error, context);
    if (!m_lost) {
        const QList<ErrorEntry> cause = m_watch ? m_watch->causeOf(error) : QList<ErrorEntry>{};
        if (cause.isEmpty())
            throw failure;
        throw EngineError(cause.first().code, cause + failure.entries());
    }
    const ErrorEntry cause = m_watch ? m_watch->lossCause() : ErrorEntry{};
    m_cutOff = cause.code != NoError;
    if (m_cutOff)
        m_watch->cutOffWhileWaiting();
    if (m_watch)
        m_watch->closing();
    QList<ErrorEntry> entries{{code, {}, context}};
    if (cause.code != NoError) {
        // The driver's text would only tell of the closing that cut the wait short.
        entries.prepend(cause);
        throw EngineError(cause.code, entries);
    }
    for (const ErrorEntry &entry : failure.entries()) {
        if (!entry.nativeCode.isEmpty())
            entries.append(entry);
    }
    throw EngineError(ConnectionLost, entries);
}

void SqlConnection::checkChangeable(quint16 code, const QString &context) const
{
    const QList<ErrorEntry> refusal = m_watch ? m_watch->changeRefusal() : QList<ErrorEntry>{};
    if (!refusal.isEmpty())
        throw EngineError(refusal.first().code, refusal + QList<ErrorEntry>{{code, {}, context}});
}

void SqlConnection::checkReadable(quint16 code, const QString &context) const
{
    const QList<ErrorEntry> refusal = m_watch ? m_watch->readRefusal() : QList<ErrorEntry>{};
    if (!refusal.isEmpty())
        throw EngineError(refusal.first().code, refusal + QList<ErrorEntry>{{code, {}, context}});
}

void SqlConnection::reopenIfLost(quint16 code, const QString &context)
{
    // A call cut off while it waited has failed and marked the connection lost; a cut off
    // found here came while no call was waiting, and is mended without a word.
    if (m_watch && m_watch->lossCause().code != NoError)
        m_lost = true;
    // A session that the server ended meanwhile is opened again, so the statement runs on the
    // server that now takes its place.
    const bool ended = !m_lost && m_watch && m_watch->endedWhileIdle();
    if (ended)
        m_lost = true;
    if (!m_lost) {
        if (m_watch)
            m_watch->calling();
        return;
    }
    const auto holders = m_statementHolders;
    for (const auto &holder : holders)
        holder.second();
    QSqlDatabase db = database();
    if (m_watch)
        m_watch->closing();
    db.close();
    // The server may take another password by now.
    if (!db.open() && !(m_watch && m_watch->loginAgain(db) && db.open())) {
        if (!ended)
            throw EngineError::fromSql(CannotOpenDatabase, db.lastError());
        // The statement was never sent: it failed as on a connection lost under it.
        QList<ErrorEntry> entries;
        if (code != NoError)
            entries.append({code, {}, context});
        entries += EngineError::fromSql(ConnectionLost, db.lastError()).entries();
        throw EngineError(ConnectionLost, entries);
    }
    if (m_watch)
        m_watch->opened(db);
    m_lost = false;
    m_cutOff = false;
    ++m_generation;
    // Before anything else runs: a session cut off may still be carrying out what it was sent.
    m_cutOffEnded = !m_watch || m_watch->endCutOffSessions(db);
}

SqlConnection::CutOffChange SqlConnection::endCutOffSession()
{
    if (!m_lost || !m_cutOff)
        return CutOffChange::NotCutOff;
    try {
        reopenIfLost();
    } catch (const EngineError &) {
        return CutOffChange::Unknown;
    }
    return m_cutOffEnded ? CutOffChange::Ended : CutOffChange::Unknown;
}

} // namespace engine
