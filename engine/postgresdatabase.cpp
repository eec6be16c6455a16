/*
 * Opens a PostgreSQL connection from an alias and a login, and gives access to tables and free
 * queries over it. open() checks the parameters before it registers a connection, then hands a
 * shared SqlConnection to the object, which passes it on to the tables and query results it
 * creates. openTable() reads the system catalogs through run() in three steps: name to oid, then
 * columns, then primary key. A failure at any step ends in an EngineError.
 */
#include "postgresdatabase.h"

#include "engineerror.h"
#include "sqlquery.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>

#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace engine {

namespace {

const QString DriverName = u"QPSQL"_s;

// Takes the names format_type() writes, such as "character varying", not aliases such as
// "varchar". A name not in the table gives Unknown.
FieldKind kindOf(const QString &type)
{
    static const QHash<QString, FieldKind> kinds{
        {u"text"_s, FieldKind::String},         {u"character varying"_s, FieldKind::String},
        {u"character"_s, FieldKind::FixedChar}, {u"double precision"_s, FieldKind::Float},
        {u"real"_s, FieldKind::Float},          {u"money"_s, FieldKind::Currency},
        {u"numeric"_s, FieldKind::BCD},         {u"smallint"_s, FieldKind::SmallInt},
        {u"integer"_s, FieldKind::Integer},     {u"bigint"_s, FieldKind::LargeInt},
        {u"boolean"_s, FieldKind::Boolean},     {u"date"_s, FieldKind::Date},
        {u"bytea"_s, FieldKind::Blob},
    };
    // This test comes before the one for "time", because "timestamp without time zone" begins with
    // "time" too. Prefixes are used since both types exist with and without a zone.
    if (type.startsWith(u"timestamp"_s))
        return FieldKind::DateTime;
    if (type.startsWith(u"time"_s))
        return FieldKind::Time;
    return kinds.value(type, FieldKind::Unknown);
}

// Up to this size, counting the rows before a key takes a few milliseconds, so the rows can be
// numbered for a proportional scroll bar.
constexpr qint64 SequencedSize = 16 * 1024 * 1024;

// Gives the size in bytes with indexes and out-of-line storage included. On failure it returns the
// largest number, so a table of unknown size counts as too big to be numbered.
qint64 relationSize(const SqlConnection &connection, qlonglong oid)
{
    QSqlQuery size(connection.database());
    size.prepare(u"SELECT pg_total_relation_size(?::oid)"_s);
    size.addBindValue(oid);
    if (!size.exec() || !size.next())
        return std::numeric_limits<qint64>::max();
    return size.value(0).toLongLong();
}

// Both entries carry the same code: the first says what is wrong, the second in which alias.
EngineError aliasError(quint16 code, const QString &context, const Alias &alias)
{
    return EngineError(code, {{code, {}, context}, {code, {}, u"Alias: %1"_s.arg(alias.name())}});
}

} // namespace

PostgresDatabase::PostgresDatabase(std::shared_ptr<SqlConnection> connection)
    : m_connection(std::move(connection))
{
}

std::unique_ptr<PostgresDatabase> PostgresDatabase::open(const Alias &alias, const Login &login)
{
    const QString database = alias.parameter(u"DATABASE"_s).trimmed();
    if (database.isEmpty())
        throw aliasError(MissingParameter, u"Parameter: DATABASE"_s, alias);
    const QString portText = alias.parameter(u"PORT"_s).trimmed();
    bool portOk = true;
    // Without a port or host, libpq's own defaults apply: PGPORT and PGHOST, else its
    // compiled-in port and the local socket (so peer authentication works).
    const int port = portText.isEmpty() ? -1 : portText.toInt(&portOk);
    // An empty text has become -1, which Qt takes as no port set. "5432" passes, while "0",
    // "70000" and "abc" are refused.
    if (!portText.isEmpty() && (!portOk || port <= 0 || port > 65535))
        throw aliasError(MissingParameter, u"Parameter: PORT = %1"_s.arg(portText), alias);
    // The SSL mode goes into the driver's option string, so only libpq's own words pass.
    const QString sslMode = alias.parameter(u"SSLMODE"_s).trimmed().toLower();
    static const QStringList sslModes{u"disable"_s, u"allow"_s,     u"prefer"_s,
                                      u"require"_s, u"verify-ca"_s, u"verify-full"_s};
    // Options are separated by semicolons, so a value containing one would otherwise add an option
    // of its own.
    if (!sslMode.isEmpty() && !sslModes.contains(sslMode))
        throw aliasError(MissingParameter, u"Parameter: SSLMODE = %1"_s.arg(sslMode), alias);

    if (!QSqlDatabase::isDriverAvailable(DriverName))
        throw EngineError::withContext(DriverNotFound, u"Driver: POSTGRES"_s);
    // Gives each connection its own name, since addDatabase() replaces an existing connection of
    // the same name. Relaxed order is enough because only the number has to be unique.
    static QAtomicInt counter;
    const QString name = u"countrysum-postgres-%1"_s.arg(counter.fetchAndAddRelaxed(1));
    // The connection is declared first so that it is removed after the last handle on it.
    auto connection = std::make_shared<SqlConnection>(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(DriverName, name);
    if (!db.isValid())
        throw EngineError::withContext(DriverNotLoaded, u"Driver: POSTGRES"_s);
    const QString host = alias.parameter(u"HOST"_s).trimmed();
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(database);
    db.setUserName(login.userName);
    db.setPassword(login.password);
    // Limits the wait for a server that does not answer to ten seconds.
    QString options = u"connect_timeout=10"_s;
    if (!sslMode.isEmpty())
        options += u";sslmode="_s + sslMode;
    db.setConnectOptions(options);
    if (!db.open()) {
        // The error is copied into the exception before unwinding releases db and then connection.
        throw EngineError::fromSql(
            CannotOpenDatabase, db.lastError(),
            u"Database: %1 on %2:%3"_s.arg(database, host.isEmpty() ? u"default host"_s : host,
                                           port < 0 ? u"default port"_s : QString::number(port)));
    }
    return std::unique_ptr<PostgresDatabase>(new PostgresDatabase(std::move(connection)));
}

// Returns the query already run and standing before its first row. The table name serves the error
// message only.
QSqlQuery PostgresDatabase::run(const QString &sql, const QVariantList &values,
                                const QString &table)
{
    // This has to come before the query is created, as a query belongs to the connection it was
    // made on.
    m_connection->reopenIfLost();
    QSqlQuery query(m_connection->database());
    // Has to be set before the query runs; callers can then only step forward with next().
    query.setForwardOnly(true);
    bool ok = query.prepare(sql);
    for (qsizetype i = 0; ok && i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
    if (!ok || !query.exec()) {
        // The error is copied first, so that nothing checkAlive() does can change what is
        // reported.
        const QSqlError error = query.lastError();
        m_connection->checkAlive();
        throw EngineError::fromSql(CannotReadTable, error, u"Table: %1"_s.arg(table));
    }
    return query;
}

std::unique_ptr<Table> PostgresDatabase::openTable(const QString &tableName)
{
    const QString stem = tableStem(tableName);
    // Case is ignored, but an exact match wins: true sorts above false in descending order, so
    // with both "Orders" and "orders" present, the stem "orders" finds the second. The stem is
    // bound twice for that. Writing needs all three rights, and a view is never writable.
    QSqlQuery lookup = run(
        u"SELECT c.oid, c.relname, c.relkind IN ('r', 'p') AND has_table_privilege(c.oid, 'INSERT')"
        " AND has_table_privilege(c.oid, 'UPDATE') AND has_table_privilege(c.oid, 'DELETE')"
        " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
        " WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'v', 'p')"
        " AND lower(c.relname) = lower(?) ORDER BY c.relname = ? DESC LIMIT 1"_s,
        {stem, stem}, tableName);
    if (!lookup.next())
        throw EngineError::withContext(TableNotFound, u"Table: %1"_s.arg(tableName));
    // The later lookups go by oid, which needs no quoting or case rules; the name is kept in the
    // server's own spelling.
    const qlonglong oid = lookup.value(0).toLongLong();
    const QString name = lookup.value(1).toString();
    const bool writable = lookup.value(2).toBool();

    // The type modifier of a character type is its length plus 4: varchar(20) has 24 and gives 20,
    // while one without a limit has -1 and gives 0. Positive attnum values leave out system
    // columns, and dropped columns are skipped because the catalog keeps their entries.
    QSqlQuery columnsQuery = run(
        u"SELECT a.attname, format_type(a.atttypid, NULL), CASE WHEN a.atttypmod > 4"
        " AND a.atttypid IN ('varchar'::regtype, 'bpchar'::regtype) THEN a.atttypmod - 4 ELSE 0 END"
        " FROM pg_attribute a WHERE a.attrelid = ?::oid AND a.attnum > 0 AND NOT a.attisdropped"
        " ORDER BY a.attnum"_s,
        {oid}, tableName);
    QList<Column> columns;
    while (columnsQuery.next()) {
        columns.append(Column{columnsQuery.value(0).toString(),
                              kindOf(columnsQuery.value(1).toString()),
                              columnsQuery.value(2).toInt()});
    }
    // Key columns come in key order, not table order. For a key on (b, a), where a is column 1 and
    // b is column 2, indkey holds 2 1 and the result is b, a.
    QSqlQuery keyQuery =
        run(u"SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid"
            " AND a.attnum = ANY(i.indkey) WHERE i.indrelid = ?::oid AND i.indisprimary"
            " ORDER BY array_position(i.indkey::int2[], a.attnum)"_s,
            {oid}, tableName);
    QStringList keyColumns;
    while (keyQuery.next())
        keyColumns.append(keyQuery.value(0).toString());
    // A view has no index and so ends here as well, although the name lookup accepts it.
    if (keyColumns.isEmpty()) {
        throw EngineError(CannotReadTable,
                          {{CannotReadTable, {}, u"Table: %1"_s.arg(tableName)},
                           {CannotReadTable, {}, u"The table has no primary key"_s}});
    }
    // The operator passed in treats two nulls as equal, where "=" would give null.
    return std::make_unique<SqlTable>(m_connection, name, std::move(columns), std::move(keyColumns),
                                      !writable, u"IS NOT DISTINCT FROM"_s,
                                      [connection = m_connection, oid] {
                                          // The size is asked when the callback is called, not
                                          // when the table is opened. The callback holds its own
                                          // share of the connection, which therefore stays alive
                                          // as long as it does. Exactly 16,777,216 bytes still
                                          // passes.
                                          return relationSize(*connection, oid) <= SequencedSize;
                                      });
}

// The statement does not pass through run() above; SqlQueryResult executes it on the shared
// connection.
std::unique_ptr<Table> PostgresDatabase::openQuery(const QString &statement)
{
    return SqlQueryResult::run(m_connection, statement);
}

} // namespace engine
