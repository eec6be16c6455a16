#pragma once

#include "engine/secret.h"

#include <QList>
#include <QSqlDriver>

#include <memory>
#include <optional>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace engine {

class PqResult;

// A statement as it goes to the server: its text with $n placeholders and its parameters, each
// null, a text, or bytes sent as they are (binary format).
struct PqStatement
{
    QByteArray sql;
    QList<std::optional<QByteArray>> values;
    QList<int> formats;
};

// Qt's SQL driver interface over libpq, made for the fewest round trips to the server: nothing
// is sent at connection beyond the handshake; the connection options are a connection string,
// whose settings libpq completes from the environment and the service file as for any libpq
// program; every statement is parsed, bound and run in one exchange, as the server's unnamed
// statement; statements queued with sendBefore() or deferred with setDeferring() go in the
// same exchange as the next statement. Placeholders are "?", each value a parameter, never
// part of the SQL text.
//
// Nothing depends on the server's session outliving a transaction, so that the driver works
// through a pooler that gives each transaction whichever of the server's connections is free
// (pgbouncer's transaction mode) as well as on a connection of its own: no statement stays
// prepared on the server, and the settings the driver reads its answers by (ISO dates, floats
// in their shortest exact text, the wait for a lock) are set for each transaction, in its own
// exchange: with the first statement of each implicit one, after the beginning of one begun.
class PqDriver : public QSqlDriver
{
public:
    // The name it is registered under with QSqlDatabase.
    static const QString Name;
    static void registerDriver();

    PqDriver() = default;
    ~PqDriver() override;

    bool hasFeature(DriverFeature feature) const override;
    // Connects with the password given to setPassword(); the one Qt passes is not used (a
    // connection holds none). libpq's own copies of it are wiped once the connection is made or
    // has failed: nothing of libpq needs them afterwards, for connecting anew is a new opening.
    bool open(const QString &database, const QString &user, const QString &password,
              const QString &host, int port, const QString &options) override;
    void close() override;
    QSqlResult *createResult() const override;
    QString escapeIdentifier(const QString &identifier, IdentifierType type) const override;
    QVariant handle() const override;

    // The password for every opening from now on; an empty one leaves it to libpq (the
    // service file, PGPASSWORD, ~/.pgpass).
    void setPassword(Secret password) { m_password = std::move(password); }

    PGconn *connection() const { return m_connection; }
    // After an opening that failed: true when the server was sent a password, which it refused
    // (or it refused the session after taking it, which libpq does not tell apart).
    bool passwordRefused() const { return m_passwordRefused; }
    // Counts the openings.
    int generation() const { return m_generation; }
    // Asks the server to cancel the statement it works on for this connection (a cancel
    // request, on a connection of its own); the statement then fails with query_canceled.
    // Safe to call while another call of the driver waits for the server's answer.
    void cancelStatement();

    // Sends the statement before the next one, in its exchange; its result is not read. A
    // statement that begins a transaction waits so.
    void sendBefore(PqStatement statement);
    // How long each transaction waits for a lock held elsewhere (a setting's text, "29000ms"),
    // unless the role or database sets a shorter wait (but for no wait at all); by default the
    // server's setting stands.
    void setLockWait(const QByteArray &wait) { m_lockWait = wait; }
    // While on, a query run is only queued: it goes with the next statement run while off,
    // and its result can be read after that.
    void setDeferring(bool on) { m_deferring = on; }
    bool isDeferring() const { return m_deferring; }
    // While on, a query run is only queued; when it goes off, the queued queries leave at once,
    // together, without waiting for their answers: each answer is read when its result first
    // asks for it (see collect()), or before the next exchange, which waits for it first. So
    // the server works on them while the program does something else.
    void setSendingAhead(bool on);
    bool isSendingAhead() const { return m_sendingAhead; }
    // While on, a query run goes after the next exchange's requests, in its round trip, as
    // sendAfterNext() sends it; its answer is read when its result first asks for it. It
    // matters only in the transaction it is run in.
    void setSendingAfterNext(bool on) { m_sendingAfterNext = on; }
    bool isSendingAfterNext() const { return m_sendingAfterNext; }

    // Where the answer to a request is kept until its result reads it.
    struct Answer
    {
        ~Answer();
        PGresult *result = nullptr;
        bool sent = false;
        bool done = false;
    };
    // One request of an exchange: a statement; its answer goes to answer, or nowhere.
    struct Request
    {
        PqStatement statement;
        // The transaction's settings, sent before the statements that depend on them.
        bool settings = false;
        // Ends a transaction of its own (unless one was begun); else a failure skips the
        // requests after it up to the next that ends one.
        bool sync = true;
        // Its answer matters only in the transaction it was sent in: one not read when the
        // transaction ends is read and dropped.
        bool ofTransaction = false;
        std::shared_ptr<Answer> answer;
    };
    // Queues a deferred request for the next exchange.
    void defer(Request request) { m_deferred.append(std::move(request)); }
    // Runs the request with those queued before it and the deferred ones after it, in one
    // round trip; every answer goes where its request says (a null result when none came
    // back: the connection's error then says why).
    void exchange(Request request);
    // Sends the deferred requests alone.
    void flushDeferred();
    // Queues a request to be sent ahead (see setSendingAhead()).
    void sendAhead(Request request) { m_aheadQueued.append(std::move(request)); }
    // Queues a request to be sent ahead with the next exchange, after its requests, in its
    // round trip: that exchange waits for its own answers only. It leaves before, alone, when
    // its answer is asked for first (see collect()) or something is sent ahead.
    void sendAfterNext(Request request) { m_afterNext.append(std::move(request)); }
    // Sends what waits to be sent ahead at once, the requests queued to go after the next
    // exchange first.
    void sendQueuedAhead();
    // Reads the answers of the requests sent ahead, in order, up to that one's; all of them
    // when answer is null. An answer that never came has a null result; one that nobody holds
    // any more is read and dropped.
    void collect(const std::shared_ptr<Answer> &answer = {});
    // Takes in what has arrived of the answer to the oldest request sent ahead whose answer is
    // not read yet, without waiting; what comes after it waits in the network's buffers, which
    // holds the server back, so that the program keeps at most that one answer beside those
    // it reads.
    void receive();

private:
    // Sends the requests, and those queued to go after them (see sendAfterNext()), reading the
    // answers of the requests only.
    void exchangeAll(QList<Request> &requests);
    // Sends the requests in pipeline mode, each with its sync when it asks for one, and the
    // transaction's settings before each implicit transaction and after each beginning of one;
    // the settings become requests of the list, so that their answers are read in turn.
    void sendAll(QList<Request> &requests);
    Request settingsRequest() const;
    // Reads the answers of the requests sent, in order; false when the connection broke.
    bool readAnswer(Request &request);

    PGconn *m_connection = nullptr;
    Secret m_password;
    int m_generation = 0;
    bool m_passwordRefused = false;
    QByteArray m_lockWait;
    // Whether the statements sent last left a transaction open on the server.
    bool m_inTransaction = false;
    // The failure of the settings of the request read next, which then did not run.
    PGresult *m_settingsFailure = nullptr;
    bool m_deferring = false;
    QList<Request> m_before;
    QList<Request> m_deferred;
    bool m_sendingAhead = false;
    bool m_sendingAfterNext = false;
    QList<Request> m_aheadQueued;
    QList<Request> m_afterNext;
    // A transaction begun READ ONLY is open (or its beginning was sent).
    bool m_readOnlyTransaction = false;
    // Sent ahead, their answers not read yet: the connection stays in pipeline mode meanwhile.
    QList<Request> m_outstanding;
};

} // namespace engine
