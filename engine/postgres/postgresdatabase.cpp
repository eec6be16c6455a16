#include "postgresdatabase.h"

#include "connectionsettings.h"
#include "engine/callaside.h"
#include "engine/engineerror.h"
#include "engine/localsql.h"
#include "engine/sqlqueryresult.h"
#include "postgrestable.h"
#include "pqdriver.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace engine {

namespace {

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
    if (type.startsWith(u"timestamp"_s))
        return FieldKind::DateTime;
    if (type.startsWith(u"time"_s))
        return FieldKind::Time;
    return kinds.value(type, FieldKind::Unknown);
}

// How long a call waits for the server when the alias does not say.
constexpr int DefaultTimeout = 30;

// How long a statement waits for a lock that another session holds: a little less than a call
// may wait for the server, so that the server itself says why the call ends, and the
// connection is kept. A shorter wait that the role or database sets stays.
QByteArray lockWait(int timeout)
{
    return QByteArray::number(timeout * 1000 - std::min(1000, timeout * 100)) + "ms";
}

// The catalog of a table in one statement: the table that the condition finds (its oid, name,
// whether the user may change it, whether it is a view, its size), then its columns in order,
// then its key's.
const QString CatalogSql =
    u"WITH t AS (SELECT c.oid, c.relname, c.relkind IN ('r', 'p')"
    " AND has_table_privilege(c.oid, 'INSERT') AND has_table_privilege(c.oid, 'UPDATE')"
    " AND has_table_privilege(c.oid, 'DELETE') AS writable, c.relkind IN ('v', 'm') AS isview"
    " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE %1)"
    " SELECT 0 AS part, 0 AS ord, t.relname::text, NULL::text, NULL::int, t.oid::bigint,"
    " t.writable, t.isview, pg_total_relation_size(t.oid) FROM t"
    " UNION ALL SELECT 1, a.attnum, a.attname::text, format_type(a.atttypid, NULL), CASE WHEN"
    " a.atttypmod > 4 AND a.atttypid IN ('varchar'::regtype, 'bpchar'::regtype)"
    " THEN a.atttypmod - 4 ELSE 0 END, NULL, NULL, NULL, NULL FROM t JOIN pg_attribute a"
    " ON a.attrelid = t.oid WHERE a.attnum > 0 AND NOT a.attisdropped"
    " UNION ALL SELECT 2, array_position(i.indkey::int2[], a.attnum), a.attname::text, NULL,"
    " NULL, NULL, NULL, NULL, NULL FROM t JOIN pg_index i ON i.indrelid = t.oid AND i.indisprimary"
    " JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey)"
    " ORDER BY 1, 2"_s;

struct FoundTable : TableCatalog
{
    bool isView = false;
};

// The table's catalog as the statement gives it; nothing when no table was found.
std::optional<FoundTable> readCatalog(SqlConnection &connection, const QString &condition,
                                      const QVariantList &values, const QString &context)
{
    QSqlQuery rows = connection.run(CatalogSql.arg(condition), values, CannotReadTable, context);
    std::optional<FoundTable> table;
    while (rows.next()) {
        switch (rows.value(0).toInt()) {
        case 0:
            table.emplace();
            table->name = rows.value(2).toString();
            table->id = rows.value(5).toLongLong();
            table->writable = rows.value(6).toBool();
            table->isView = rows.value(7).toBool();
            table->bytes = rows.value(8).isNull() ? -1 : rows.value(8).toLongLong();
            break;
        case 1:
            if (table) {
                table->columns.append(Column{rows.value(2).toString(),
                                             kindOf(rows.value(3).toString()),
                                             rows.value(4).toInt()});
            }
            break;
        default:
            if (table)
                table->keyColumns.append(rows.value(2).toString());
            break;
        }
    }
    return table;
}

// The columns and key of the table with that oid, as the catalog gives them now.
void describe(SqlConnection &connection, TableCatalog &table, const QString &context)
{
    const std::optional<FoundTable> now =
        readCatalog(connection, u"c.oid = ?::oid"_s, {table.id}, context);
    table.columns = now ? now->columns : QList<Column>();
    table.keyColumns = now ? now->keyColumns : QStringList();
}

// True when SQL reaches the name without quotes, which fold capitals to small letters.
bool isFoldedName(const QString &name)
{
    return std::none_of(name.begin(), name.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; });
}

// Cuts off calls that wait too long for the server. Every call of the driver blocks the
// calling thread until the server answers, and neither a stalled server nor a lost network
// ever ends that wait, so the watch runs on a thread of its own: each statement arms its
// connection's deadline, and a connection still armed when its deadline passes has its socket
// shut down, which ends the waiting call at once with an error. Returning to the event loop
// disarms; without an event loop, a connection may be cut off while idle, and is then opened
// again unnoticed before its next statement.
class StallWatch
{
public:
    using Clock = std::chrono::steady_clock;

    // The one watch, made on first use and kept to the end of the process, so that a
    // connection closed while the process ends still finds it.
    static StallWatch &instance()
    {
        static StallWatch *const watch = new StallWatch;
        return *watch;
    }

    // Watches a socket (a copy of its descriptor, so that the number is never reused while
    // watched) with that bound; returns the handle for the other calls, or -1.
    int add(int socket, std::chrono::milliseconds bound)
    {
        const int copy = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return -1;
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_entries.push_back(Entry{++m_lastHandle, copy, bound, std::nullopt, false});
        return m_lastHandle;
    }

    void remove(int handle)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_entries, [handle](const Entry &entry) {
            if (entry.handle != handle)
                return false;
            ::close(entry.socket);
            return true;
        });
    }

    // A call starts: it must end within the bound.
    void arm(int handle)
    {
        std::lock_guard lock(m_mutex);
        if (Entry *entry = find(handle)) {
            entry->deadline = Clock::now() + entry->bound;
            m_wake.notify_all();
        }
    }

    // No call is waiting.
    void disarm(int handle)
    {
        std::lock_guard lock(m_mutex);
        if (Entry *entry = find(handle))
            entry->deadline.reset();
    }

    // True when the server closed its end of the socket, or reset it.
    bool peerClosed(int handle)
    {
        std::lock_guard lock(m_mutex);
        const Entry *entry = find(handle);
        pollfd polled{entry ? entry->socket : -1, POLLRDHUP, 0};
        return entry && ::poll(&polled, 1, 0) > 0 &&
               (polled.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }

    bool wasCutOff(int handle)
    {
        std::lock_guard lock(m_mutex);
        const Entry *entry = find(handle);
        return entry && entry->cutOff;
    }

private:
    struct Entry
    {
        int handle;
        int socket;
        std::chrono::milliseconds bound;
        std::optional<Clock::time_point> deadline;
        bool cutOff;
    };

    StallWatch() = default;

    Entry *find(int handle)
    {
        const auto it =
            std::find_if(m_entries.begin(), m_entries.end(),
                         [handle](const Entry &entry) { return entry.handle == handle; });
        return it == m_entries.end() ? nullptr : &*it;
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            std::optional<Clock::time_point> next;
            for (Entry &entry : m_entries) {
                if (!entry.deadline || entry.cutOff)
                    continue;
                if (*entry.deadline <= Clock::now()) {
                    ::shutdown(entry.socket, SHUT_RDWR);
                    entry.cutOff = true;
                } else if (!next || *entry.deadline < *next) {
                    next = entry.deadline;
                }
            }
            if (next)
                m_wake.wait_until(lock, *next);
            else
                m_wake.wait(lock);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Entry> m_entries;
    std::thread m_thread;
    int m_lastHandle = 0;
};

// Sets up every opening of a connection to the server, bounds every call on it, and names
// the cause when a call was cut off because the server did not answer in time.
class PostgresWatch : public ConnectionWatch
{
public:
    PostgresWatch(int timeout, std::function<bool(QString &, Secret &)> askLogin)
        : m_timeout(timeout), m_askLogin(std::move(askLogin))
    {
    }
    ~PostgresWatch() override { closing(); }

    void opened(const QSqlDatabase &database) override
    {
        closing();
        auto *driver = static_cast<PqDriver *>(database.driver());
        m_driver = driver;
        m_session = {PQbackendPID(driver->connection()), serverOf(driver->connection())};
        const int socket = PQsocket(driver->connection());
        if (socket >= 0)
            m_handle = StallWatch::instance().add(socket, std::chrono::seconds(m_timeout));
        // Set for each transaction, in its round trip.
        driver->setLockWait(lockWait(m_timeout));
    }

    bool loginAgain(QSqlDatabase &database) override
    {
        auto *driver = static_cast<PqDriver *>(database.driver());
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
        // The statement cancelled as the user asked (query_canceled, which the server's own
        // statement_timeout gives too: that one comes when no stop was asked).
        if (error.nativeErrorCode() == u"57014"_s && CallAside::stopAsked())
            return {{StatementStopped, {}, {}}};
        // A lock held by another session outlasted the wait for it (lock_not_available).
        if (error.nativeErrorCode() == u"55P03"_s)
            return {{LockedElsewhere, {}, {}}};
        // A prepared statement whose result's columns another user changed since:
        // "cached plan must not change result type" (feature_not_supported).
        if (error.nativeErrorCode() == u"0A000"_s)
            return {{ColumnsChanged, {}, {}}};
        // The server reached is a hot standby, or sessions there are read-only by default
        // (read_only_sql_transaction): the change is not written, and no one else changed it.
        if (error.nativeErrorCode() == u"25006"_s) {
            return {{ServerTakesNoChanges, {}, {}},
                    {ServerTakesNoChanges,
                     {},
                     u"The change is kept here: post it again once the alias reaches the primary"
                     " server (list it, with target_session_attrs=read-write), or ask the"
                     " server's administrator"_s}};
        }
        return {};
    }

    // SQLSTATE class 42, syntax error or access rule violation: a table or column that is not
    // there, a statement that does not parse.
    bool notCompiled(const QSqlQuery &failed) const override
    {
        return failed.lastError().nativeErrorCode().startsWith(u"42"_s);
    }

    // in_failed_sql_transaction: every statement is refused until the transaction is rolled
    // back.
    bool refusedInFailedTransaction(const QSqlError &error) const override
    {
        return error.nativeErrorCode() == u"25P02"_s;
    }

    void cutOffWhileWaiting() override
    {
        if (m_session.pid > 0 && !m_cutOff.contains(m_session))
            m_cutOff.append(m_session);
    }

    bool endCutOffSessions(QSqlDatabase &database) override
    {
        if (m_cutOff.isEmpty())
            return true;
        // Waiting for a session's end takes PostgreSQL 14: on an older server, the end cannot
        // be made sure of.
        if (PQserverVersion(m_driver->connection()) < 140000) {
            m_cutOff.clear();
            return false;
        }
        // A session on another server of a host list (the one reached now may be a standby
        // that took the place of the one that stalled) is ended once that server is reached.
        QStringList pids;
        for (const Session &session : std::as_const(m_cutOff)) {
            if (session.server == m_session.server)
                pids.append(QString::number(session.pid));
        }
        const bool elsewhere = pids.size() < m_cutOff.size();
        if (pids.isEmpty())
            return false;
        // Only a session of this database and application that is not this one: a number
        // reused since is not taken for it. Through a pooler, the number libpq has is not a
        // server session's, and the sessions it holds cannot be ended from here: this
        // session's own number then differs from the server's.
        QSqlQuery ending(database);
        ending.setForwardOnly(true);
        const bool ran =
            ending.prepare(u"SELECT pg_backend_pid() = ?,"
                           " COALESCE(bool_and(pg_terminate_backend(pid, ?)), true)"
                           " FROM pg_stat_activity WHERE pid = ANY(CAST(? AS int[]))"
                           " AND pid <> pg_backend_pid() AND datname = current_database()"
                           " AND application_name = current_setting('application_name')"_s);
        ending.addBindValue(m_session.pid);
        // As long as the call may wait, but for a margin in which the server says how it went.
        ending.addBindValue(qint64(m_timeout) * 1000 - std::min(1000, m_timeout * 100));
        ending.addBindValue(u"{%1}"_s.arg(pids.join(u',')));
        calling();
        if (!ran || !ending.exec() || !ending.next())
            return false;
        const bool direct = ending.value(0).toBool();
        const bool ended = direct && ending.value(1).toBool();
        if (ended || !direct) {
            m_cutOff.removeIf(
                [this](const Session &session) { return session.server == m_session.server; });
        }
        return ended && !elsewhere;
    }

    void calling() override
    {
        if (m_handle < 0)
            return;
        StallWatch::instance().arm(m_handle);
        // Disarmed when the event loop comes back, not while the program waits for an answer.
        if (QCoreApplication *application = QCoreApplication::instance()) {
            CallAside::postWhenFree(application,
                                    [handle = m_handle] { StallWatch::instance().disarm(handle); });
        }
    }

    void closing() override
    {
        if (m_handle < 0)
            return;
        StallWatch::instance().remove(m_handle);
        m_handle = -1;
    }

    bool endedWhileIdle() const override
    {
        return m_handle >= 0 && StallWatch::instance().peerClosed(m_handle);
    }

    ErrorEntry lossCause() const override
    {
        if (m_handle < 0 || !StallWatch::instance().wasCutOff(m_handle))
            return {};
        return {ServerNotAnswering,
                {},
                u"No answer within %1 seconds; the next action connects again"_s.arg(m_timeout)};
    }

private:
    int m_timeout;
    std::function<bool(QString &, Secret &)> m_askLogin;
    int m_handle = -1;
    PqDriver *m_driver = nullptr;
    // A session on the server: its number as libpq has it, and the host and port reached.
    struct Session
    {
        int pid = 0;
        QByteArray server;
        bool operator==(const Session &) const = default;
    };
    static QByteArray serverOf(const PGconn *connection)
    {
        return QByteArray(PQhost(connection)) + '\n' + PQport(connection);
    }

    Session m_session;       // the one open now
    QList<Session> m_cutOff; // those cut off while a call waited, not known to be over
};

// Sends the statements run in a batch with the next one, in its exchange (see
// PqDriver::setDeferring()).
class Batching final : public StatementBatching
{
public:
    explicit Batching(PqDriver *driver) : m_driver(driver) {}

private:
    void begin() override { m_driver->setDeferring(true); }
    void end() noexcept override { m_driver->setDeferring(false); }

    PqDriver *m_driver;
};

} // namespace

// A query sent ahead: its statement, the transaction and connection it was sent on, and the
// query whose result it reads.
struct PostgresDatabase::Ahead
{
    QString statement;
    int transaction = 0;
    int generation = 0;
    LocalSql local;
    QSqlQuery query;
};

PostgresDatabase::PostgresDatabase(std::shared_ptr<SqlConnection> connection)
    : Driver(std::move(connection), Dialect{})
{
}

PostgresDatabase::~PostgresDatabase() = default;

void PostgresDatabase::sendQueryAhead(const QString &statement)
{
    m_ahead.reset();
    const int transaction = connection()->transactionNumber();
    if (transaction == 0)
        return;
    QSqlDatabase db = connection()->database();
    auto *driver = static_cast<PqDriver *>(db.driver());
    if (!driver || !driver->isOpen() || driver->isDeferring())
        return;
    LocalSql local(statement, [&db](const QString &name) {
        return db.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
    });
    auto ahead = std::unique_ptr<Ahead>(new Ahead{
        statement, transaction, connection()->generation(), std::move(local), QSqlQuery(db)});
    ahead->query.setForwardOnly(true);
    // One that cannot be prepared is left to the opening, which tells why.
    if (!ahead->query.prepare(ahead->local.statement()))
        return;
    driver->setSendingAfterNext(true);
    const bool queued = ahead->query.exec();
    driver->setSendingAfterNext(false);
    if (queued)
        m_ahead = std::move(ahead);
}

std::unique_ptr<Table> PostgresDatabase::queryAhead(const QString &statement)
{
    const std::unique_ptr<Ahead> ahead = std::move(m_ahead);
    if (!ahead || ahead->statement != statement)
        return nullptr;
    // Bounds the wait for the answer in time; a connection opened again has lost it.
    connection()->reopenIfLost();
    if (ahead->transaction != connection()->transactionNumber() ||
        ahead->generation != connection()->generation())
        return nullptr;
    return SqlQueryResult::take(*connection(), ahead->query, ahead->local);
}

std::unique_ptr<Database> PostgresDatabase::open(const Alias &alias, const Login &login)
{
    // Any other setting of the client library comes as a connection string or a service;
    // what the alias leaves out is libpq's to decide (PGDATABASE, PGSERVICE, PGOPTIONS, ...),
    // as for psql.
    ConnectionSettings settings = ConnectionSettings::fromAlias(alias);
    const QString database = alias.parameter(u"DATABASE"_s).trimmed();
    // A list of ports, one for each host, as libpq takes it; an empty one is the default port.
    const QString port = alias.parameter(u"PORT"_s).trimmed();
    if (!port.isEmpty()) {
        for (const QString &one : port.split(u',')) {
            bool ok = true;
            const int number = one.trimmed().toInt(&ok);
            if (!one.trimmed().isEmpty() && (!ok || number <= 0 || number > 65535))
                throw aliasError(InvalidParameter, u"Parameter: PORT = %1"_s.arg(port), alias);
        }
        settings.add(u"port"_s, port, u"PORT"_s);
    }
    // The SSL mode goes into the driver's option string, so only libpq's own words pass.
    const QString sslMode = alias.parameter(u"SSLMODE"_s).trimmed().toLower();
    static const QStringList sslModes{u"disable"_s, u"allow"_s,     u"prefer"_s,
                                      u"require"_s, u"verify-ca"_s, u"verify-full"_s};
    if (!sslMode.isEmpty() && !sslModes.contains(sslMode))
        throw aliasError(InvalidParameter, u"Parameter: SSLMODE = %1"_s.arg(sslMode), alias);
    // How many seconds a call waits for the server's answer before it gives up.
    const QString timeoutText = alias.parameter(u"TIMEOUT"_s).trimmed();
    bool timeoutOk = true;
    const int timeout = timeoutText.isEmpty() ? DefaultTimeout : timeoutText.toInt(&timeoutOk);
    if (!timeoutOk || timeout <= 0 || timeout > 24 * 60 * 60)
        throw aliasError(InvalidParameter, u"Parameter: TIMEOUT = %1"_s.arg(timeoutText), alias);
    // The alias's TIMEOUT bounds the connecting (libpq waits two seconds at least); without
    // it, a connect_timeout of libpq's own (the connection string's, the service's or
    // PGCONNECT_TIMEOUT) stands, and else the default bounds it.
    if (!timeoutText.isEmpty() || !settings.isGivenToLibpq(u"connect_timeout"_s))
        settings.add(u"connect_timeout"_s, QString::number(std::max(timeout, 2)), u"TIMEOUT"_s);
    if (!sslMode.isEmpty())
        settings.add(u"sslmode"_s, sslMode, u"SSLMODE"_s);
    // The server shows the connection under the program's name, unless the connection
    // string, the service or PGAPPNAME names another application.
    if (!settings.has(u"fallback_application_name"_s))
        settings.add(u"fallback_application_name"_s, u"countrysum"_s, {});
    const QString options = settings.connectOptions();
    // Every value is checked: the password is asked for only now.
    QString userName = login.userName;
    Secret password;
    if (login.ask && !login.ask(userName, password))
        throw EngineError::withContext(CannotOpenDatabase, u"Alias: %1"_s.arg(alias.name()));

    PqDriver::registerDriver();
    auto connection = SqlConnection::add(PqDriver::Name, u"postgres"_s, u"POSTGRES"_s);
    QSqlDatabase db = connection->database();
    const QString host = alias.parameter(u"HOST"_s).trimmed();
    db.setHostName(host);
    db.setDatabaseName(database);
    db.setUserName(userName);
    // Kept by the driver alone, for connecting anew; Qt's connection holds no copy.
    static_cast<PqDriver *>(db.driver())->setPassword(std::move(password));
    db.setConnectOptions(options);
    if (!db.open()) {
        // What was asked for, as far as the alias says; a service's own settings are its.
        const QString service = settings.value(u"service"_s);
        const QString unnamed = service.isEmpty() ? u"default %1"_s : u"the service's %1"_s;
        const auto either = [&](const QString &value, const QString &keyword, const QString &what) {
            return !value.isEmpty()                     ? value
                   : !settings.value(keyword).isEmpty() ? settings.value(keyword)
                                                        : unnamed.arg(what);
        };
        const QString context =
            u"Database: %1 on %2:%3"_s.arg(either(database, u"dbname"_s, u"database"_s),
                                           either(host, u"host"_s, u"host"_s),
                                           either(port, u"port"_s, u"port"_s)) +
            (service.isEmpty() ? QString() : u" (service %1)"_s.arg(service));
        throw EngineError::fromSql(CannotOpenDatabase, db.lastError(), context);
    }
    auto watch = std::make_unique<PostgresWatch>(timeout, login.ask);
    watch->opened(db);
    connection->setWatch(std::move(watch));
    connection->setBatching(std::make_unique<Batching>(static_cast<PqDriver *>(db.driver())));
    return std::unique_ptr<PostgresDatabase>(new PostgresDatabase(std::move(connection)));
}

TableCatalog PostgresDatabase::catalog(const QString &stem, const QString &openedAs)
{
    // The name is looked for as SQL looks for it: in the schemas of the search path, the first
    // that holds it winning; a name in small letters, which SQL reaches without quotes, before
    // one that differs from it only in case.
    const QString context = u"Table: %1"_s.arg(openedAs);
    std::optional<FoundTable> found =
        readCatalog(*connection(),
                    u"c.relkind IN ('r', 'v', 'p', 'm') AND lower(c.relname) = lower(?)"
                    " AND pg_table_is_visible(c.oid) ORDER BY c.relname = lower(?) DESC,"
                    " array_position(current_schemas(true), n.nspname) LIMIT 1"_s,
                    {stem, stem}, context);
    if (!found)
        throw EngineError::withContext(TableNotFound, context);
    if (found->isView)
        refuseView(openedAs);
    TableCatalog table = std::move(*found);
    // The local SQL names the table without quotes; it would reach another table, or none.
    if (!isFoldedName(table.name)) {
        throw EngineError::withContext(
            CannotReadTable, context,
            u"The table's name %1 has capitals, which SQL reaches only in double quotes;"
            " rename the table %2"_s.arg(table.name, table.name.toLower()));
    }
    return table;
}

std::function<bool()> PostgresDatabase::cheapNumbering(const TableCatalog &table) const
{
    // The size came with the catalog.
    return [bytes = table.bytes] {
        return isSmallEnoughToNumber(bytes < 0 ? std::numeric_limits<qint64>::max() : bytes);
    };
}

std::unique_ptr<SqlTable> PostgresDatabase::makeTable(const TableCatalog &table)
{
    std::unique_ptr<SqlTable> made =
        std::make_unique<PostgresTable>(connection(), table, dialect(), cheapNumbering(table));
    made->setCatalogReader([connection = connection(), table] {
        TableCatalog again = table;
        describe(*connection, again, u"Table: %1"_s.arg(table.name));
        return again;
    });
    return made;
}

} // namespace engine
