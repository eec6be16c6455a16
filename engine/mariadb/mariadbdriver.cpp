#include "mariadbdriver.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>

#include <cmath>
#include <cstring>

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <poll.h>
#include <string.h>

using namespace Qt::Literals::StringLiterals;

namespace engine {

const QString MariaDbDriver::Name = u"COUNTRYSUM_MARIADB"_s;

namespace {

// The character set number of binary strings (BLOB, VARBINARY).
constexpr unsigned int BinaryCharset = 63;

bool isLoss(unsigned int error)
{
    return error == CR_SERVER_LOST || error == CR_SERVER_GONE_ERROR ||
           error == CR_SERVER_LOST_EXTENDED;
}

QMetaType metaTypeOf(const MYSQL_FIELD &field, QSql::NumericalPrecisionPolicy policy)
{
    switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
        return QMetaType::fromType<int>();
    case MYSQL_TYPE_LONG:
        return (field.flags & UNSIGNED_FLAG) ? QMetaType::fromType<qlonglong>()
                                             : QMetaType::fromType<int>();
    case MYSQL_TYPE_LONGLONG:
        return QMetaType::fromType<qlonglong>();
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return QMetaType::fromType<double>();
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        return policy == QSql::HighPrecision ? QMetaType::fromType<QString>()
                                             : QMetaType::fromType<double>();
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return QMetaType::fromType<QDate>();
    case MYSQL_TYPE_TIME:
        return QMetaType::fromType<QTime>();
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return QMetaType::fromType<QDateTime>();
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VARCHAR:
        return field.charsetnr == BinaryCharset ? QMetaType::fromType<QByteArray>()
                                                : QMetaType::fromType<QString>();
    default:
        return QMetaType::fromType<QString>();
    }
}

QVariant valueOf(const char *text, unsigned long length, const MYSQL_FIELD &field,
                 QSql::NumericalPrecisionPolicy policy)
{
    const QMetaType type = metaTypeOf(field, policy);
    const QByteArray bytes(text, qsizetype(length));
    switch (type.id()) {
    case QMetaType::Int:
        return bytes.toInt();
    case QMetaType::LongLong:
        return bytes.toLongLong();
    case QMetaType::Double:
        return bytes.toDouble();
    case QMetaType::QDate:
        return QDate::fromString(QString::fromLatin1(bytes), Qt::ISODate);
    case QMetaType::QTime:
        return QTime::fromString(QString::fromLatin1(bytes), Qt::ISODateWithMs);
    case QMetaType::QDateTime:
        return QDateTime::fromString(QString::fromLatin1(bytes).replace(u' ', u'T'),
                                     Qt::ISODateWithMs);
    case QMetaType::QByteArray:
        return bytes;
    default:
        return QString::fromUtf8(bytes);
    }
}

// A statement cut at its "?" placeholders; a "?" within quotes or a comment stays.
QList<QByteArray> placeholderParts(const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    QList<QByteArray> parts{QByteArray()};
    char quote = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (quote) {
            parts.last() += c;
            if (c == '\\' && quote != '`' && i + 1 < text.size())
                parts.last() += text.at(++i);
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            quote = c;
            parts.last() += c;
        } else if ((c == '-' && i + 1 < text.size() && text.at(i + 1) == '-') || c == '#') {
            const qsizetype end = text.indexOf('\n', i);
            const qsizetype stop = end < 0 ? text.size() : end;
            parts.last() += text.mid(i, stop - i);
            i = stop - 1;
        } else if (c == '?') {
            parts.append(QByteArray());
        } else {
            parts.last() += c;
        }
    }
    return parts;
}

// A result of the driver: one statement, its values filled in where its placeholders stand.
class MariaDbResult : public QSqlResult
{
public:
    explicit MariaDbResult(const MariaDbDriver *driver) : QSqlResult(driver) {}
    ~MariaDbResult() override { cleanup(); }

    // See MariaDbDriver::sqlStateOf().
    const QByteArray &sqlState() const { return m_sqlState; }

protected:
    QVariant handle() const override { return QVariant::fromValue(static_cast<void *>(result())); }

    bool reset(const QString &query) override
    {
        cleanup();
        if (!isOpenDriver())
            return false;
        const QByteArray sql = query.trimmed().toUtf8();
        const QByteArray word = sql.left(sql.indexOf(' ')).toUpper();
        // A transaction begins with the next statement: nothing has to wait for it alone.
        if (word == "START" || word == "BEGIN") {
            driver()->sendBefore(sql);
            setActive(true);
            return true;
        }
        return run(sql);
    }

    bool prepare(const QString &query) override
    {
        cleanup();
        if (!isOpenDriver())
            return false;
        // The server takes a limit only before its offset, as in LIMIT ? OFFSET ?: a statement
        // that ends with them the other way round (as standard SQL allows) is turned, and so are
        // its last two values.
        static const QString offsetFirst = u" OFFSET ? LIMIT ?"_s;
        m_swapLast = query.endsWith(offsetFirst);
        m_parts = placeholderParts(
            m_swapLast ? query.chopped(offsetFirst.size()) + u" LIMIT ? OFFSET ?"_s : query);
        return true;
    }

    bool exec() override
    {
        cleanup();
        if (!isOpenDriver())
            return false;
        QList<QVariant> values = boundValues();
        if (m_swapLast && values.size() >= 2)
            values.swapItemsAt(values.size() - 1, values.size() - 2);
        if (values.size() != m_parts.size() - 1) {
            setLastError(
                QSqlError(u"Unable to run the statement"_s,
                          u"The statement takes %1 values, %2 were given"_s.arg(m_parts.size() - 1)
                              .arg(values.size()),
                          QSqlError::StatementError));
            return false;
        }
        QByteArray sql = m_parts.first();
        for (qsizetype i = 0; i < values.size(); ++i)
            sql += driver()->literal(values.at(i)) + m_parts.at(i + 1);
        return run(sql);
    }

    bool fetch(int i) override
    {
        MYSQL_RES *res = result();
        if (!settle() || !res || i < 0 || qulonglong(i) >= mysql_num_rows(res))
            return false;
        mysql_data_seek(res, qulonglong(i));
        m_row = mysql_fetch_row(res);
        m_lengths = mysql_fetch_lengths(res);
        m_fetched = i;
        setAt(i);
        return m_row != nullptr;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override
    {
        return settle() && result() && fetch(int(mysql_num_rows(result())) - 1);
    }
    bool fetchNext() override
    {
        MYSQL_RES *res = result();
        if (!settle() || !res)
            return false;
        const int next = at() < 0 ? 0 : at() + 1;
        if (qulonglong(next) >= mysql_num_rows(res)) {
            setAt(QSql::AfterLastRow);
            return false;
        }
        if (next != m_fetched + 1)
            mysql_data_seek(res, qulonglong(next));
        m_row = mysql_fetch_row(res);
        m_lengths = mysql_fetch_lengths(res);
        m_fetched = next;
        setAt(next);
        return m_row != nullptr;
    }

    QVariant data(int field) override
    {
        MYSQL_RES *res = result();
        if (!res || !m_row || field < 0 || unsigned(field) >= mysql_num_fields(res))
            return {};
        const MYSQL_FIELD &info = mysql_fetch_fields(res)[field];
        if (!m_row[field])
            return QVariant(metaTypeOf(info, numericalPrecisionPolicy()));
        return valueOf(m_row[field], m_lengths[field], info, numericalPrecisionPolicy());
    }

    bool isNull(int field) override
    {
        return !m_row || field < 0 || !result() || unsigned(field) >= mysql_num_fields(result()) ||
               !m_row[field];
    }

    int size() override { return settle() && result() ? int(mysql_num_rows(result())) : -1; }
    int numRowsAffected() override
    {
        return settle() && m_answer ? int(m_answer->affectedRows) : -1;
    }
    QVariant lastInsertId() const override
    {
        if (!m_answer || !m_answer->done || m_answer->failed || m_answer->insertId == 0)
            return {};
        return QVariant(qlonglong(m_answer->insertId));
    }

    void detachFromResultSet() override
    {
        if (m_answer && m_answer->done)
            cleanup();
    }

    QSqlRecord record() const override
    {
        QSqlRecord record;
        MYSQL_RES *res = result();
        if (!res)
            return record;
        const MYSQL_FIELD *fields = mysql_fetch_fields(res);
        for (unsigned int i = 0; i < mysql_num_fields(res); ++i) {
            record.append(QSqlField(QString::fromUtf8(fields[i].name),
                                    metaTypeOf(fields[i], numericalPrecisionPolicy())));
        }
        return record;
    }

private:
    MariaDbDriver *driver() const
    {
        return static_cast<MariaDbDriver *>(const_cast<QSqlDriver *>(QSqlResult::driver()));
    }
    MYSQL_RES *result() const
    {
        return m_answer && m_answer->done && !m_answer->failed ? m_answer->result : nullptr;
    }
    bool isOpenDriver()
    {
        if (QSqlResult::driver() && QSqlResult::driver()->isOpen())
            return true;
        setLastError(QSqlError(u"The connection is closed"_s, {}, QSqlError::ConnectionError));
        return false;
    }

    void cleanup()
    {
        m_answer.reset();
        m_sqlState.clear();
        m_row = nullptr;
        m_lengths = nullptr;
        m_fetched = -1;
        setAt(QSql::BeforeFirstRow);
        setActive(false);
        setSelect(false);
    }

    bool run(const QByteArray &sql)
    {
        m_answer = std::make_shared<MariaDbDriver::Answer>();
        MariaDbDriver::Request request{sql, m_answer};
        if (driver()->isDeferring()) {
            // Read when first asked for, after the statement it goes with.
            driver()->defer(std::move(request));
            setActive(true);
            setSelect(true);
            return true;
        }
        driver()->exchange(std::move(request));
        return settle();
    }

    // Takes the answer once it came; false, with the error, when the statement failed.
    bool settle()
    {
        if (!m_answer)
            return isActive();
        if (!m_answer->done)
            driver()->flushDeferred();
        if (!m_answer->done || m_answer->failed) {
            const QString number =
                m_answer->errorNumber ? QString::number(m_answer->errorNumber) : QString();
            setLastError(QSqlError(u"Unable to run the statement"_s, m_answer->message,
                                   isLoss(m_answer->errorNumber) ? QSqlError::ConnectionError
                                                                 : QSqlError::StatementError,
                                   number));
            m_sqlState = m_answer->sqlState;
            m_answer.reset();
            setActive(false);
            return false;
        }
        setSelect(m_answer->result != nullptr);
        setActive(true);
        return true;
    }

    QList<QByteArray> m_parts;
    bool m_swapLast = false;
    std::shared_ptr<MariaDbDriver::Answer> m_answer;
    // The SQLSTATE of the statement's error, kept when its answer goes.
    QByteArray m_sqlState;
    MYSQL_ROW m_row = nullptr;
    unsigned long *m_lengths = nullptr;
    int m_fetched = -1;
};

// Reads the option files' [client] groups, and the program's own, as for any MariaDB program,
// into the connection's options now, so that what the alias and the driver set afterwards wins
// over them. The client library reads the files only when it connects, and lets their values
// override every option set before: so it is asked to connect with a protocol it does not have
// on this system, which it refuses as soon as the files are read, before any socket is made.
// Should the files name a protocol of their own, the address given is the broadcast address,
// which TCP refuses at once, with no packet sent. The connection that follows does not read
// them again.
void readOptionFiles(MYSQL *connection)
{
    mysql_optionsv(connection, MYSQL_READ_DEFAULT_GROUP, "countrysum");
    const unsigned int none = MYSQL_PROTOCOL_MEMORY;
    mysql_optionsv(connection, MYSQL_OPT_PROTOCOL, &none);
    // Keeps the options on a failed connection.
    mysql_real_connect(connection, "255.255.255.255", nullptr, nullptr, nullptr, 0, nullptr,
                       CLIENT_REMEMBER_OPTIONS);
    unsigned int protocol = MYSQL_PROTOCOL_DEFAULT;
    mysql_get_optionv(connection, MYSQL_OPT_PROTOCOL, &protocol);
    if (protocol == MYSQL_PROTOCOL_MEMORY) {
        const unsigned int fromFiles = MYSQL_PROTOCOL_DEFAULT;
        mysql_optionsv(connection, MYSQL_OPT_PROTOCOL, &fromFiles);
    }
}

} // namespace

MariaDbDriver::Answer::~Answer()
{
    if (result)
        mysql_free_result(result);
}

void MariaDbDriver::registerDriver()
{
    static const bool registered = [] {
        QSqlDatabase::registerSqlDriver(Name, new QSqlDriverCreator<MariaDbDriver>);
        return true;
    }();
    Q_UNUSED(registered);
}

MariaDbDriver::~MariaDbDriver()
{
    close();
}

bool MariaDbDriver::hasFeature(DriverFeature feature) const
{
    switch (feature) {
    case QuerySize:
    case PreparedQueries:
    case PositionalPlaceholders:
    case Unicode:
    case BLOB:
    case LastInsertId:
    case LowPrecisionNumbers:
        return true;
    default:
        return false;
    }
}

bool MariaDbDriver::open(const QString &database, const QString &user, const QString &,
                         const QString &host, int port, const QString &)
{
    close();
    m_connection = mysql_init(nullptr);
    if (!m_connection) {
        setLastError(
            QSqlError(u"Unable to connect"_s, u"Out of memory"_s, QSqlError::ConnectionError));
        setOpenError(true);
        return false;
    }
    readOptionFiles(m_connection);
    // Texts travel in UTF-8, asked for in the handshake.
    mysql_optionsv(m_connection, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const unsigned int timeout = unsigned(m_settings.timeout);
    mysql_optionsv(m_connection, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_optionsv(m_connection, MYSQL_OPT_READ_TIMEOUT, &timeout);
    mysql_optionsv(m_connection, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
    // A server's request for a file of this machine is never granted.
    const unsigned int noLocalFiles = 0;
    mysql_optionsv(m_connection, MYSQL_OPT_LOCAL_INFILE, &noLocalFiles);
    if (m_settings.ssl) {
        const my_bool enforce = *m_settings.ssl ? 1 : 0;
        mysql_optionsv(m_connection, MYSQL_OPT_SSL_ENFORCE, &enforce);
    }
    if (m_settings.sslVerifyServerCert) {
        const my_bool verify = *m_settings.sslVerifyServerCert ? 1 : 0;
        mysql_optionsv(m_connection, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
    }
    const std::pair<mysql_option, const QByteArray *> files[] = {
        {MYSQL_OPT_SSL_CA, &m_settings.sslCa},
        {MYSQL_OPT_SSL_CAPATH, &m_settings.sslCaPath},
        {MYSQL_OPT_SSL_CERT, &m_settings.sslCert},
        {MYSQL_OPT_SSL_KEY, &m_settings.sslKey},
        {MYSQL_OPT_SSL_CIPHER, &m_settings.sslCipher},
    };
    for (const auto &[option, value] : files) {
        if (!value->isEmpty())
            mysql_optionsv(m_connection, option, value->constData());
    }
    const QByteArray hostText = host.toUtf8();
    const QByteArray userText = user.toUtf8();
    const QByteArray databaseText = database.toUtf8();
    const auto given = [](const QByteArray &text) {
        return text.isEmpty() ? nullptr : text.constData();
    };
    // What is not given here comes from the option files, then the library's defaults.
    if (!mysql_real_connect(m_connection, given(hostText), given(userText),
                            m_password.isEmpty() ? nullptr : m_password.constData(),
                            given(databaseText), port > 0 ? unsigned(port) : 0, nullptr,
                            CLIENT_MULTI_STATEMENTS | CLIENT_FOUND_ROWS)) {
        const unsigned int error = mysql_errno(m_connection);
        m_passwordRefused =
            error == ER_ACCESS_DENIED_ERROR || error == ER_ACCESS_DENIED_NO_PASSWORD_ERROR;
        setLastError(QSqlError(u"Unable to connect"_s, QString::fromUtf8(mysql_error(m_connection)),
                               QSqlError::ConnectionError, QString::number(error)));
        mysql_close(m_connection);
        m_connection = nullptr;
        setOpenError(true);
        return false;
    }
    // The client library asks for TLS where the server offers it, and goes on without it where
    // it does not (unless the server's certificate is to be verified): a connection that must
    // be encrypted and is not goes no further.
    if (m_settings.ssl.value_or(false) && !mysql_get_ssl_cipher(m_connection)) {
        setLastError(QSqlError(u"Unable to connect"_s,
                               u"The connection is not encrypted, which SSL = ON asks for: the"
                               " server does not take TLS"_s,
                               QSqlError::ConnectionError));
        mysql_close(m_connection);
        m_connection = nullptr;
        setOpenError(true);
        return false;
    }
    // The library keeps the password only to connect again by itself, which is never asked of it
    // (a lost connection is opened anew from the kept copy).
    if (m_connection->passwd)
        ::explicit_bzero(m_connection->passwd, std::strlen(m_connection->passwd));
    m_passwordRefused = false;
    m_timedOut = false;
    setOpen(true);
    setOpenError(false);
    return true;
}

void MariaDbDriver::close()
{
    m_before.clear();
    m_deferred.clear();
    if (m_connection) {
        mysql_close(m_connection);
        m_connection = nullptr;
    }
    if (isOpen()) {
        setOpen(false);
        setOpenError(false);
    }
}

QSqlResult *MariaDbDriver::createResult() const
{
    return new MariaDbResult(this);
}

QString MariaDbDriver::escapeIdentifier(const QString &identifier, IdentifierType) const
{
    if (identifier.startsWith(u'`') && identifier.endsWith(u'`') && identifier.size() > 1)
        return identifier;
    QString quoted = identifier;
    quoted.replace(u'`', u"``"_s);
    return u'`' + quoted + u'`';
}

QVariant MariaDbDriver::handle() const
{
    return QVariant::fromValue(static_cast<void *>(m_connection));
}

bool MariaDbDriver::peerClosed() const
{
    if (!m_connection)
        return false;
    pollfd polled{int(mysql_get_socket(m_connection)), POLLRDHUP, 0};
    return polled.fd >= 0 && ::poll(&polled, 1, 0) > 0 &&
           (polled.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

QByteArray MariaDbDriver::sqlStateOf(const QSqlQuery &query)
{
    const auto *result = dynamic_cast<const MariaDbResult *>(query.result());
    return result ? result->sqlState() : QByteArray();
}

QByteArray MariaDbDriver::literal(const QVariant &value) const
{
    if (value.isNull())
        return "NULL";
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? "TRUE" : "FALSE";
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QByteArray::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QByteArray::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        // The shortest text that reads back as the same number; the server stores no NaN or
        // infinity, and refuses the text.
        const double number = value.toDouble();
        if (std::isfinite(number))
            return QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
        break;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return bytes.isEmpty() ? QByteArray("''") : "X'" + bytes.toHex() + '\'';
    }
    case QMetaType::QDate:
        return '\'' + value.toDate().toString(Qt::ISODate).toLatin1() + '\'';
    case QMetaType::QTime:
        return '\'' + value.toTime().toString(u"HH:mm:ss.zzz"_s).toLatin1() + '\'';
    case QMetaType::QDateTime:
        return '\'' + value.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s).toLatin1() + '\'';
    default:
        break;
    }
    // The client library escapes for the connection's character set and the server's quoting
    // mode (NO_BACKSLASH_ESCAPES included).
    const QByteArray text = value.toString().toUtf8();
    QByteArray escaped(text.size() * 2 + 1, Qt::Uninitialized);
    const unsigned long length =
        mysql_real_escape_string(m_connection, escaped.data(), text.constData(), text.size());
    escaped.truncate(qsizetype(length));
    return '\'' + escaped + '\'';
}

void MariaDbDriver::sendBefore(QByteArray sql)
{
    m_before.append(Request{std::move(sql), {}});
}

void MariaDbDriver::exchange(Request request)
{
    QList<Request> requests = std::exchange(m_before, {});
    // A transaction begun and ended with nothing in it needs no word to the server.
    const QByteArray word = request.sql.left(8).toUpper();
    if ((word.startsWith("COMMIT") || word.startsWith("ROLLBACK")) && !requests.isEmpty() &&
        requests.last().sql.toUpper().startsWith("START")) {
        requests.removeLast();
        if (request.answer)
            request.answer->done = true;
        m_before = requests;
        return;
    }
    requests.append(std::move(request));
    requests += std::exchange(m_deferred, {});
    exchangeAll(requests);
}

void MariaDbDriver::flushDeferred()
{
    QList<Request> requests = std::exchange(m_before, {});
    requests += std::exchange(m_deferred, {});
    exchangeAll(requests);
}

void MariaDbDriver::exchangeAll(QList<Request> &requests)
{
    if (requests.isEmpty())
        return;
    const auto fail = [](Request &request, unsigned int error, const QByteArray &sqlState,
                         const QString &message) {
        if (!request.answer)
            return;
        request.answer->done = true;
        request.answer->failed = true;
        request.answer->errorNumber = error;
        request.answer->sqlState = sqlState;
        request.answer->message = message;
    };
    if (!m_connection) {
        for (Request &request : requests)
            fail(request, CR_SERVER_GONE_ERROR, {}, u"The connection is closed"_s);
        return;
    }
    // One text, the statements in order: the server answers each in turn.
    QByteArray text;
    for (const Request &request : requests) {
        QByteArray sql = request.sql.trimmed();
        while (sql.endsWith(';'))
            sql.chop(1);
        if (!text.isEmpty())
            text += ";\n";
        text += sql;
    }
    QElapsedTimer timer;
    timer.start();
    int status = mysql_real_query(m_connection, text.constData(), (unsigned long)text.size());
    qsizetype next = 0;
    while (next < requests.size()) {
        Request &request = requests[next];
        if (status != 0)
            break;
        MYSQL_RES *result = mysql_store_result(m_connection);
        if (!result && mysql_field_count(m_connection) != 0)
            break;
        if (request.answer) {
            request.answer->result = result;
            request.answer->affectedRows = result ? 0 : mysql_affected_rows(m_connection);
            request.answer->insertId = mysql_insert_id(m_connection);
            request.answer->done = true;
        } else if (result) {
            mysql_free_result(result);
        }
        ++next;
        if (!mysql_more_results(m_connection))
            break;
        status = mysql_next_result(m_connection);
        // A statement that gave more than one result: the rest are read and left.
        while (next == requests.size() && status == 0) {
            if (MYSQL_RES *more = mysql_store_result(m_connection))
                mysql_free_result(more);
            status = mysql_more_results(m_connection) ? mysql_next_result(m_connection) : -1;
        }
    }
    if (next < requests.size()) {
        // The statement that failed, and those after it, which the server did not run.
        const unsigned int error = mysql_errno(m_connection);
        const QByteArray sqlState(mysql_sqlstate(m_connection));
        const QString message = QString::fromUtf8(mysql_error(m_connection));
        // Said until the next opening: the statements after it fail on the closed connection.
        if (isLoss(error) && timer.elapsed() >= qint64(m_settings.timeout) * 1000 - 100)
            m_timedOut = true;
        fail(requests[next], error, sqlState, message);
        for (qsizetype i = next + 1; i < requests.size(); ++i)
            fail(requests[i], error, sqlState, message);
        // Whatever the server sent of its answer is read, so that the next statement finds
        // the connection ready.
        while (mysql_more_results(m_connection) && mysql_next_result(m_connection) == 0) {
            if (MYSQL_RES *more = mysql_store_result(m_connection))
                mysql_free_result(more);
        }
    }
}

} // namespace engine
