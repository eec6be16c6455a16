#pragma once

#include "engine/secret.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace engine {
class Database;
class Engine;
class ReadSnapshot;
} // namespace engine

namespace db {

// A database opened through a session: the connection to the database an alias names. The
// session makes one for each alias that a dataset opens, and keeps its connection open until
// the session closes.
class TQuery;

class TDatabase : public QObject
{
    Q_OBJECT
public:
    ~TDatabase() override;

    QString databaseName() const { return objectName(); }
    // The engine's connection. Valid while the session is open.
    engine::Database &handle() const { return *m_handle; }

private:
    friend class TSession;
    TDatabase(const QString &name, std::unique_ptr<engine::Database> handle, QObject *parent);
    std::unique_ptr<engine::Database> m_handle;
};

// Reads of one state of a database by several datasets: from its making to its end the
// datasets on that database read it as it was at their first read, whatever other users commit
// meanwhile (see engine::ReadSnapshot). Nothing may be posted to the database meanwhile.
class TReadSnapshot
{
public:
    // Begins it. Throws EDBEngineError when it cannot begin.
    explicit TReadSnapshot(TDatabase &database);
    TReadSnapshot(const TReadSnapshot &) = delete;
    TReadSnapshot &operator=(const TReadSnapshot &) = delete;
    // Ends it; never throws.
    ~TReadSnapshot();

    // Throws EDBEngineError when what was read since the beginning may not be of one state:
    // another user committed between the reads of a database that cannot hold one state
    // without keeping every writer waiting (a SQLite file in rollback-journal mode).
    void check();
    // Where the database is a server: the query's statement goes with the next statement read
    // in the snapshot, in its round trip, and the query's opening in the snapshot takes its
    // result without asking again. A query of another database, or none, is left to run when
    // it opens; so is one whose statement changes before.
    void sendAhead(const TQuery &query);

private:
    TDatabase *m_database;
    std::unique_ptr<engine::ReadSnapshot> m_snapshot;
};

// The session: the engine's start and end, and the databases opened in it.
//
// The default session ("Default") is inactive until the first database access, which starts
// the engine. It does not support more than one engine or named database components.
class TSession : public QObject
{
    Q_OBJECT
public:
    // Asks for the password of a database whose alias names a user. Returns false when the
    // user cancels; the user name may be changed.
    using LoginPrompt =
        std::function<bool(const QString &database, QString &userName, engine::Secret &password)>;

    explicit TSession(const QString &name, QObject *parent = nullptr);
    ~TSession() override;

    // The program's default session, named "Default".
    static TSession &defaultSession();

    // True once the engine has started.
    bool isActive() const { return m_engine != nullptr; }
    // The database of that name (ignoring case), opened on first use; starts the engine when
    // it is not running. Throws EDBEngineError when the engine cannot start or the database
    // cannot be opened, EDatabaseError when the login is cancelled.
    TDatabase *openDatabase(const QString &name);
    // The database of that name when it is open; nullptr otherwise.
    TDatabase *findDatabase(const QString &name) const;
    // Closes every database and shuts the engine down. Nothing happens when inactive.
    // Datasets on its databases must be closed first.
    void close();

    void setLoginPrompt(LoginPrompt prompt) { m_loginPrompt = std::move(prompt); }
    // Makes alias name the SQLite database file path from the engine's next start on, in place
    // of what the configuration says. The file must exist when the database opens; it is never
    // created. An empty path gives the alias back to the configuration.
    void setDatabaseFile(const QString &alias, const QString &path);

Q_SIGNALS:
    // The engine is starting (busy is true) or has finished starting (busy is false).
    void starting(bool busy);

private:
    void start();

    std::unique_ptr<engine::Engine> m_engine;
    QList<QPointer<TDatabase>> m_databases;
    LoginPrompt m_loginPrompt;
    QString m_fileAlias;
    QString m_filePath;
};

} // namespace db
