/*
 * Runs a statement in the engine's local SQL and serves its answer from memory as a read-only
 * table. run() prepares and executes the statement, and take() copies the columns and rows out of
 * the query. After that, reads need no connection: a row's position in m_rows, counted from 0, is
 * its key, and recordBlock() walks the list up or down from there. The change methods end in
 * refuseChange(), which throws.
 */
#include "sqlqueryresult.h"

#include "engineerror.h"
#include "localsql.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

using namespace Qt::Literals::StringLiterals;

namespace engine {

namespace {

// Serves take() where the local statement gives no kind for a column. A type outside the list
// becomes Unknown.
FieldKind kindOf(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Double:
        return FieldKind::Float;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return FieldKind::LargeInt;
    case QMetaType::Bool:
        return FieldKind::Boolean;
    case QMetaType::QString:
        return FieldKind::String;
    case QMetaType::QByteArray:
        return FieldKind::Blob;
    case QMetaType::QDate:
        return FieldKind::Date;
    case QMetaType::QDateTime:
        return FieldKind::DateTime;
    default:
        return FieldKind::Unknown;
    }
}

} // namespace

SqlQueryResult::SqlQueryResult(QList<Column> columns, QList<QVariantList> rows)
    : Table(u"query"_s, std::move(columns), true), m_rows(std::move(rows))
{
}

std::unique_ptr<SqlQueryResult>
SqlQueryResult::run(const std::shared_ptr<SqlConnection> &connection, const QString &statement)
{
    connection->reopenIfLost();
    QSqlDatabase db = connection->database();
    const LocalSql local(statement, [&db](const QString &name) {
        return db.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
    });
    QSqlQuery query(db);
    // Set before prepare(), as Qt asks. take() walks the answer just once, from the first row to
    // the last.
    query.setForwardOnly(true);
    if (!query.prepare(local.statement()))
        connection->fail(CannotPrepareQuery, query.lastError(), {});
    // An aggregate over a large table works long before its row comes.
    if (!connection->exec(query))
        failedRun(*connection, query);
    return take(*connection, query, local);
}

void SqlQueryResult::failedRun(SqlConnection &connection, const QSqlQuery &query)
{
    // A driver may prepare on the server with the first run: a statement the server cannot
    // compile (such as a table that is not there) is one that could not be prepared.
    connection.fail(connection.notCompiled(query) ? CannotPrepareQuery : CannotExecuteQuery,
                    query.lastError(), {});
}

std::unique_ptr<SqlQueryResult> SqlQueryResult::take(SqlConnection &connection, QSqlQuery &query,
                                                     const LocalSql &local)
{
    // The size waits for the answer of a statement sent ahead, which tells whether it ran.
    if (query.size() < 0 && query.lastError().isValid())
        failedRun(connection, query);
    if (!query.isSelect())
        return nullptr;

    const QSqlRecord record = query.record();
    QList<Column> columns;
    for (int i = 0; i < record.count(); ++i) {
        // Fields beyond the local names, or with an empty local name, go by the driver's field
        // name and type. With two local names and three fields, field 2 is such a case.
        const bool named = i < local.columnNames().size() && !local.columnNames().at(i).isEmpty();
        FieldKind kind = named ? local.columnKinds().at(i) : FieldKind::Unknown;
        if (kind == FieldKind::Unknown)
            kind = kindOf(record.field(i).metaType());
        columns.append(Column{named ? local.columnNames().at(i) : record.fieldName(i), kind, 0});
    }
    QList<QVariantList> rows;
    while (query.next()) {
        QVariantList values;
        for (int i = 0; i < record.count(); ++i)
            values.append(query.value(i));
        rows.append(values);
    }
    // next() returns false at the end and on a failure alike; without this test a read cut short
    // would pass for a whole result.
    if (query.lastError().isValid())
        connection.fail(CannotExecuteQuery, query.lastError(), {});
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<SqlQueryResult>(new SqlQueryResult(columns, rows));
}

RecordBlockRef SqlQueryResult::recordBlock(const Key &from, Direction direction, bool inclusive,
                                           int count)
{
    // Each row's values, then its position as its key.
    const int selected = int(selectedColumns().size());
    // With two selected columns a row has three cells: 0 and 1 hold the values, and 2 holds the
    // position, which is the key.
    auto block =
        std::make_unique<RecordBlock>(RecordLayout{selected, selected + 1, {selected}, {}}, count);
    const qsizetype size = m_rows.size();
    const bool forward = direction == Direction::Forward;
    // An empty key starts at the end that the direction leaves from. Of five rows, a backward read
    // from key 3, not inclusive, starts at 2 and gives 2, 1, 0. With no rows the start is 0 or -1,
    // and the loop adds nothing.
    qsizetype at = from.isEmpty() ? (forward ? 0 : size - 1) : from.first().toLongLong();
    if (!from.isEmpty() && !inclusive)
        at += forward ? 1 : -1;
    for (; at >= 0 && at < size && block->rowCount() < count; at += forward ? 1 : -1) {
        for (const QString &name : selectedColumns()) {
            qsizetype c = 0;
            while (columns().at(c).name != name)
                ++c;
            block->addVariant(m_rows.at(at).at(c));
        }
        block->addInteger(at);
    }
    return RecordBlockRef(std::move(block));
}

std::optional<Record> SqlQueryResult::recordAt(qint64 number)
{
    // Numbers count from 1 and keys from 0, so number 3 asks for key 2.
    const QList<Record> found = records({number - 1}, Direction::Forward, true, 1);
    return found.isEmpty() || number < 1 ? std::nullopt : std::optional<Record>(found.first());
}

void SqlQueryResult::refuseChange() const
{
    throw EngineError::withContext(TableIsReadOnly, u"Query result"_s);
}

Key SqlQueryResult::insertRow(const QVariantList &)
{
    refuseChange();
}

Key SqlQueryResult::updateRow(const Record &, const QVariantList &)
{
    refuseChange();
}

void SqlQueryResult::deleteRow(const Record &)
{
    refuseChange();
}

} // namespace engine
