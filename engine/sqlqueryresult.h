#pragma once

#include "localsql.h"
#include "sqlconnection.h"
#include "table.h"

namespace engine {

// The result of a statement, read whole when it runs and read-only: meant for small results
// such as the totals of an aggregate query. Its rows are keyed by their position.
class SqlQueryResult : public Table
{
public:
    // Runs a statement in the engine's local SQL on a connection. Returns nullptr when the
    // statement gives no result set. Throws EngineError when it cannot be prepared or run.
    static std::unique_ptr<SqlQueryResult> run(const std::shared_ptr<SqlConnection> &connection,
                                               const QString &statement);
    // The result of a query prepared from the local statement and run on the connection,
    // whose answer the driver may still be waiting for. Throws as run() does.
    static std::unique_ptr<SqlQueryResult> take(SqlConnection &connection, QSqlQuery &query,
                                                const LocalSql &local);

    RecordBlockRef recordBlock(const Key &from, Direction direction, bool inclusive,
                               int count) override;
    qint64 rowCount() override { return m_rows.size(); }
    bool numbersRowsCheaply() override { return true; }
    qint64 rowNumber(const Key &key) override { return key.value(0).toLongLong() + 1; }
    std::optional<Record> recordAt(qint64 number) override;
    Key insertRow(const QVariantList &values) override;
    Key updateRow(const Record &before, const QVariantList &values) override;
    void deleteRow(const Record &before) override;

private:
    SqlQueryResult(QList<Column> columns, QList<QVariantList> rows);
    [[noreturn]] void refuseChange() const;
    // Throws the error of a statement that could not be run.
    [[noreturn]] static void failedRun(SqlConnection &connection, const QSqlQuery &query);

    QList<QVariantList> m_rows;
};

} // namespace engine
