#include "sqltableahead.h"

#include <QCoreApplication>
#include <QSqlError>

using namespace Qt::Literals::StringLiterals;

namespace engine {

std::optional<RecordBlockRef> SqlTable::ReadAhead::read(const Key &from, bool forward,
                                                        bool inclusive, int count)
{
    if (std::optional<RecordBlockRef> known = knownRows(from, forward, inclusive, count))
        return *known;
    if (!forward)
        m_largestRead = std::max(m_largestRead, count);
    // A read from either end brings the count with it, which numbers its rows.
    if (!from.isEmpty())
        return std::nullopt;
    const QString op = forward ? (inclusive ? u">="_s : u">"_s) : (inclusive ? u"<="_s : u"<"_s);
    auto block = std::make_unique<RecordBlock>(m_table.m_layout, count);
    QSqlQuery *counter = nullptr;
    if (!m_table.m_nullableKey && m_table.numbersRowsCheaply())
        m_table.m_connection->runWithNext(CannotReadTable, u"Table: %1"_s.arg(m_table.name()),
                                          [&] { counter = queue(m_table.countSql(), {}); });
    const int generation = m_aheadGeneration;
    m_table.readRows(*block, m_table.rangeSql(from, op, forward, true), from + QVariantList{count});
    RecordBlockRef rows(std::move(block));
    Known known{m_table.m_statementCount, m_table.m_connection->transactionNumber(), {}, {}, {}};
    known.runs.append(Run{from, forward, inclusive, count, rows});
    // Columns read again meanwhile dropped the queued statements.
    known.count = queuedNumber(generation == m_aheadGeneration ? counter : nullptr);
    if (forward)
        numberRun(known, known.runs.first(), 1, 1);
    else if (known.count)
        numberRun(known, known.runs.first(), *known.count, -1);
    remember(known);
    return rows;
}

std::optional<qint64> SqlTable::ReadAhead::rowCount()
{
    for (const Known *known : knowns()) {
        if (known->count)
            return *known->count;
    }
    // In a transaction, the count comes with the rows from the start: a walk over them most
    // often follows. They are read as the walk reads them, so that a statement made stale by
    // another user's change to the columns says so here.
    const int transaction = m_table.m_connection->transactionNumber();
    if (transaction != 0 && !m_table.m_nullableKey) {
        QSqlQuery *counter = nullptr;
        m_table.m_connection->runWithNext(CannotCountRows, u"Table: %1"_s.arg(m_table.name()),
                                          [&] { counter = queue(m_table.countSql(), {}); });
        const int generation = m_aheadGeneration;
        const int firstRows = Cursor::FirstBatch;
        auto block = std::make_unique<RecordBlock>(m_table.m_layout, firstRows);
        m_table.readRows(*block, m_table.rangeSql({}, u">"_s, true, true), {firstRows});
        Known known{m_table.m_statementCount,
                    transaction,
                    {},
                    queuedNumber(generation == m_aheadGeneration ? counter : nullptr),
                    {}};
        known.runs.append(Run{{}, true, false, firstRows, RecordBlockRef(std::move(block))});
        numberRun(known, known.runs.first(), 1, 1);
        remember(known);
        if (known.count)
            return *known.count;
    }
    return std::nullopt;
}

void SqlTable::ReadAhead::counted(qint64 count, int transaction)
{
    remember(Known{m_table.m_statementCount, transaction, {}, count, {}});
}

std::optional<qint64> SqlTable::ReadAhead::rowNumber(const Key &key) const
{
    for (const Known *known : knowns()) {
        for (const auto &[k, number] : known->numbers) {
            if (k == key)
                return number;
        }
    }
    return std::nullopt;
}

void SqlTable::ReadAhead::forget()
{
    m_aheadStatements.clear();
    ++m_aheadGeneration;
    m_known = {};
    m_start = {};
}

bool SqlTable::ReadAhead::isKnown(const Known &known) const
{
    // Outside a transaction, what the last statement told stands until the next one; in one,
    // only what was read in it.
    const int transaction = m_table.m_connection->transactionNumber();
    return known.statement != 0 && (transaction == 0 || transaction == known.transaction);
}

QList<const SqlTable::ReadAhead::Known *> SqlTable::ReadAhead::knowns() const
{
    QList<const Known *> list;
    if (m_known.statement == m_table.m_statementCount && isKnown(m_known))
        list.append(&m_known);
    // A transaction holds one state to its end: its first rows stand while it lasts.
    if (m_start.transaction != 0 &&
        m_start.transaction == m_table.m_connection->transactionNumber())
        list.append(&m_start);
    return list;
}

void SqlTable::ReadAhead::remember(Known known)
{
    known.statement = m_table.m_statementCount;
    m_known = known;
    if (known.transaction != 0 && !known.runs.isEmpty() && known.runs.first().from.isEmpty() &&
        known.runs.first().forward)
        m_start = std::move(known);
}

std::optional<RecordBlockRef> SqlTable::ReadAhead::knownRows(const Key &from, bool forward,
                                                             bool inclusive, int count)
{
    // Outside a transaction, only the rows read with a change stand, for the reads that follow
    // it at once; what else was read may have changed since, as another user's change to the
    // table's columns would show.
    const bool inTransaction = m_table.m_connection->transactionNumber() != 0;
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

void SqlTable::ReadAhead::numberRun(Known &known, const Run &run, qint64 first, int step) const
{
    if (!run.rows)
        return;
    for (qsizetype i = 0; i < run.rows->rowCount(); ++i)
        known.numbers.append({Record(run.rows, i).key(), first + i * step});
}

QString SqlTable::ReadAhead::countBeforeSql(const Key &key) const
{
    return u"SELECT COUNT(*) FROM %1 WHERE %2"_s.arg(m_table.tableIdentifier(),
                                                     m_table.keyCondition(u"<"_s, key));
}

QSqlQuery *SqlTable::ReadAhead::queue(const QString &sql, const QVariantList &values)
{
    auto it = m_aheadStatements.find(sql);
    if (it == m_aheadStatements.end()) {
        QSqlQuery query(m_table.m_db);
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            return nullptr;
        it = m_aheadStatements.insert(sql, query);
    }
    for (qsizetype i = 0; i < values.size(); ++i)
        it->bindValue(int(i), SqlConnection::bindable(values.at(i)));
    if (!it->exec())
        return nullptr;
    return &*it;
}

std::optional<qint64> SqlTable::ReadAhead::queuedNumber(QSqlQuery *query)
{
    if (!query)
        return std::nullopt;
    std::optional<qint64> number;
    if (query->next())
        number = query->value(0).toLongLong();
    query->finish();
    return number;
}

RecordBlockRef SqlTable::ReadAhead::queuedRows(QSqlQuery *query, int limit)
{
    if (!query)
        return {};
    auto block = std::make_unique<RecordBlock>(m_table.m_layout, limit);
    while (query->next()) {
        for (int i = 0; i < m_table.m_layout.cellsPerRow; ++i)
            block->addVariant(query->value(i));
    }
    const bool failed = query->lastError().isValid();
    query->finish();
    return failed ? RecordBlockRef() : RecordBlockRef(std::move(block));
}

SqlTable::ReadAhead::Ahead SqlTable::ReadAhead::queueAround(const Key &key)
{
    Ahead ahead;
    if (m_table.m_nullableKey || key.size() != m_table.m_keyColumns.size() ||
        std::any_of(key.begin(), key.end(), [](const QVariant &v) { return v.isNull(); }))
        return ahead;
    const bool numbered = m_table.numbersRowsCheaply();
    // Enough rows on either side for the rows shown around it.
    ahead.limit = std::clamp(m_largestRead, 64, 1024);
    ahead.key = key;
    ahead.generation = m_aheadGeneration;
    // Comes before a change, whose error it gives when the connection cannot be opened again.
    m_table.m_connection->runWithNext(CannotChangeTable, u"Table: %1"_s.arg(m_table.name()), [&] {
        const QVariantList limited = key + QVariantList{ahead.limit};
        ahead.forward = queue(m_table.rangeSql(key, u">="_s, true, true), limited);
        ahead.backward = queue(m_table.rangeSql(key, u"<"_s, false, true), limited);
        if (numbered) {
            ahead.before = queue(countBeforeSql(key), key);
            ahead.count = queue(m_table.countSql(), {});
        }
    });
    return ahead;
}

SqlTable::ReadAhead::Ahead SqlTable::ReadAhead::queueAt(qint64 number)
{
    Ahead ahead;
    if (m_table.m_nullableKey || !m_table.numbersRowsCheaply())
        return ahead;
    ahead.limit = std::clamp(m_largestRead, 64, 1024);
    ahead.number = number;
    ahead.generation = m_aheadGeneration;
    // Two texts, for a queued statement is kept by its text.
    const QString rows = m_table.selectList() + m_table.keyOrder(true);
    const qint64 before = std::min<qint64>(ahead.limit, number - 1);
    m_table.m_connection->runWithNext(CannotReadTable, u"Table: %1"_s.arg(m_table.name()), [&] {
        ahead.forward =
            queue(rows + m_table.m_dialect.limit + u" OFFSET ?"_s, {ahead.limit, number - 1});
        ahead.backward =
            queue(rows + u" OFFSET ?"_s + m_table.m_dialect.limit, {number - 1 - before, before});
        ahead.count = queue(m_table.countSql(), {});
    });
    return ahead;
}

void SqlTable::ReadAhead::takeAround(const Ahead &ahead)
{
    if (ahead.number == 0)
        m_start = {};
    if (!ahead.forward || ahead.generation != m_aheadGeneration)
        return;
    Known known{m_table.m_statementCount, m_table.m_connection->transactionNumber(), {}, {}, {}};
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
