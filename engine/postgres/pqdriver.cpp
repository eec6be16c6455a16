#include "pqdriver.h"
#include "pqpassword.h"
#include "pqresult.h"

#include "engine/callaside.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlResult>

#include <cctype>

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

bool PqDriver::open(const QString &database, const QString &user, const QString &,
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
    // The password goes from where it is kept straight to libpq, through no string of ours.
    if (!m_password.isEmpty()) {
        keywordArray.append("password");
        valueArray.append(m_password.constData());
    }
    keywordArray.append(nullptr);
    valueArray.append(nullptr);
    m_connection = PQconnectdbParams(keywordArray.constData(), valueArray.constData(), 0);
    wipePasswordCopies(m_connection, m_password.isEmpty() ? nullptr : m_password.constData());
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
    m_inTransaction = false;
    setOpen(true);
    setOpenError(false);
    return true;
}

void PqDriver::close()
{
    m_readOnlyTransaction = false;
    m_before.clear();
    m_deferred.clear();
    PQclear(std::exchange(m_settingsFailure, nullptr));
    m_aheadQueued.clear();
    for (Request &request : std::exchange(m_afterNext, {})) {
        if (request.answer)
            request.answer->done = true;
    }
    for (Request &request : std::exchange(m_outstanding, {})) {
        if (request.answer)
            request.answer->done = true;
    }
    if (m_connection) {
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
    if (!on && !m_aheadQueued.isEmpty())
        sendQueuedAhead();
}

void PqDriver::sendQueuedAhead()
{
    QList<Request> requests = std::exchange(m_before, {});
    requests += std::exchange(m_afterNext, {});
    requests += std::exchange(m_aheadQueued, {});
    if (requests.isEmpty())
        return;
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
    if (answer && !answer->sent && !answer->done)
        sendQueuedAhead();
    bool broken = false;
    while (!m_outstanding.isEmpty()) {
        Request request = m_outstanding.takeFirst();
        broken = broken || !readAnswer(request);
        if (request.answer) {
            request.answer->done = true;
            // Nobody waits for it any more.
            if (request.answer.use_count() == 1) {
                PQclear(request.answer->result);
                request.answer->result = nullptr;
            }
        }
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
    if (m_outstanding.isEmpty() || !m_connection)
        return;
    // Reads from the socket only while the answer being taken in is not complete.
    if (PQisBusy(m_connection) == 1 && PQconsumeInput(m_connection) == 1)
        PQisBusy(m_connection);
}

void PqDriver::exchange(Request request)
{
    const QByteArray word = request.statement.sql.left(8).toUpper();
    const bool ending = word.startsWith("COMMIT") || word.startsWith("ROLLBACK");
    if (ending) {
        for (Request &ahead : m_outstanding) {
            if (ahead.ofTransaction && ahead.answer) {
                ahead.answer->done = true;
                ahead.answer.reset();
            }
        }
    }
    // What was sent ahead is answered first.
    collect();
    QList<Request> requests = std::exchange(m_before, {});
    // What was to go with the transaction's next statement has no transaction left.
    if (ending) {
        for (Request &after : std::exchange(m_afterNext, {})) {
            if (after.answer)
                after.answer->done = true;
        }
    }
    // A transaction begun and ended with nothing in it needs no word to the server.
    if (ending && !requests.isEmpty() &&
        requests.last().statement.sql.toUpper().startsWith("START")) {
        requests.removeLast();
        if (request.answer) {
            request.answer->result = PQmakeEmptyPGresult(m_connection, PGRES_COMMAND_OK);
            request.answer->done = true;
        }
        m_before = requests;
        return;
    }
    // The end of a transaction that only read changes nothing and cannot fail but with the
    // connection: it leaves at once, and its answer is read before the next exchange, which
    // then waits for it first.
    if (ending && m_readOnlyTransaction && word.startsWith("COMMIT") && m_deferred.isEmpty()) {
        if (request.answer) {
            request.answer->result = PQmakeEmptyPGresult(m_connection, PGRES_COMMAND_OK);
            request.answer->done = true;
            request.answer.reset();
        }
        m_before = std::move(requests);
        m_aheadQueued.append(std::move(request));
        sendQueuedAhead();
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
    QList<Request> after = std::exchange(m_afterNext, {});
    const auto finish = [&requests, &after] {
        for (Request &request : requests) {
            if (request.answer)
                request.answer->done = true;
        }
        for (Request &request : after) {
            if (request.answer)
                request.answer->done = true;
        }
    };
    if (!m_connection || requests.isEmpty() || PQstatus(m_connection) != CONNECTION_OK ||
        PQenterPipelineMode(m_connection) != 1) {
        finish();
        return;
    }
    const qsizetype own = requests.size();
    requests += std::move(after);
    sendAll(requests);
    after = requests.mid(own);
    requests.resize(own);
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
    for (Request &request : requests) {
        if (request.answer)
            request.answer->done = true;
    }
    if (broken) {
        for (Request &request : after) {
            if (request.answer)
                request.answer->done = true;
        }
    } else if (after.isEmpty()) {
        PQexitPipelineMode(m_connection);
    } else {
        m_outstanding += std::move(after);
    }
}

void PqDriver::cancelStatement()
{
    // libpq's cancel request goes on a connection of its own to the server (through a pooler,
    // to the pooler, which passes it on to the server's session); it cancels whatever the
    // session works on when it comes, and nothing when the session is idle by then.
    if (!m_connection)
        return;
    PGcancel *cancel = PQgetCancel(m_connection);
    if (!cancel)
        return;
    char failure[256] = {};
    PQcancel(cancel, failure, int(sizeof failure));
    PQfreeCancel(cancel);
}

namespace {

// The first word of a statement, in capitals.
QByteArray firstWord(const QByteArray &sql)
{
    const QByteArray text = sql.trimmed();
    qsizetype end = 0;
    while (end < text.size() && std::isalpha(static_cast<unsigned char>(text.at(end))))
        ++end;
    return text.left(end).toUpper();
}

} // namespace

PqDriver::Request PqDriver::settingsRequest() const
{
    // Dates as ISO 8601 writes them, and floats in their shortest exact text, whatever the
    // role's, the database's or the user's defaults (a rounded float never equals the stored
    // one, and a row read so could never be changed); the wait for a lock a little shorter
    // than a call's bound, unless the role or database waits less. Each lasts to the end of
    // the transaction.
    Request request;
    request.settings = true;
    request.sync = false;
    request.statement.sql = "SELECT set_config('DateStyle', 'ISO', true),"
                            " set_config('extra_float_digits', '3', true)";
    if (!m_lockWait.isEmpty()) {
        request.statement.sql +=
            ", CASE WHEN current_setting('lock_timeout')::interval NOT BETWEEN '1ms' AND"
            " $1::interval THEN set_config('lock_timeout', $2, true) END";
        request.statement.values = {m_lockWait, m_lockWait};
        request.statement.formats = {0, 0};
    }
    return request;
}

void PqDriver::sendAll(QList<Request> &requests)
{
    // Where the server stands when nothing is on its way; else where the statements sent
    // last left it.
    if (m_outstanding.isEmpty())
        m_inTransaction = PQtransactionStatus(m_connection) != PQTRANS_IDLE;
    QList<Request> sent;
    sent.reserve(requests.size() * 2);
    bool groupStarts = true;
    for (Request &request : requests) {
        const QByteArray word = firstWord(request.statement.sql);
        const bool begins = word == "START" || word == "BEGIN";
        if (groupStarts && !m_inTransaction && !begins)
            sent.append(settingsRequest());
        groupStarts = request.sync;
        sent.append(std::move(request));
        if (begins) {
            m_inTransaction = true;
            sent.append(settingsRequest());
        } else if (word == "COMMIT" || word == "ROLLBACK" || word == "END" || word == "ABORT") {
            m_inTransaction = false;
            groupStarts = true;
        }
    }
    // The server answers what it was sent once a sync asks for it.
    if (!sent.isEmpty())
        sent.last().sync = true;
    requests = std::move(sent);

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
            const QByteArray word = request.statement.sql.left(8).toUpper();
            if (word.startsWith("START"))
                m_readOnlyTransaction = request.statement.sql.toUpper().contains("READ ONLY");
            else if (word.startsWith("COMMIT") || word.startsWith("ROLLBACK"))
                m_readOnlyTransaction = false;
            QList<const char *> values;
            QList<int> lengths;
            parameters(request.statement, values, lengths);
            const int count = int(values.size());
            const PqStatement &s = request.statement;
            PQsendQueryParams(m_connection, s.sql.constData(), count, nullptr, values.constData(),
                              lengths.constData(), s.formats.constData(), 0);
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
        // end, the watch's cut) ends it here as in PQgetResult(). When the user asks the
        // program to stop, the statement is cancelled on the server, which then answers it
        // with query_canceled (57014).
        if (PQisBusy(m_connection)) {
            engine::CallAside::wait(
                [this](std::chrono::nanoseconds timeout) {
                    pollfd socket{PQsocket(m_connection), POLLIN, 0};
                    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
                    if (::poll(&socket, 1, int(std::min<qint64>(ms, 3600000))) < 0 &&
                        errno != EINTR)
                        return true;
                    return PQconsumeInput(m_connection) == 0 || PQisBusy(m_connection) == 0;
                },
                [this] { cancelStatement(); });
        }
        return PQgetResult(m_connection);
    };
    bool broken = false;
    PGresult *kept = nextResult();
    if (!kept) {
        broken = true;
    } else {
        // The end of the statement's results.
        while (PGresult *more = nextResult())
            PQclear(more);
    }
    if (kept && request.settings) {
        // A statement left out because its settings failed fails with their reason.
        if (PQresultStatus(kept) == PGRES_FATAL_ERROR)
            PQclear(std::exchange(m_settingsFailure, std::exchange(kept, nullptr)));
    } else if (!request.settings) {
        PGresult *failure = std::exchange(m_settingsFailure, nullptr);
        if (failure && kept && PQresultStatus(kept) == PGRES_PIPELINE_ABORTED)
            std::swap(failure, kept);
        PQclear(failure);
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
