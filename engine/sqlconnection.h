#pragma once

#include "engineerror.h"
#include "statementbatching.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace engine {

// What a driver adds to its connections: a look at every opening and closing, the cause of a
// loss when the driver knows it, and what the database's errors mean where the driver knows
// better than the statement that failed. Each part does nothing unless a driver gives it.
class ConnectionWatch
{
public:
    virtual ~ConnectionWatch() = default;
    // After every opening; throws EngineError to refuse the connection.
    virtual void opened(const QSqlDatabase &) {}
    // After an opening again that the server refused: where the refusal was of the password,
    // asks for the login anew and sets it on database; true when it did, and the opening may
    // be tried again.
    virtual bool loginAgain(QSqlDatabase &) { return false; }
    // Before every statement: the call that follows is bounded in time.
    virtual void calling() {}
    // Before every closing, and when the connection is found lost; may come more than once.
    virtual void closing() {}
    // Why the connection was lost, as the headline entry of the error; code NoError when the
    // driver does not know.
    virtual ErrorEntry lossCause() const { return {}; }
    // Before a statement on a connection not known to be lost: true when the server ended the
    // session while no call was waiting (it stopped, or a standby took its place).
    virtual bool endedWhileIdle() const { return false; }
    // When the watch cut the connection off while a call waited (see lossCause()), before the
    // closing: the server may still carry out what the call sent, so the session is to be
    // ended there (see endCutOffSessions()).
    virtual void cutOffWhileWaiting() {}
    // After every opening again: ends on the server, from the session just opened, the
    // sessions cut off while a call waited, and waits for their end, so that nothing sent on
    // them is carried out afterwards. True when none is left; false when that cannot be made
    // sure of (the ones left are tried again after the next opening).
    virtual bool endCutOffSessions(QSqlDatabase &) { return true; }
    // Before a statement that changes rows: the entries that say why no change can be written
    // (the first one's code heads the error), or none.
    virtual QList<ErrorEntry> changeRefusal() const { return {}; }
    // Before one state of the database is read: the entries that say why what would be read is
    // not what the database holds now (the first one's code heads the error), or none.
    virtual QList<ErrorEntry> readRefusal() const { return {}; }
    // The entries that say what a failed statement's error means (the first one's code heads
    // the error), or none when the statement's own code says it well enough.
    virtual QList<ErrorEntry> causeOf(const QSqlError &) const { return {}; }
    // After a statement failed in its run: true when the server could not compile it (a table
    // or column that is not there, a statement that does not parse), which is then one that
    // could not be prepared, though the driver prepares it only with its first run.
    virtual bool notCompiled(const QSqlQuery &) const { return false; }
    // After a statement failed, the error of the probe that finds out whether the connection is
    // well: true when the server refused the probe only because the failed statement ended the
    // transaction, which refuses every statement until it is rolled back.
    virtual bool refusedInFailedTransaction(const QSqlError &) const { return false; }
};

// A named Qt SQL connection, removed when the last table or database using it is gone. A
// connection to a server can be lost; it is then opened again before its next statement, so
// that one failure does not end the session.
class SqlConnection
{
public:
    explicit SqlConnection(QString name) : m_name(std::move(name)) {}
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;
    ~SqlConnection();

    // A new connection through Qt's driver qtDriver, under a name of its own that starts with
    // prefix. The connection is made before the Qt handle, so that it is removed after the
    // last handle on it. Throws EngineError (DriverNotLoaded, naming driver) when Qt's driver
    // cannot be loaded.
    static std::shared_ptr<SqlConnection> add(const QString &qtDriver, const QString &prefix,
                                              const QString &driver);

    QString name() const { return m_name; }
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }

    // The value as a parameter is bound: a StoredText as its bytes, which the placeholder
    // for it makes a text again.
    static QVariant bindable(const QVariant &value);
    // Runs a statement prepared on this connection with those values bound. Throws
    // EngineError through fail() with that code and context when it cannot be run.
    void execute(QSqlQuery &query, const QVariantList &values, quint16 code,
                 const QString &context);
    // Runs the query, prepared on this connection, with exec() (or exec(sql)): aside
    // (CallAside) where the connection allows it, for a statement that may work long before its
    // first row, or wait long for another program's lock, with no moment for anything else.
    // Returns what exec() returns.
    bool exec(QSqlQuery &query, const QString *sql = nullptr);
    // How a driver stops a statement that runs aside when the user asks (CallAside::Stop):
    // armed for that statement alone, before it runs, and disarmed once it has ended, on the
    // thread that runs exec(); stop is called from the waiting thread meanwhile.
    struct AsideStop
    {
        std::function<void()> arm;
        std::function<void()> disarm;
        std::function<void()> stop;
    };
    // Lets exec() run statements aside, for a driver whose connection and statements can be
    // used from any thread, one at a time, and whose statement touches nothing else of the
    // program while it runs (SQLite); stop, when given, ends such a statement early.
    void setStatementsAside(bool aside, AsideStop stop = {})
    {
        m_statementsAside = aside;
        m_asideStop = std::move(stop);
    }
    // Prepares and runs a statement once, forward only. Throws as execute() does.
    QSqlQuery run(const QString &sql, const QVariantList &values, quint16 code,
                  const QString &context);

    // Ends the transaction begun in that generation with COMMIT, unless the connection was
    // lost or opened again since, which ended it. Never throws: a transaction that cannot be
    // ended is ended with the connection.
    void endTransaction(int generation) noexcept;
    // Runs a statement that begins a transaction (see command()), which lasts until
    // endTransaction() or the connection's loss.
    void beginTransaction(const QString &sql, quint16 code, const QString &context);
    // True while a transaction begun here lasts: a statement that fails in it ends it, and
    // nothing can be run again in it.
    bool inTransaction() const
    {
        return m_transaction && !m_lost && *m_transaction == m_generation;
    }

    // For a driver that can send several statements in one exchange: its way of doing so.
    void setBatching(std::unique_ptr<StatementBatching> batching)
    {
        m_batching = std::move(batching);
    }
    // True when runWithNext() can send statements together: the driver gave a batching.
    bool batches() const { return m_batching != nullptr; }
    // Runs the statements that queue runs (with execute()) together with the next statement
    // run on the connection, in one round trip; their results can be read after that one's
    // (see StatementBatching). Returns false, running nothing, where the driver cannot. Throws
    // as execute() does, with that code and context when the connection cannot be opened
    // again first.
    bool runWithNext(quint16 code, const QString &context, const std::function<void()> &queue);
    // A number for the transaction that lasts, different for each transaction; 0 outside one.
    int transactionNumber() const { return inTransaction() ? m_transactionNumber : 0; }

    // Runs a statement without parameters as it stands, unprepared (some, such as the
    // beginning of a transaction, cannot be prepared). Throws as execute() does.
    void command(const QString &sql, quint16 code, const QString &context);

    // Statements prepared on a connection are gone with it. A holder of some gives a way to
    // drop them, which is called when the connection is opened again, before any statement
    // runs on the new one (dropping a statement may send the server a word about it, which a
    // new connection must not get: in a transaction it would end the transaction). Returns
    // the handle that forgetStatements() takes.
    int keepStatements(std::function<void()> drop);
    void forgetStatements(int handle);

    // Counts the reopenings: statements prepared in an earlier generation are gone.
    int generation() const { return m_generation; }
    // After a failed statement: finds out whether the connection itself was lost.
    void checkAlive();
    // After a statement failed in its run: true when the watch says the server could not
    // compile it (see ConnectionWatch::notCompiled()).
    bool notCompiled(const QSqlQuery &failed) const
    {
        return m_watch && m_watch->notCompiled(failed);
    }
    // After a failed statement: throws its error; when the connection itself was lost, the
    // error says so first, or names the cause the watch knows.
    [[noreturn]] void fail(quint16 code, const QSqlError &error, const QString &context);
    void setWatch(std::unique_ptr<ConnectionWatch> watch) { m_watch = std::move(watch); }
    // Before a statement that changes rows: throws EngineError, with that code and context
    // after the watch's entries, when the watch says no change can be written.
    void checkChangeable(quint16 code, const QString &context) const;
    // Before one state of the database is read: throws EngineError, with that code and context
    // after the watch's entries, when the watch says the reads would not be of the database.
    void checkReadable(quint16 code, const QString &context) const;
    // What is known of a change whose statement failed (see endCutOffSession()).
    enum class CutOffChange {
        NotCutOff, // the statement failed otherwise, and its error says what became of it
        Ended,     // the session that sent it is over: what the database holds is final
        Unknown,   // the session may still carry it out: the server cannot be reached
    };
    // After a statement that changes rows failed because the watch cut the connection off
    // before the server answered (the server may have the change, waiting or done): opens the
    // connection again, which ends the session cut off on the server (see
    // ConnectionWatch::endCutOffSessions()). Never throws EngineError.
    CutOffChange endCutOffSession();
    // Comes before every statement. Opens a lost connection again (or one that its watch cut
    // off, or the server ended, while no call was waiting); nothing happens when it was not
    // lost. Throws EngineError when it cannot be opened yet (the server is still away): for a
    // session the server ended while idle, as a lost connection under the statement's code and
    // context, for the statement was never sent.
    void reopenIfLost(quint16 code = NoError, const QString &context = {});

private:
    QString m_name;
    int m_generation = 0;
    bool m_lost = false;
    bool m_cutOff = false;     // the connection was lost as its watch cut a call off
    bool m_cutOffEnded = true; // no session cut off is left on the server
    bool m_statementsAside = false;
    AsideStop m_asideStop;
    std::unique_ptr<ConnectionWatch> m_watch;
    std::unique_ptr<StatementBatching> m_batching;
    QList<std::pair<int, std::function<void()>>> m_statementHolders;
    int m_lastHolder = 0;
    std::optional<int> m_transaction; // the generation it was begun in
    int m_transactionNumber = 0;
};

} // namespace engine
