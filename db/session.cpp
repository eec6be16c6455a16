/*
 * Starts the engine at the first database access and keeps the opened connections for reuse.
 * openDatabase() returns a database that is already open; otherwise it starts the engine if
 * needed, looks up the alias, logs in and keeps the new TDatabase until close() deletes it.
 * TReadSnapshot holds a snapshot on one such connection.
 */
#include "session.h"

#include "exception.h"
#include "query.h"

#include "engine/engine.h"

using namespace Qt::Literals::StringLiterals;

namespace db {

TDatabase::TDatabase(const QString &name, std::unique_ptr<engine::Database> handle, QObject *parent)
    : QObject(parent), m_handle(std::move(handle))
{
    setObjectName(name);
}

// Defaulted here because the header only declares engine::Database, and unique_ptr needs the whole
// type to delete it.
TDatabase::~TDatabase() = default;

TReadSnapshot::TReadSnapshot(TDatabase &database)
    : m_database(&database),
      m_snapshot(engineCall([&] { return database.handle().beginSnapshot(); }))
{
}

void TReadSnapshot::sendAhead(const TQuery &query)
{
    // A database not yet open gives nullptr, which differs from m_database, so this check opens
    // nothing.
    if (query.sql().isEmpty() ||
        TSession::defaultSession().findDatabase(query.databaseName()) != m_database)
        return;
    const QString statement = query.statement();
    engineCall([&] { m_database->handle().sendQueryAhead(statement); });
}

TReadSnapshot::~TReadSnapshot() = default;

void TReadSnapshot::check()
{
    engineCall([this] { m_snapshot->check(); });
}

TSession::TSession(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
}

TSession::~TSession()
{
    // Left to QObject, the child databases would be deleted only after m_engine is gone; closing
    // here ends them first.
    close();
}

TSession &TSession::defaultSession()
{
    static TSession session(u"Default"_s);
    return session;
}

void TSession::start()
{
    // Each starting(true) is followed by a starting(false), on failure too, before the error
    // reaches the caller.
    Q_EMIT starting(true);
    try {
        m_engine = engineCall([this] {
            engine::AliasConfig config = engine::AliasConfig::load();
            if (!m_filePath.isEmpty())
                config.setAlias(engine::Alias(
                    m_fileAlias, {{u"DRIVER"_s, u"SQLITE"_s}, {u"PATH"_s, m_filePath}}));
            return engine::Engine::start(std::move(config));
        });
    } catch (...) {
        Q_EMIT starting(false);
        throw;
    }
    Q_EMIT starting(false);
}

void TSession::setDatabaseFile(const QString &alias, const QString &path)
{
    m_fileAlias = alias;
    m_filePath = path;
}

TDatabase *TSession::findDatabase(const QString &name) const
{
    for (const QPointer<TDatabase> &database : m_databases) {
        if (database && database->databaseName().compare(name, Qt::CaseInsensitive) == 0)
            return database;
    }
    return nullptr;
}

TDatabase *TSession::openDatabase(const QString &name)
{
    if (TDatabase *open = findDatabase(name))
        return open;
    if (!isActive())
        start();
    const engine::Alias alias = engineCall([&] { return m_engine->config().alias(name); });
    engine::Login login;
    // Set when the user cancelled the first login, which fails the opening as such.
    auto cancelled = std::make_shared<bool>(false);
    if (alias.hasParameter(u"USER NAME"_s)) {
        login.userName = alias.parameter(u"USER NAME"_s);
        // With no prompt set, the login counts as cancelled.
        login.ask = [prompt = m_loginPrompt, name, cancelled](QString &userName,
                                                              engine::Secret &password) {
            *cancelled = !prompt || !prompt(name, userName, password);
            return !*cancelled;
        };
    }
    std::unique_ptr<engine::Database> handle;
    try {
        handle = engineCall([&] { return m_engine->openDatabase(name, login); });
    } catch (const EDBEngineError &) {
        if (*cancelled)
            throw EDatabaseError(u"Cannot connect to database '%1'"_s.arg(name));
        throw;
    }
    // The name is spelled as in the configuration: asking for "dbdemos" may give "DBDEMOS", which
    // findDatabase() still matches.
    auto *database = new TDatabase(alias.name(), std::move(handle), this);
    m_databases.append(database);
    return database;
}

void TSession::close()
{
    // The connections go before the engine that opened them; an entry already deleted elsewhere is
    // null, and deleting null does nothing.
    for (const QPointer<TDatabase> &database : std::as_const(m_databases))
        delete database.data();
    m_databases.clear();
    m_engine.reset();
}

} // namespace db
