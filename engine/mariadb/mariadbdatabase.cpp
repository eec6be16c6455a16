#include "mariadbdatabase.h"

#include "engine/engineerror.h"
#include "mariadbdriver.h"
#include "mariadbtable.h"

#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <limits>
#include <optional>

#include <mysql.h>
#include <mysqld_error.h>

using namespace Qt::Literals::StringLiterals;

namespace engine {

namespace {

FieldKind kindOf(const QString &type)
{
    static const QHash<QString, FieldKind> kinds{
        {u"varchar"_s, FieldKind::String},     {u"text"_s, FieldKind::String},
        {u"tinytext"_s, FieldKind::String},    {u"mediumtext"_s, FieldKind::String},
        {u"longtext"_s, FieldKind::String},    {u"char"_s, FieldKind::FixedChar},
        {u"double"_s, FieldKind::Float},       {u"float"_s, FieldKind::Float},
        {u"decimal"_s, FieldKind::BCD},        {u"tinyint"_s, FieldKind::SmallInt},
        {u"smallint"_s, FieldKind::SmallInt},  {u"mediumint"_s, FieldKind::Integer},
        {u"int"_s, FieldKind::Integer},        {u"bigint"_s, FieldKind::LargeInt},
        {u"date"_s, FieldKind::Date},          {u"datetime"_s, FieldKind::DateTime},
        {u"timestamp"_s, FieldKind::DateTime}, {u"time"_s, FieldKind::Time},
        {u"blob"_s, FieldKind::Blob},          {u"tinyblob"_s, FieldKind::Blob},
        {u"mediumblob"_s, FieldKind::Blob},    {u"longblob"_s, FieldKind::Blob},
        {u"varbinary"_s, FieldKind::Blob},     {u"binary"_s, FieldKind::Blob},
    };
    return kinds.value(type.toLower(), FieldKind::Unknown);
}

// How long a call waits for the server when the alias does not say.
constexpr int DefaultTimeout = 30;

// The catalog of a table in one statement: the table of the connection's database that the
// name finds, the one spelt so first (its name, type and size), then its columns in order,
// then its key's.
const QString CatalogSql =
    u"WITH t AS (SELECT TABLE_NAME AS name, TABLE_TYPE AS type,"
    " DATA_LENGTH + INDEX_LENGTH AS bytes FROM information_schema.TABLES"
    " WHERE TABLE_SCHEMA = DATABASE() AND LOWER(TABLE_NAME) = LOWER(?)"
    " ORDER BY BINARY TABLE_NAME = BINARY ? DESC, BINARY TABLE_NAME LIMIT 1)"
    " SELECT 0 AS part, 0 AS ord, t.name, t.type, NULL, t.bytes FROM t"
    " UNION ALL SELECT 1, c.ORDINAL_POSITION, c.COLUMN_NAME, c.DATA_TYPE,"
    " c.CHARACTER_MAXIMUM_LENGTH, NULL FROM t JOIN information_schema.COLUMNS c"
    " ON c.TABLE_SCHEMA = DATABASE() AND c.TABLE_NAME = t.name"
    " UNION ALL SELECT 2, s.SEQ_IN_INDEX, s.COLUMN_NAME, NULL, NULL, NULL FROM t"
    " JOIN information_schema.STATISTICS s ON s.TABLE_SCHEMA = DATABASE()"
    " AND s.TABLE_NAME = t.name AND s.INDEX_NAME = 'PRIMARY'"
    " ORDER BY 1, 2"_s;

// A yes or no of the client's options: 1, 0, ON, OFF, TRUE, FALSE, YES, NO.
std::optional<bool> switchOf(const QString &text, bool *ok)
{
    const QString word = text.trimmed().toUpper();
    *ok = true;
    if (word.isEmpty())
        return std::nullopt;
    if (word == u"1"_s || word == u"ON"_s || word == u"TRUE"_s || word == u"YES"_s)
        return true;
    if (word == u"0"_s || word == u"OFF"_s || word == u"FALSE"_s || word == u"NO"_s)
        return false;
    *ok = false;
    return std::nullopt;
}

// Sets up every opening of a connection, bounds each statement's lock waits within the
// timeout, names the cause when a call ended because the server did not answer in time, and
// tells what the server's refusals mean, by their error numbers.
class MariaDbWatch : public ConnectionWatch
{
public:
    MariaDbWatch(int timeout, std::function<bool(QString &, Secret &)> askLogin)
        : m_timeout(timeout), m_askLogin(std::move(askLogin))
    {
    }

    void opened(const QSqlDatabase &database) override
    {
        m_driver = static_cast<MariaDbDriver *>(database.driver());
        // A lock held by another session ends the wait a second before the call's bound, so
        // that the server itself says why, and the connection is kept; the snapshot of
        // Calculate is InnoDB's repeatable read, whatever the session's default. Goes with the
        // first statement, in its round trip.
        m_driver->sendBefore(QByteArray("SET SESSION innodb_lock_wait_timeout = ") +
                             QByteArray::number(std::max(1, m_timeout - 1)) +
                             ", SESSION tx_isolation = 'REPEATABLE-READ'");
    }

    bool loginAgain(QSqlDatabase &database) override
    {
        auto *driver = static_cast<MariaDbDriver *>(database.driver());
        if (!m_askLogin || !driver->passwordRefused())
            return false;
        QString userName = database.userName();
        Secret password;
        if (!m_askLogin(userName, password))
            return false;
        database.setUserName(userName);
        driver->setPassword(std::move(password));
        return true;
    }

    QList<ErrorEntry> causeOf(const QSqlError &error) const override
    {
        bool ok = false;
        const int number = error.nativeErrorCode().toInt(&ok);
        if (!ok)
            return {};
        switch (number) {
        case ER_LOCK_WAIT_TIMEOUT:
            return {{LockedElsewhere, {}, {}}};
        // Another session's change came first: InnoDB's deadlock, or, on a Galera cluster,
        // a change certified on another node.
        case ER_LOCK_DEADLOCK:
            return {{RowChangedElsewhere, {}, {}}};
        // A node of a Galera cluster that is not in the cluster's primary component (cut off
        // from the others, or still joining): "WSREP has not yet prepared node for
        // application use". The connection stays; the node answers again once it is back.
        case ER_UNKNOWN_COM_ERROR:
            return {{ServerOutOfCluster, {}, {}},
                    {ServerOutOfCluster,
                     {},
                     u"What was typed is kept: try again once the node is back in its cluster,"
                     " or point the alias at another node of it"_s}};
        case ER_OPTION_PREVENTS_STATEMENT:
        case ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION:
            return {{ServerTakesNoChanges, {}, {}},
                    {ServerTakesNoChanges,
                     {},
                     u"The change is kept here: post it again once the alias reaches a server"
                     " that takes changes, or ask the server's administrator"_s}};
        default:
            return {};
        }
    }

    // The client library's SQLSTATE for the server's error number, class 42 (syntax error or
    // access rule violation) as in standard SQL: 42S02 for a table that is not there (1146),
    // 42S22 for a column (1054), 42000 for a statement that does not parse (1064).
    bool notCompiled(const QSqlQuery &failed) const override
    {
        return MariaDbDriver::sqlStateOf(failed).startsWith("42");
    }

    bool endedWhileIdle() const override { return m_driver && m_driver->peerClosed(); }

    ErrorEntry lossCause() const override
    {
        if (!m_driver || !m_driver->timedOut())
            return {};
        return {ServerNotAnswering,
                {},
                u"No answer within %1 seconds; the next action connects again"_s.arg(m_timeout)};
    }

    void cutOffWhileWaiting() override
    {
        const unsigned long id =
            m_driver && m_driver->connection() ? mysql_thread_id(m_driver->connection()) : 0;
        if (id > 0 && !m_cutOff.contains(id))
            m_cutOff.append(id);
    }

    bool endCutOffSessions(QSqlDatabase &database) override
    {
        if (m_cutOff.isEmpty())
            return true;
        // Only a session of this user on this database that is not this one: a number reused
        // since by another user is not taken for it.
        QStringList ids;
        for (const unsigned long id : std::as_const(m_cutOff))
            ids.append(QString::number(id));
        const QString left = u"SELECT ID FROM information_schema.PROCESSLIST WHERE ID IN (%1)"
                             " AND ID <> CONNECTION_ID() AND DB <=> DATABASE()"
                             " AND USER = SUBSTRING_INDEX(USER(), '@', 1)"_s.arg(ids.join(u','));
        const auto sessionsLeft = [&](QStringList &found) {
            QSqlQuery query(database);
            query.setForwardOnly(true);
            if (!query.exec(left))
                return false;
            found.clear();
            while (query.next())
                found.append(query.value(0).toString());
            return true;
        };
        QStringList found;
        if (!sessionsLeft(found))
            return false;
        for (const QString &id : std::as_const(found)) {
            QSqlQuery ending(database);
            // Already gone by now is as good as ended.
            if (!ending.exec(u"KILL CONNECTION %1"_s.arg(id)) &&
                ending.lastError().nativeErrorCode() != QString::number(ER_NO_SUCH_THREAD))
                return false;
        }
        // A session killed ends once it next looks, which an idle one does at once; as long as
        // a call may wait.
        QElapsedTimer waited;
        waited.start();
        while (!found.isEmpty()) {
            if (waited.elapsed() > qint64(m_timeout) * 1000 || !sessionsLeft(found))
                return false;
            if (!found.isEmpty())
                QThread::msleep(20);
        }
        m_cutOff.clear();
        return true;
    }

private:
    int m_timeout;
    std::function<bool(QString &, Secret &)> m_askLogin;
    MariaDbDriver *m_driver = nullptr;
    // The server's numbers of the sessions cut off while a call waited, to be ended.
    QList<unsigned long> m_cutOff;
};

// Sends the statements run in a batch with the next one, in its exchange (see
// MariaDbDriver::setDeferring()).
class Batching final : public StatementBatching
{
public:
    explicit Batching(MariaDbDriver *driver) : m_driver(driver) {}

private:
    void begin() override { m_driver->setDeferring(true); }
    void end() noexcept override { m_driver->setDeferring(false); }

    MariaDbDriver *m_driver;
};

} // namespace

MariaDbDatabase::MariaDbDatabase(std::shared_ptr<SqlConnection> connection)
    : Driver(std::move(connection), Dialect{.nullSafeEqual = u"<=>"_s})
{
}

std::unique_ptr<Database> MariaDbDatabase::open(const Alias &alias, const Login &login)
{
    const QString portText = alias.parameter(u"PORT"_s).trimmed();
    bool portOk = true;
    const int port = portText.isEmpty() ? 0 : portText.toInt(&portOk);
    if (!portOk || port < 0 || port > 65535)
        throw aliasError(InvalidParameter, u"Parameter: PORT = %1"_s.arg(portText), alias);
    // How many seconds a call waits for the server's answer before it gives up.
    const QString timeoutText = alias.parameter(u"TIMEOUT"_s).trimmed();
    bool timeoutOk = true;
    const int timeout = timeoutText.isEmpty() ? DefaultTimeout : timeoutText.toInt(&timeoutOk);
    if (!timeoutOk || timeout <= 0 || timeout > 24 * 60 * 60)
        throw aliasError(InvalidParameter, u"Parameter: TIMEOUT = %1"_s.arg(timeoutText), alias);
    MariaDbSettings settings;
    settings.timeout = timeout;
    for (const auto &[key, target] :
         {std::pair{u"SSL"_s, &settings.ssl},
          std::pair{u"SSL-VERIFY-SERVER-CERT"_s, &settings.sslVerifyServerCert}}) {
        bool ok = true;
        *target = switchOf(alias.parameter(key), &ok);
        if (!ok) {
            throw aliasError(InvalidParameter,
                             u"Parameter: %1 = %2"_s.arg(key, alias.parameter(key).trimmed()),
                             alias);
        }
    }
    for (const auto &[key, target] :
         {std::pair{u"SSL-CA"_s, &settings.sslCa}, std::pair{u"SSL-CAPATH"_s, &settings.sslCaPath},
          std::pair{u"SSL-CERT"_s, &settings.sslCert}, std::pair{u"SSL-KEY"_s, &settings.sslKey},
          std::pair{u"SSL-CIPHER"_s, &settings.sslCipher}})
        *target = alias.parameter(key).trimmed().toUtf8();
    // Every value is checked: the password is asked for only now.
    QString userName = login.userName;
    Secret password;
    if (login.ask && !login.ask(userName, password))
        throw EngineError::withContext(CannotOpenDatabase, u"Alias: %1"_s.arg(alias.name()));

    MariaDbDriver::registerDriver();
    auto connection = SqlConnection::add(MariaDbDriver::Name, u"mariadb"_s, u"MARIADB"_s);
    QSqlDatabase db = connection->database();
    static_cast<MariaDbDriver *>(db.driver())->setSettings(settings);
    const QString host = alias.parameter(u"HOST"_s).trimmed();
    const QString database = alias.parameter(u"DATABASE"_s).trimmed();
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(database);
    db.setUserName(userName);
    // Kept by the driver alone, for connecting anew; Qt's connection holds no copy.
    static_cast<MariaDbDriver *>(db.driver())->setPassword(std::move(password));
    if (!db.open()) {
        const QString context =
            u"Database: %1 on %2:%3"_s.arg(database.isEmpty() ? u"default database"_s : database,
                                           host.isEmpty() ? u"default host"_s : host,
                                           portText.isEmpty() ? u"default port"_s : portText);
        throw EngineError::fromSql(CannotOpenDatabase, db.lastError(), context);
    }
    auto watch = std::make_unique<MariaDbWatch>(timeout, login.ask);
    watch->opened(db);
    connection->setWatch(std::move(watch));
    connection->setBatching(std::make_unique<Batching>(static_cast<MariaDbDriver *>(db.driver())));
    return std::unique_ptr<MariaDbDatabase>(new MariaDbDatabase(std::move(connection)));
}

TableCatalog MariaDbDatabase::catalog(const QString &stem, const QString &openedAs)
{
    const QString context = u"Table: %1"_s.arg(openedAs);
    QSqlQuery rows = connection()->run(CatalogSql, {stem, stem}, CannotReadTable, context);
    std::optional<TableCatalog> table;
    bool isView = false;
    while (rows.next()) {
        switch (rows.value(0).toInt()) {
        case 0:
            table.emplace();
            table->name = rows.value(2).toString();
            isView = rows.value(3).toString() != u"BASE TABLE"_s;
            table->bytes = rows.value(5).isNull() ? -1 : rows.value(5).toLongLong();
            break;
        case 1:
            if (table) {
                const FieldKind kind = kindOf(rows.value(3).toString());
                const bool sized = kind == FieldKind::String || kind == FieldKind::FixedChar;
                const qint64 size = rows.value(4).toLongLong();
                table->columns.append(
                    Column{rows.value(2).toString(), kind, sized && size < 65536 ? int(size) : 0});
            }
            break;
        default:
            if (table)
                table->keyColumns.append(rows.value(2).toString());
            break;
        }
    }
    if (!table)
        throw EngineError::withContext(TableNotFound, context);
    if (isView)
        refuseView(openedAs);
    return *table;
}

std::function<bool()> MariaDbDatabase::cheapNumbering(const TableCatalog &table) const
{
    // The size came with the catalog.
    return [bytes = table.bytes] {
        return isSmallEnoughToNumber(bytes < 0 ? std::numeric_limits<qint64>::max() : bytes);
    };
}

Driver::SnapshotWay MariaDbDatabase::snapshotWay()
{
    // The session's isolation is repeatable read (see MariaDbWatch::opened()).
    return {u"START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY"_s, {}};
}

std::unique_ptr<SqlTable> MariaDbDatabase::makeTable(const TableCatalog &table)
{
    return std::make_unique<MariaDbTable>(connection(), table, dialect(), cheapNumbering(table));
}

} // namespace engine
