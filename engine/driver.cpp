/*
 * Opens tables and queries over one shared connection and holds snapshots of it. Where table names
 * match by case, openTable() and openQuery() share a map from the lower-case name to the catalog's
 * spelling, so a table found by one need not be looked up by the other. A snapshot holds a
 * transaction, compares a change counter, or both, as snapshotWay() tells it.
 */
#include "driver.h"

#include "engineerror.h"
#include "localsql.h"
#include "sqlqueryresult.h"

#include <QSqlDriver>
#include <QSqlQuery>

using namespace Qt::Literals::StringLiterals;

namespace engine {

namespace {

constexpr qint64 NumberedSize = qint64{16} * 1024 * 1024;

// One state held by a read-only transaction, or, where the database has none that leaves
// writers free, the commits of others counted.
class SqlSnapshot : public ReadSnapshot
{
public:
    SqlSnapshot(std::shared_ptr<SqlConnection> connection, const Driver::SnapshotWay &way)
        : m_connection(std::move(connection)), m_changeCounter(way.changeCounter)
    {
        m_connection->checkReadable(CannotReadTable, u"Reading one state"_s);
        if (!way.begin.isEmpty()) {
            m_connection->beginTransaction(way.begin, CannotReadTable, u"Reading one state"_s);
            m_inTransaction = true;
        }
        if (!m_changeCounter.isEmpty())
            m_changes = changes();
        m_generation = m_connection->generation();
    }

    ~SqlSnapshot() override
    {
        // A snapshot that only counts changes began no transaction and has none to end.
        if (m_inTransaction)
            m_connection->endTransaction(m_generation);
    }

    void check() override
    {
        // A changed generation is enough to fail, and the counter is then not queried. With the
        // generation unchanged, a counter that read 7 at the beginning and reads 8 now means that
        // the reads may span a commit.
        if (m_connection->generation() != m_generation ||
            (!m_changeCounter.isEmpty() && changes() != m_changes)) {
            throw EngineError::withContext(
                ChangedWhileRead, u"What was read is of more than one moment: read it again"_s);
        }
    }

private:
    QVariant changes()
    {
        QSqlQuery query =
            m_connection->run(m_changeCounter, {}, CannotReadTable, u"Reading one state"_s);
        return query.next() ? query.value(0) : QVariant();
    }

    // Shared, so that the connection outlives the snapshot, whose destructor may still have to end
    // the transaction on it.
    std::shared_ptr<SqlConnection> m_connection;
    QString m_changeCounter;
    QVariant m_changes;
    int m_generation = 0;
    bool m_inTransaction = false;
};

} // namespace

Driver::Driver(std::shared_ptr<SqlConnection> connection, Dialect dialect, bool readOnly)
    : m_connection(std::move(connection)), m_dialect(std::move(dialect)), m_readOnly(readOnly)
{
}

std::unique_ptr<Table> Driver::openTable(const QString &name)
{
    const TableCatalog table = catalog(tableStem(name), name);
    // For a table the catalog spells Country, opening "COUNTRY.db" stores country as the key and
    // Country as the value. This comes before the key check below, so a table refused for having
    // no primary key can still be found by openQuery().
    if (matchesTableNamesByCase())
        m_tableNames.insert(tableStem(name).toLower(), table.name);
    // Rows are read by key ranges: a table without a key could not be browsed.
    if (table.keyColumns.isEmpty()) {
        throw EngineError::withContext(CannotReadTable, u"Table: %1"_s.arg(name),
                                       u"The table has no primary key"_s);
    }
    return makeTable(table);
}

std::unique_ptr<SqlTable> Driver::makeTable(const TableCatalog &table)
{
    return std::make_unique<SqlTable>(m_connection, table, m_dialect, cheapNumbering(table));
}

std::unique_ptr<Table> Driver::openQuery(const QString &statement)
{
    // A result that was sent for ahead is used up first; null means there is none for this
    // statement, and it is run now.
    if (std::unique_ptr<Table> ahead = queryAhead(statement))
        return ahead;
    if (!matchesTableNamesByCase())
        return SqlQueryResult::run(m_connection, statement);
    // The table is found as openTable() finds it: a table opened already is not looked for
    // again, which would cost a round trip to the server.
    const QString spelt = LocalSql::withTableName(statement, [this](const QString &name) {
        auto found = m_tableNames.constFind(name.toLower());
        if (found == m_tableNames.constEnd()) {
            try {
                // The insertion happens only once catalog() has returned, so a name that was not
                // found is not remembered and is looked up again by the next statement.
                found = m_tableNames.insert(name.toLower(), catalog(name, name).name);
            } catch (const EngineError &error) {
                // A view, or no table: the server names what it finds.
                if (error.code() != TableNotFound && error.code() != CannotReadTable)
                    throw;
                return QString();
            }
        }
        // Escaped as an identifier, so that capitals in the spelling found keep their case in the
        // statement.
        return m_connection->database().driver()->escapeIdentifier(*found, QSqlDriver::TableName);
    });
    return SqlQueryResult::run(m_connection, spelt);
}

std::unique_ptr<ReadSnapshot> Driver::beginSnapshot()
{
    return std::make_unique<SqlSnapshot>(m_connection, snapshotWay());
}

Driver::SnapshotWay Driver::snapshotWay()
{
    // Repeatable read gives every statement of the transaction the state its first one saw. The
    // counter is left empty, so check() compares only the connection's generation.
    return {u"START TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"_s, {}};
}

bool Driver::isSmallEnoughToNumber(qint64 bytes)
{
    // The limit itself is included: 16777216 bytes is small enough, one byte more is not.
    return bytes <= NumberedSize;
}

EngineError Driver::aliasError(quint16 code, const QString &context, const Alias &alias)
{
    return EngineError::withContext(code, context, u"Alias: %1"_s.arg(alias.name()));
}

} // namespace engine
