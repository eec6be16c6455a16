#pragma once

#include "engine/secret.h"

#include <QElapsedTimer>
#include <QList>
#include <QSqlDriver>
#include <QSqlQuery>

#include <memory>
#include <optional>

typedef struct st_mysql MYSQL;
typedef struct st_mysql_res MYSQL_RES;

namespace engine {

// How the driver connects, beside the host, port, database and login that Qt's connection
// holds. Each setting given wins over the option files; each one left out is the client
// library's to decide: from the option files' groups [client], [client-server],
// [client-mariadb] and [countrysum] (~/.my.cnf, /etc/mysql/), as for any MariaDB program.
struct MariaDbSettings
{
    // Seconds a connection, and every call on it, may wait for the server.
    int timeout = 30;
    // TLS, by the client's own option names: ssl, ssl-ca, ssl-capath, ssl-cert, ssl-key,
    // ssl-cipher, ssl-verify-server-cert. With ssl on, a connection that is not encrypted is
    // refused.
    std::optional<bool> ssl;
    std::optional<bool> sslVerifyServerCert;
    QByteArray sslCa;
    QByteArray sslCaPath;
    QByteArray sslCert;
    QByteArray sslKey;
    QByteArray sslCipher;
};

// Qt's SQL driver interface over MariaDB's client library, made for the fewest round trips:
// the login is the handshake alone (the texts' encoding is asked for in it); every statement
// goes in the text protocol, its "?" placeholders filled in by the driver with each value as a
// literal, texts escaped by the client library's own mysql_real_escape_string() for the
// connection's character set and the server's quoting mode (binary values go as hexadecimal
// literals), so that a statement costs one exchange where a prepared one of the binary protocol
// costs two; statements queued with sendBefore() or deferred with setDeferring() go with the
// next statement in one multi-statement exchange.
class MariaDbDriver : public QSqlDriver
{
public:
    // The name it is registered under with QSqlDatabase.
    static const QString Name;
    static void registerDriver();

    MariaDbDriver() = default;
    ~MariaDbDriver() override;

    bool hasFeature(DriverFeature feature) const override;
    bool open(const QString &database, const QString &user, const QString &password,
              const QString &host, int port, const QString &options) override;
    void close() override;
    QSqlResult *createResult() const override;
    QString escapeIdentifier(const QString &identifier, IdentifierType type) const override;
    QVariant handle() const override;

    // Takes effect at the next opening.
    void setSettings(const MariaDbSettings &settings) { m_settings = settings; }
    // The password every opening connects with (the one Qt passes is not used), kept here
    // alone for connecting anew; the client library's copy is wiped once connected.
    void setPassword(Secret password) { m_password = std::move(password); }
    MYSQL *connection() const { return m_connection; }
    // After an opening that failed: true when the server refused the user or password.
    bool passwordRefused() const { return m_passwordRefused; }
    // True when the last exchange ended because the server did not answer within the timeout.
    bool timedOut() const { return m_timedOut; }
    // True when the server closed its end of the connection, or reset it.
    bool peerClosed() const;

    // The SQLSTATE of the error of the query's last statement, run by this driver; empty when
    // it did not fail, or failed before the server answered it.
    static QByteArray sqlStateOf(const QSqlQuery &query);

    // A value as a literal of the connection's SQL: NULL, a number, a quoted text escaped by
    // the client library, or bytes in hexadecimal.
    QByteArray literal(const QVariant &value) const;

    // The answer to one statement, kept until its result reads it.
    struct Answer
    {
        Answer() = default;
        Answer(const Answer &) = delete;
        Answer &operator=(const Answer &) = delete;
        ~Answer();
        MYSQL_RES *result = nullptr;
        bool done = false;
        bool failed = false;
        unsigned int errorNumber = 0;
        // The SQLSTATE that the client library gives with the error number.
        QByteArray sqlState;
        QString message;
        qulonglong affectedRows = 0;
        qulonglong insertId = 0;
    };
    struct Request
    {
        QByteArray sql;
        std::shared_ptr<Answer> answer;
    };

    // Sends the statement before the next one, in its exchange; its result is not read.
    void sendBefore(QByteArray sql);
    // While on, a statement run is only queued: it goes after the next statement run while off,
    // in its exchange, and its result can be read after that one's.
    void setDeferring(bool on) { m_deferring = on; }
    bool isDeferring() const { return m_deferring; }
    void defer(Request request) { m_deferred.append(std::move(request)); }
    // Runs the request with those sent before it and the deferred ones after it, in one round
    // trip. The server runs them in order and stops at the first that fails: that one's answer
    // has the error, and those after it an answer that says they were not run.
    void exchange(Request request);
    // Sends what waits alone.
    void flushDeferred();

private:
    void exchangeAll(QList<Request> &requests);

    MYSQL *m_connection = nullptr;
    MariaDbSettings m_settings;
    Secret m_password;
    bool m_passwordRefused = false;
    bool m_timedOut = false;
    bool m_deferring = false;
    QList<Request> m_before;
    QList<Request> m_deferred;
};

} // namespace engine
