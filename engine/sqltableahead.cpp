#include "sqltable.h"

#include <QCoreApplication>
#include <QSqlError>

using namespace Qt::Literals::StringLiterals;

// What a table knows ahead of asking: the rows and counts sent to the server with another
// statement in the same round trip (see SqlConnection::runWithNext()), kept until the table
// runs its next statement or, for those read with a change, until the event loop comes back.

namespace engine {

bool SqlTable::isKnown(const Known &known) const
{
    // Outside a transaction, what the last statement told stands until the next one; in one,
    // only what was read in it.
    const int transaction = m_connection->transactionNumber();
    return known.statement != 0 && (transaction == 0 || transaction == known.transaction);
}

QList<const SqlTable::Known *> SqlTable::knowns() const
{
    QList<const Known *> list;
    if (m_known.statement == m_statementCount && isKnown(m_known))
        list.append(&m_known);
    // A transaction holds one state to its end: its first rows stand while it lasts.
    if (m_start.transaction != 0 && m_start.transaction == m_connection->transactionNumber())
        list.append(&m_start);
    return list;
}

void SqlTable::remember(Known known)
{
    known.statement = m_statementCount;
    m_known = known;
    if (known.transaction != 0 && !known.runs.isEmpty() && known.runs.first().from.isEmpty() &&
        known.runs.first().forward)
        m_start = std::move(known);
}

std::optional<RecordBlockRef> SqlTable::knownRows(const Key &from, bool forward, bool inclusive,
                                                  int count)
{
    // Outside a transaction, only the rows read with a change stand, for the reads that follow
    // it at once; what else was read may have changed since, as another user's change to the
    // table's columns would show.
    const bool inTransaction = m_connection->transactionNumber() != 0;
    for (const Known *known : knowns()) {
        for (const Run &run : known->runs) {
            if (run.forward != forward)
                continue;
            if (!inTransaction && (run.from.isEmpty() || !m_aroundUsable || !*m_aroundUsable))
                continue;
            const RecordBlock &rows = *run.rows.get();
            qsizetype start = -1;
            if (run.from == from && run.inclusive == inclusive) {
                start = 0;
            } else if (!inclusive && !from.isEmpty()) {
                for (qsizetype i = 0; i < rows.rowCount() && start < 0; ++i) {
                    if (Record(run.rows, i).key() == from)
                        start = i + 1;
                }
            }
            if (start < 0)
                continue;
            const qsizetype available = rows.rowCount() - start;
            // A run shorter than its limit holds every row there is on its side.
            if (available < count && rows.rowCount() >= run.limit)
                continue;
            if (start == 0 && available <= count && run.limit == count) {
                const Known served = *known;
                remember(served);
                return run.rows;
            }
            auto block = std::make_unique<RecordBlock>(rows.layout(), count);
            for (qsizetype r = start; r < start + std::min<qsizetype>(count, available); ++r) {
                for (int c = 0; c < rows.layout().cellsPerRow; ++c)
                    block->addVariant(rows.value(r, c));
            }
            const Known served = *known;
            remember(served);
            return RecordBlockRef(std::move(block));
        }
    }
    return std::nullopt;
}

void SqlTable::numberRun(Known &known, const Run &run, qint64 first, int step) const
{
    if (!run.rows)
        return;
    for (qsizetype i = 0; i < run.rows->rowCount(); ++i)
        known.numbers.append({Record(run.rows, i).key(), first + i * step});
}

QSqlQuery *SqlTable::queue(const QString &sql, const QVariantList &values)
{
    auto it = m_aheadStatements.find(sql);
    if (it == m_aheadStatements.end()) {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            return nullptr;
        it = m_aheadStatements.insert(sql, query);
    }
    for (qsizetype i = 0; i < values.size(); ++i)
        it->bindValue(int(i), bindable(values.at(i)));
    if (!it->exec())
        return nullptr;
    return &*it;
}

std::optional<qint64> SqlTable::queuedNumber(QSqlQuery *query)
{
    if (!query)
        return std::nullopt;
    std::optional<qint64> number;
    if (query->next())
        number = query->value(0).toLongLong();
    query->finish();
    return number;
}

RecordBlockRef SqlTable::queuedRows(QSqlQuery *query, int limit)
{
    if (!query)
        return {};
    auto block = std::make_unique<RecordBlock>(m_layout, limit);
    while (query->next()) {
        for (int i = 0; i < m_layout.cellsPerRow; ++i)
            block->addVariant(query->value(i));
    }
    const bool failed = query->lastError().isValid();
    query->finish();
    return failed ? RecordBlockRef() : RecordBlockRef(std::move(block));
}

SqlTable::Ahead SqlTable::queueAround(const Key &key)
{
    Ahead ahead;
    if (!m_runsWithNext || m_nullableKey || key.size() != m_keyColumns.size() ||
        std::any_of(key.begin(), key.end(), [](const QVariant &v) { return v.isNull(); }))
        return ahead;
    const bool numbered = numbersRowsCheaply();
    // Enough rows on either side for the rows shown around it.
    ahead.limit = std::clamp(m_largestRead, 64, 1024);
    ahead.key = key;
    ahead.generation = m_aheadGeneration;
    // Comes before a change, whose error it gives when the connection cannot be opened again.
    m_connection->runWithNext(CannotChangeTable, u"Table: %1"_s.arg(name()), [&] {
        const QVariantList limited = key + QVariantList{ahead.limit};
        ahead.forward = queue(rangeSql(key, u">="_s, true, true), limited);
        ahead.backward = queue(rangeSql(key, u"<"_s, false, true), limited);
        if (numbered) {
            ahead.before = queue(countBeforeSql(key), key);
            ahead.count = queue(countSql(), {});
        }
    });
    return ahead;
}

SqlTable::Ahead SqlTable::queueAt(qint64 number)
{
    Ahead ahead;
    if (!m_runsWithNext || m_nullableKey || !numbersRowsCheaply())
        return ahead;
    ahead.limit = std::clamp(m_largestRead, 64, 1024);
    ahead.number = number;
    ahead.generation = m_aheadGeneration;
    // Two texts, for a queued statement is kept by its text.
    const QString rows = selectList() + keyOrder(true);
    const qint64 before = std::min<qint64>(ahead.limit, number - 1);
    m_connection->runWithNext(CannotReadTable, u"Table: %1"_s.arg(name()), [&] {
        ahead.forward = queue(rows + m_dialect.limit + u" OFFSET ?"_s, {ahead.limit, number - 1});
        ahead.backward =
            queue(rows + u" OFFSET ?"_s + m_dialect.limit, {number - 1 - before, before});
        ahead.count = queue(countSql(), {});
    });
    return ahead;
}

void SqlTable::takeAround(const Ahead &ahead)
{
    if (ahead.number == 0)
        m_start = {};
    if (!ahead.forward || ahead.generation != m_aheadGeneration)
        return;
    Known known{m_statementCount, m_connection->transactionNumber(), {}, {}, {}};
    const RecordBlockRef forward = queuedRows(ahead.forward, ahead.limit);
    RecordBlockRef backward = queuedRows(ahead.backward, ahead.limit);
    known.count = queuedNumber(ahead.count);
    std::optional<qint64> before = queuedNumber(ahead.before);
    if (ahead.number > 0) {
        // The rows read by number stand only where they begin at the row read on its own.
        if (!forward || forward->rowCount() == 0 || Record(forward, 0).key() != ahead.key)
            return;
        before = ahead.number - 1;
        if (backward) {
            auto reversed = std::make_unique<RecordBlock>(backward->layout(), ahead.limit);
            for (qsizetype r = backward->rowCount() - 1; r >= 0; --r) {
                for (int c = 0; c < backward->layout().cellsPerRow; ++c)
                    reversed->addVariant(backward->value(r, c));
            }
            backward = RecordBlockRef(std::move(reversed));
        }
    }
    if (forward)
        known.runs.append(Run{ahead.key, true, true, ahead.limit, forward});
    if (backward)
        known.runs.append(Run{ahead.key, false, false, ahead.limit, backward});
    if (before) {
        // The first row from the key on is the one after the rows before it.
        for (const Run &run : std::as_const(known.runs))
            numberRun(known, run, run.forward ? *before + 1 : *before, run.forward ? 1 : -1);
    }
    remember(known);
    // The rows stand until the event loop comes back.
    m_aroundUsable = std::make_shared<bool>(true);
    if (QCoreApplication *application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            application,
            [usable = std::weak_ptr<bool>(m_aroundUsable)] {
                if (const std::shared_ptr<bool> flag = usable.lock())
                    *flag = false;
            },
            Qt::QueuedConnection);
    }
}

} // namespace engine
