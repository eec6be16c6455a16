#include "pqdriver.h"
#include "pqresult.h"

#include "engine/callaside.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlResult>

#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

using namespace Qt::Literals::StringLiterals;

namespace engine {

const QString PqDriver::Name = u"COUNTRYSUM_PQ"_s;

namespace {

// Quotes a value for a connection string.
QByteArray quotedValue(const QString &value)
{
    QByteArray text = value.toUtf8();
    text.replace("\\", "\\\\").replace("'", "\\'");
    return '\'' + text + '\'';
}

// Holds back what a call sends until it has sent it all, so that the statements of one
// exchange leave together, in as few packets as the network needs.
class Cork
{
public:
    explicit Cork(int socket) : m_socket(socket) { set(1); }
    ~Cork() { set(0); }

private:
    void set(int on) const
    {
        if (m_socket >= 0)
            ::setsockopt(m_socket, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    }
    int m_socket;
};

} // namespace

PqDriver::Answer::~Answer()
{
    PQclear(result);
}

void PqDriver::registerDriver()
{
    static const bool registered = [] {
        QSqlDatabase::registerSqlDriver(Name, new QSqlDriverCreator<PqDriver>);
        return true;
    }();
    Q_UNUSED(registered);
}

PqDriver::~PqDriver()
{
    close();
}

bool PqDriver::hasFeature(DriverFeature feature) const
{
    switch (feature) {
    case QuerySize:
    case PreparedQueries:
    case PositionalPlaceholders:
    case Unicode:
    case BLOB:
    case LowPrecisionNumbers:
        return true;
    default:
        return false;
    }
}

bool PqDriver::open(const QString &database, const QString &user, const QString &password,
                    const QString &host, int port, const QString &options)
{
    close();
    QByteArray conninfo;
    const auto add = [&conninfo](const char *keyword, const QString &value) {
        if (!value.isEmpty())
            conninfo += QByteArray(keyword) + '=' + quotedValue(value) + ' ';
    };
    add("host", host);
    add("port", port > 0 ? QString::number(port) : QString());
    add("dbname", database);
    add("user", user);
    add("password", password);
    // The options are a connection string of their own, their values quoted.
    conninfo += options.toUtf8();

    char *parseError = nullptr;
    PQconninfoOption *parsed = PQconninfoParse(conninfo.constData(), &parseError);
    if (!parsed) {
        setLastError(QSqlError(u"Unable to connect"_s,
                               QString::fromUtf8(parseError ? parseError : "invalid settings"),
                               QSqlError::ConnectionError));
        PQfreemem(parseError);
        setOpenError(true);
        return false;
    }
    QList<QByteArray> keywords;
    QList<QByteArray> values;
    for (PQconninfoOption *option = parsed; option->keyword; ++option) {
        if (!option->val || qstrcmp(option->keyword, "client_encoding") == 0)
            continue;
        keywords.append(option->keyword);
        values.append(option->val);
    }
    PQconninfoFree(parsed);
    // Texts travel in UTF-8. The server's options (the "options" setting, from the connection
    // string, the service file or PGOPTIONS) are the user's, as in psql.
    keywords.append("client_encoding");
    values.append("UTF8");

    QList<const char *> keywordArray;
    QList<const char *> valueArray;
    for (qsizetype i = 0; i < keywords.size(); ++i) {
        keywordArray.append(keywords.at(i).constData());
        valueArray.append(values.at(i).constData());
    }
    keywordArray.append(nullptr);
    valueArray.append(nullptr);
    m_connection = PQconnectdbParams(keywordArray.constData(), valueArray.constData(), 0);
    m_passwordRefused = false;
    if (PQstatus(m_connection) != CONNECTION_OK) {
        m_passwordRefused = PQconnectionUsedPassword(m_connection) == 1;
        setLastError(
            pqError(u"Unable to connect"_s, m_connection, nullptr, QSqlError::ConnectionError));
        PQfinish(m_connection);
        m_connection = nullptr;
        setOpenError(true);
        return false;
    }
    // What the server says beside its answers (a warning, a notice) is not for the user.
    PQsetNoticeProcessor(
        m_connection, [](void *, const char *) {}, nullptr);
    ++m_generation;
    // Dates as ISO 8601 writes them, and floats in their shortest exact text, whatever the
    // role's, the database's or the user's defaults (a rounded float never equals the stored
    // one, and a row read so could never be changed): set with the first statement, in its
    // exchange.
    sendBefore({"SELECT set_config('DateStyle', 'ISO', false),"
                " set_config('extra_float_digits', '3', false)",
                {},
                {}});
    setOpen(true);
    setOpenError(false);
    return true;
}

void PqDriver::close()
{
    m_before.clear();
    m_deferred.clear();
    m_aheadQueued.clear();
    for (Request &request : std::exchange(m_outstanding, {})) {
        if (request.answer)
            request.answer->done = true;
    }
    if (m_connection) {
        // Prepared statements go with the connection: nothing is dropped before.
        PQfinish(m_connection);
        m_connection = nullptr;
    }
    if (isOpen()) {
        setOpen(false);
        setOpenError(false);
    }
}

QSqlResult *PqDriver::createResult() const
{
    return createPqResult(this);
}

QString PqDriver::escapeIdentifier(const QString &identifier, IdentifierType) const
{
    if (identifier.startsWith(u'"') && identifier.endsWith(u'"') && identifier.size() > 1)
        return identifier;
    QString quoted = identifier;
    quoted.replace(u'"', u"\"\""_s);
    return u'"' + quoted + u'"';
}

QVariant PqDriver::handle() const
{
    return QVariant::fromValue(static_cast<void *>(m_connection));
}

void PqDriver::sendBefore(PqStatement statement)
{
    Request request;
    request.statement = std::move(statement);
    m_before.append(std::move(request));
}

void PqDriver::setSendingAhead(bool on)
{
    m_sendingAhead = on;
    if (on || m_aheadQueued.isEmpty())
        return;
    QList<Request> requests = std::exchange(m_before, {});
    requests += std::exchange(m_aheadQueued, {});
    if (!m_connection || PQstatus(m_connection) != CONNECTION_OK ||
        PQenterPipelineMode(m_connection) != 1) {
        for (Request &request : requests) {
            if (request.answer)
                request.answer->done = true;
        }
        return;
    }
    sendAll(requests);
    m_outstanding += std::move(requests);
}

void PqDriver::collect(const std::shared_ptr<Answer> &answer)
{
    bool broken = false;
    while (!m_outstanding.isEmpty()) {
        Request request = m_outstanding.takeFirst();
        broken = broken || !readAnswer(request);
        if (request.answer)
            request.answer->done = true;
        if (answer && request.answer == answer)
            break;
    }
    if (broken) {
        for (Request &request : std::exchange(m_outstanding, {})) {
            if (request.answer)
                request.answer->done = true;
        }
    } else if (m_outstanding.isEmpty() && m_connection &&
               PQpipelineStatus(m_connection) == PQ_PIPELINE_ON) {
        PQexitPipelineMode(m_connection);
    }
}

void PqDriver::receive()
{
    if (!m_outstanding.isEmpty() && m_connection)
        PQconsumeInput(m_connection);
}

void PqDriver::exchange(Request request)
{
    // What was sent ahead is answered first.
    collect();
    QList<Request> requests = std::exchange(m_before, {});
    // A transaction begun and ended with nothing in it needs no word to the server.
    const QByteArray word = request.statement.sql.left(8).toUpper();
    if (request.name.isEmpty() && (word.startsWith("COMMIT") || word.startsWith("ROLLBACK")) &&
        !requests.isEmpty() && requests.last().statement.sql.toUpper().startsWith("START")) {
        requests.removeLast();
        if (request.answer) {
            request.answer->result = PQmakeEmptyPGresult(m_connection, PGRES_COMMAND_OK);
            request.answer->done = true;
        }
        m_before = requests;
        return;
    }
    // What goes with a read goes only when the read succeeds: a read kept waiting for a lock
    // takes no other wait with it. What goes with a change goes whatever became of the change,
    // which a failure after it must not undo.
    QList<Request> deferred = std::exchange(m_deferred, {});
    const QByteArray first = request.statement.sql.trimmed().left(6).toUpper();
    const bool read = first.startsWith("SELECT") || first.startsWith("WITH");
    // What goes with a change only reads ahead, and waits for no lock: a change kept waiting
    // for a lock on the table leaves them all waiting for it in turn, past the call's bound.
    // The setting lasts to the end of their implicit transaction; in one begun, to its end.
    const bool inTransaction =
        PQtransactionStatus(m_connection) != PQTRANS_IDLE ||
        std::any_of(requests.begin(), requests.end(), [](const Request &before) {
            return before.statement.sql.toUpper().startsWith("START");
        });
    if (!deferred.isEmpty() && !read && !inTransaction) {
        Request noLockWait;
        noLockWait.statement.sql = "SELECT set_config('lock_timeout', '1ms', true)";
        deferred.prepend(std::move(noLockWait));
    }
    if (!deferred.isEmpty()) {
        request.sync = !read;
        for (Request &next : deferred)
            next.sync = false;
        deferred.last().sync = true;
    }
    requests.append(std::move(request));
    requests += std::move(deferred);
    exchangeAll(requests);
}

void PqDriver::flushDeferred()
{
    collect();
    QList<Request> requests = std::exchange(m_before, {});
    requests += std::exchange(m_deferred, {});
    exchangeAll(requests);
}

void PqDriver::exchangeAll(QList<Request> &requests)
{
    const auto finish = [&requests] {
        for (Request &request : requests) {
            if (request.answer)
                request.answer->done = true;
        }
    };
    if (!m_connection || requests.isEmpty() || PQstatus(m_connection) != CONNECTION_OK ||
        PQenterPipelineMode(m_connection) != 1) {
        finish();
        return;
    }
    sendAll(requests);
    bool broken = false;
    for (Request &request : requests) {
        if (broken) {
            if (request.answer) {
                PQclear(request.answer->result);
                request.answer->result = nullptr;
            }
            continue;
        }
        broken = !readAnswer(request);
    }
    finish();
    if (!broken)
        PQexitPipelineMode(m_connection);
}

void PqDriver::sendAll(QList<Request> &requests)
{
    const auto parameters = [](const PqStatement &statement, QList<const char *> &values,
                               QList<int> &lengths) {
        for (const std::optional<QByteArray> &value : statement.values) {
            values.append(value ? value->constData() : nullptr);
            lengths.append(value ? int(value->size()) : 0);
        }
    };
    {
        Cork cork(PQsocket(m_connection));
        for (Request &request : requests) {
            QList<const char *> values;
            QList<int> lengths;
            parameters(request.statement, values, lengths);
            const int count = int(values.size());
            const PqStatement &s = request.statement;
            if (request.prepare)
                PQsendPrepare(m_connection, request.name.constData(), s.sql.constData(), count,
                              nullptr);
            if (request.name.isEmpty()) {
                PQsendQueryParams(m_connection, s.sql.constData(), count, nullptr,
                                  values.constData(), lengths.constData(), s.formats.constData(),
                                  0);
            } else {
                PQsendQueryPrepared(m_connection, request.name.constData(), count,
                                    values.constData(), lengths.constData(), s.formats.constData(),
                                    0);
            }
            if (request.answer)
                request.answer->sent = true;
            if (request.sync)
                PQpipelineSync(m_connection);
        }
    }
    PQflush(m_connection);
}

bool PqDriver::readAnswer(Request &request)
{
    // The answers, in order: each statement's result and its end, then the sync.
    const auto nextResult = [this]() -> PGresult * {
        if (!m_connection || PQstatus(m_connection) != CONNECTION_OK)
            return nullptr;
        // A server's count or sums over many rows take a while: the program's window answers
        // meanwhile (see CallAside::wait()). What ends the wait (an answer, the connection's
        // end, the watch's cut) ends it here as in PQgetResult().
        if (PQisBusy(m_connection)) {
            engine::CallAside::wait([this](std::chrono::nanoseconds timeout) {
                pollfd socket{PQsocket(m_connection), POLLIN, 0};
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
                if (::poll(&socket, 1, int(std::min<qint64>(ms, 3600000))) < 0 && errno != EINTR)
                    return true;
                return PQconsumeInput(m_connection) == 0 || PQisBusy(m_connection) == 0;
            });
        }
        return PQgetResult(m_connection);
    };
    bool broken = false;
    PGresult *kept = nullptr;
    const int statements = request.prepare ? 2 : 1;
    for (int i = 0; i < statements && !broken; ++i) {
        PGresult *result = nextResult();
        if (!result) {
            broken = true;
            break;
        }
        // The prepared statement's failure is the request's; its run is then left out.
        const ExecStatusType status = PQresultStatus(result);
        if (request.prepare && i == 0 && status == PGRES_COMMAND_OK && request.answer)
            request.answer->prepared = true;
        if (!kept || (status != PGRES_PIPELINE_ABORTED &&
                      PQresultStatus(kept) == PGRES_COMMAND_OK && i > 0)) {
            PQclear(kept);
            kept = result;
        } else {
            PQclear(result);
        }
        // The end of the statement's results.
        while (PGresult *more = nextResult())
            PQclear(more);
    }
    if (!broken && request.sync) {
        PGresult *sync = nextResult();
        while (sync && PQresultStatus(sync) != PGRES_PIPELINE_SYNC) {
            PQclear(sync);
            sync = nextResult();
        }
        broken = !sync;
        PQclear(sync);
    }
    if (request.answer) {
        PQclear(request.answer->result);
        request.answer->result = kept;
    } else {
        PQclear(kept);
    }
    return !broken;
}

} // namespace engine
