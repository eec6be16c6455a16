#include "driver.h"

#include "engineerror.h"
#include "sqlqueryresult.h"

using namespace Qt::Literals::StringLiterals;

namespace engine {

namespace {

constexpr qint64 NumberedSize = 16 * 1024 * 1024;

} // namespace

Driver::Driver(std::shared_ptr<SqlConnection> connection, Dialect dialect, bool readOnly)
    : m_connection(std::move(connection)), m_dialect(std::move(dialect)), m_readOnly(readOnly)
{
}

std::unique_ptr<Table> Driver::openTable(const QString &name)
{
    const TableCatalog table = catalog(tableStem(name), name);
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
    return SqlQueryResult::run(m_connection, statement);
}

bool Driver::isSmallEnoughToNumber(qint64 bytes)
{
    return bytes <= NumberedSize;
}

EngineError Driver::aliasError(quint16 code, const QString &context, const Alias &alias)
{
    return EngineError::withContext(code, context, u"Alias: %1"_s.arg(alias.name()));
}

} // namespace engine
