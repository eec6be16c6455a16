#include "pqresult.h"

#include "pqdriver.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>

#include <cmath>
#include <limits>

#include <libpq-fe.h>

using namespace Qt::Literals::StringLiterals;

namespace engine {

namespace {

// Type oids of the server's built-in types read here.
enum : Oid {
    BoolOid = 16,
    ByteaOid = 17,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    OidOid = 26,
    Float4Oid = 700,
    Float8Oid = 701,
    DateOid = 1082,
    TimeOid = 1083,
    TimestampOid = 1114,
    TimestampTzOid = 1184,
    NumericOid = 1700,
};

// Must agree with valueOf() case by case: record() and null values take their type from here,
// other values from there. A type not listed is read as text in both.
QMetaType metaTypeOf(Oid type, QSql::NumericalPrecisionPolicy policy)
{
    switch (type) {
    case BoolOid:
        return QMetaType::fromType<bool>();
    case ByteaOid:
        return QMetaType::fromType<QByteArray>();
    // An oid is an unsigned 32-bit number, so its upper half would not fit an int.
    case Int8Oid:
    case OidOid:
        return QMetaType::fromType<qlonglong>();
    case Int2Oid:
    case Int4Oid:
        return QMetaType::fromType<int>();
    case Float4Oid:
    case Float8Oid:
        return QMetaType::fromType<double>();
    case NumericOid:
        return policy == QSql::HighPrecision ? QMetaType::fromType<QString>()
                                             : QMetaType::fromType<double>();
    case DateOid:
        return QMetaType::fromType<QDate>();
    case TimeOid:
        return QMetaType::fromType<QTime>();
    case TimestampOid:
    case TimestampTzOid:
        return QMetaType::fromType<QDateTime>();
    default:
        return QMetaType::fromType<QString>();
    }
}

// The server spells the special values as words, and addParameter() writes the same spellings, so
// they survive a round trip. The text must end in a null byte, as libpq's values do.
double toDouble(const char *text)
{
    if (qstrcmp(text, "NaN") == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (qstrcmp(text, "Infinity") == 0)
        return std::numeric_limits<double>::infinity();
    if (qstrcmp(text, "-Infinity") == 0)
        return -std::numeric_limits<double>::infinity();
    return QByteArray(text).toDouble();
}

QDateTime toDateTime(QByteArray text, bool withZone)
{
    text.replace(' ', 'T');
    // The server writes an offset of whole hours as "+01", which ISO 8601 readers take as
    // "+01:00".
    if (withZone) {
        // An offset sign lies past index 10, where the "T" stands; the hyphens of the date are at
        // 4 and 7. In "2024-05-01T10:20:30+01" the sign is at 19 of 22 characters, so three are
        // left and ":00" is added. "+05:30" leaves six and stays as it is.
        const qsizetype sign = std::max(text.lastIndexOf('+'), text.lastIndexOf('-'));
        if (sign > 10 && text.size() - sign == 3)
            text += ":00";
    }
    QDateTime value = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    // The instant stays the same and is only expressed in local time; a timestamp without zone
    // keeps the clock reading the server sent.
    return withZone ? value.toLocalTime() : value;
}

// Expects the text form of a value that is not null; data() deals with nulls before it calls this.
QVariant valueOf(const char *text, int length, Oid type, QSql::NumericalPrecisionPolicy policy)
{
    switch (type) {
    case BoolOid:
        return text[0] == 't';
    case ByteaOid: {
        size_t size = 0;
        unsigned char *bytes =
            PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &size);
        // The bytes are copied here because libpq allocated the buffer, which has to go back
        // through PQfreemem(). The size comes from the call, as the data may contain null bytes.
        QByteArray value(reinterpret_cast<const char *>(bytes), qsizetype(size));
        PQfreemem(bytes);
        return value;
    }
    case Int8Oid:
    case OidOid:
        return QByteArray(text, length).toLongLong();
    case Int2Oid:
    case Int4Oid:
        return QByteArray(text, length).toInt();
    case Float4Oid:
    case Float8Oid:
        return toDouble(text);
    case NumericOid:
        // Digits a double cannot hold survive only as text, so high precision keeps the string;
        // the other policies all give a double.
        if (policy == QSql::HighPrecision)
            return QString::fromLatin1(text, length);
        return toDouble(text);
    case DateOid:
        return QDate::fromString(QString::fromLatin1(text, length), Qt::ISODate);
    case TimeOid:
        return QTime::fromString(QString::fromLatin1(text, length), Qt::ISODateWithMs);
    case TimestampOid:
    case TimestampTzOid:
        return toDateTime(QByteArray(text, length), type == TimestampTzOid);
    default:
        return QString::fromUtf8(text, length);
    }
}

// A value as a parameter: in text as the server reads it, but bytes, which go as they are.
void addParameter(PqStatement &statement, const QVariant &value)
{
    // Every path appends to both lists, so values and formats stay the same length and entry n
    // describes placeholder $n+1 in both.
    if (value.isNull()) {
        statement.values.append(std::nullopt);
        statement.formats.append(0);
        return;
    }
    QByteArray text;
    int format = 0;
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        text = value.toByteArray();
        // Format 1 marks the parameter as binary, so the bytes need no escaping; all other types
        // stay at 0, text.
        format = 1;
        break;
    case QMetaType::Bool:
        text = value.toBool() ? "true" : "false";
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        // The shortest text that reads back as the same number.
        const double number = value.toDouble();
        if (std::isnan(number))
            text = "NaN";
        else if (std::isinf(number))
            text = number > 0 ? "Infinity" : "-Infinity";
        else
            text = QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
        break;
    }
    case QMetaType::QDate:
        text = value.toDate().toString(Qt::ISODate).toLatin1();
        break;
    case QMetaType::QTime:
        text = value.toTime().toString(Qt::ISODateWithMs).toLatin1();
        break;
    case QMetaType::QDateTime:
        text = value.toDateTime().toString(Qt::ISODateWithMs).toLatin1();
        break;
    default:
        text = value.toString().toUtf8();
        break;
    }
    statement.values.append(text);
    statement.formats.append(format);
}

// The statement with its "?" placeholders numbered as the server wants them ($1, $2, ...);
// a "?" within quotes or a comment stays.
QByteArray numberPlaceholders(const QString &sql)
{
    // The scan goes byte by byte. This works on UTF-8 because the bytes of a multi-byte character
    // are all above the ASCII range and cannot look like a quote or "?". For example, "a = ? AND b
    // = '?' AND c = ?" becomes "a = $1 AND b = '?' AND c = $2".
    const QByteArray text = sql.toUtf8();
    QByteArray out;
    out.reserve(text.size() + 16);
    int number = 0;
    char quote = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        // A doubled quote inside a literal needs no case of its own: in 'it''s' the second quote
        // closes the text and the third opens it again, with nothing between them.
        if (quote) {
            out += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '-' && i + 1 < text.size() && text.at(i + 1) == '-') {
            const qsizetype end = text.indexOf('\n', i);
            const qsizetype stop = end < 0 ? text.size() : end;
            out += text.mid(i, stop - i);
            // The loop's increment then lands on the newline, which is copied as an ordinary
            // character, or on the end of the text.
            i = stop - 1;
        } else if (c == '?') {
            out += '$' + QByteArray::number(++number);
        } else {
            out += c;
        }
    }
    return out;
}

// A result of the driver: one statement, prepared here and run as often as asked, or run
// once as it stands. The server keeps no statement: each run is parsed there anew.
class PqResultImpl : public QSqlResult
{
public:
    explicit PqResultImpl(const PqDriver *driver) : QSqlResult(driver) {}
    ~PqResultImpl() override { cleanup(); }

protected:
    // The PGresult read, once the answer has come; null before.
    QVariant handle() const override { return QVariant::fromValue(static_cast<void *>(m_result)); }

    // Runs the text as it stands, without parameters, so a "?" in it is not a placeholder here.
    bool reset(const QString &query) override
    {
        cleanup();
        if (!isOpenDriver())
            return false;
        const QByteArray sql = query.trimmed().toUtf8();
        const QByteArray word = sql.left(sql.indexOf(' ')).toUpper();
        // A transaction begins with the next statement: nothing has to wait for it alone.
        if (word == "START" || word == "BEGIN") {
            pq()->sendBefore(PqStatement{sql, {}, {}});
            // Success is reported before the server has seen the statement. There is no Answer, so
            // settle() falls back on isActive().
            setActive(true);
            return true;
        }
        PqDriver::Request request;
        request.statement.sql = sql;
        return run(std::move(request));
    }

    bool prepare(const QString &query) override
    {
        cleanup();
        if (!isOpenDriver())
            return false;
        m_sql = numberPlaceholders(query);
        m_columns.clear();
        return true;
    }

    bool exec() override
    {
        cleanup();
        if (!isOpenDriver())
            return false;
        PqDriver::Request request;
        request.statement.sql = m_sql;
        for (const QVariant &value : boundValues())
            addParameter(request.statement, value);
        m_checksColumns = true;
        return run(std::move(request));
    }

    // Rows are all held by the client once the answer is in, so moving is just setting the index,
    // in either direction.
    bool fetch(int i) override
    {
        if (!settle() || !isSelect() || i < 0 || i >= m_rows)
            return false;
        setAt(i);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    // With no rows this asks for row -1, which fetch() refuses.
    bool fetchLast() override { return settle() && fetch(m_rows - 1); }
    bool fetchNext() override
    {
        if (!settle())
            return false;
        // Before the first row at() is negative, so the first call gives row 0.
        const int next = at() < 0 ? 0 : at() + 1;
        if (next >= m_rows) {
            setAt(QSql::AfterLastRow);
            return false;
        }
        setAt(next);
        return true;
    }

    QVariant data(int field) override
    {
        if (!m_result || at() < 0 || field < 0 || field >= PQnfields(m_result))
            return {};
        return pqValue(m_result, at(), field, numericalPrecisionPolicy());
    }

    bool isNull(int field) override
    {
        // libpq itself reports a field out of range as null, so the index needs no check here.
        return !m_result || at() < 0 || PQgetisnull(m_result, at(), field);
    }

    int size() override { return settle() && isSelect() ? m_rows : -1; }
    int numRowsAffected() override
    {
        // libpq gives the count as text: "3" becomes 3, and the empty text of a command that
        // touches no rows, such as CREATE TABLE, becomes 0.
        return settle() && m_result ? QByteArray(PQcmdTuples(m_result)).toInt() : -1;
    }

    void detachFromResultSet() override
    {
        // An answer still to come is kept, or a deferred query could no longer be read. The
        // prepared statement stays for the next exec().
        if (m_answer && m_answer->done)
            cleanup();
    }

    QSqlRecord record() const override
    {
        QSqlRecord record;
        // Being const, this cannot settle: for a deferred query the record is empty until a fetch
        // or a size has taken the answer.
        if (!m_result)
            return record;
        for (int i = 0; i < PQnfields(m_result); ++i) {
            record.append(QSqlField(QString::fromUtf8(PQfname(m_result, i)),
                                    metaTypeOf(PQftype(m_result, i), numericalPrecisionPolicy())));
        }
        return record;
    }

private:
    // Qt hands the driver out as const, but sending and queueing change it. The cast to PqDriver
    // holds because the constructor accepts nothing else.
    PqDriver *pq() const { return static_cast<PqDriver *>(const_cast<QSqlDriver *>(driver())); }
    bool isOpenDriver()
    {
        if (driver() && driver()->isOpen())
            return true;
        setLastError(QSqlError(u"The connection is closed"_s, {}, QSqlError::ConnectionError));
        return false;
    }

    void cleanup()
    {
        m_answer.reset();
        m_ahead = false;
        m_result = nullptr;
        m_rows = 0;
        m_checksColumns = false;
        setAt(QSql::BeforeFirstRow);
        setActive(false);
        setSelect(false);
    }

    bool run(PqDriver::Request request)
    {
        if (pq()->isDeferring() || pq()->isSendingAhead() || pq()->isSendingAfterNext()) {
            m_answer = std::make_shared<PqDriver::Answer>();
            request.answer = m_answer;
            m_ahead = !pq()->isDeferring();
            // Read when first asked for: after the statement it goes with, or once sent ahead.
            if (pq()->isDeferring()) {
                pq()->defer(std::move(request));
            } else if (pq()->isSendingAfterNext()) {
                request.ofTransaction = true;
                pq()->sendAfterNext(std::move(request));
            } else {
                pq()->sendAhead(std::move(request));
            }
            setActive(true);
            setSelect(true);
            return true;
        }
        send(std::move(request));
        return settle();
    }

    // Sends the request at once and returns its answer, not yet settled.
    std::shared_ptr<PqDriver::Answer> send(PqDriver::Request request)
    {
        m_answer = std::make_shared<PqDriver::Answer>();
        request.answer = m_answer;
        pq()->exchange(std::move(request));
        return m_answer;
    }

    // Takes the answer once it came; false, with the error, when the statement failed.
    bool settle()
    {
        if (!m_answer)
            return isActive();
        if (m_result)
            return true;
        // One to be sent ahead that has not left yet leaves now, alone.
        if (!m_answer->done && (m_answer->sent || m_ahead))
            pq()->collect(m_answer);
        if (!m_answer->done)
            pq()->flushDeferred();
        PGresult *result = m_answer->result;
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            setLastError(pqError(u"Unable to run the statement"_s, pq()->connection(), result,
                                 QSqlError::StatementError));
            m_answer.reset();
            setActive(false);
            return false;
        }
        if (m_checksColumns && status == PGRES_TUPLES_OK && !sameColumns(result)) {
            // The table's columns changed since the statement's first run, which the rows read
            // would no longer fit: said as the server says it of a statement it keeps prepared,
            // so that the table reads its catalog again.
            setLastError(QSqlError(u"Unable to run the statement"_s,
                                   u"The result's columns changed since the statement first ran"_s,
                                   QSqlError::StatementError, u"0A000"_s));
            m_answer.reset();
            setActive(false);
            return false;
        }
        m_result = result;
        setSelect(status == PGRES_TUPLES_OK);
        m_rows = PQntuples(result);
        setActive(true);
        return true;
    }

    // True when the result's columns are those of the statement's first run; the first run
    // sets them.
    bool sameColumns(const PGresult *result)
    {
        QList<std::pair<Oid, int>> columns;
        for (int i = 0; i < PQnfields(result); ++i)
            columns.append({PQftype(result, i), PQfmod(result, i)});
        if (m_columns.isEmpty()) {
            m_columns = std::move(columns);
            return true;
        }
        return columns == m_columns;
    }

    QByteArray m_sql;
    // The types of the result's columns at the statement's first run.
    QList<std::pair<Oid, int>> m_columns;
    bool m_checksColumns = false;
    std::shared_ptr<PqDriver::Answer> m_answer;
    // The answer's request was sent ahead, or waits to be, rather than deferred.
    bool m_ahead = false;
    PGresult *m_result = nullptr; // owned by m_answer
    int m_rows = 0;
};

} // namespace

QSqlResult *createPqResult(const PqDriver *driver)
{
    return new PqResultImpl(driver);
}

PqStatement pqStatement(const QString &sql, const QVariantList &values)
{
    PqStatement statement{numberPlaceholders(sql), {}, {}};
    for (const QVariant &value : values)
        addParameter(statement, value);
    return statement;
}

QVariant pqValue(const PGresult *result, int row, int field, QSql::NumericalPrecisionPolicy policy)
{
    const Oid type = PQftype(result, field);
    if (PQgetisnull(result, row, field))
        return QVariant(metaTypeOf(type, policy));
    return valueOf(PQgetvalue(result, row, field), PQgetlength(result, row, field), type, policy);
}

QSqlError pqError(const QString &what, PGconn *connection, const PGresult *result,
                  QSqlError::ErrorType type)
{
    QString text;
    QString code;
    if (result) {
        text = QString::fromUtf8(PQresultErrorMessage(result));
        code = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    }
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(connection));
    // libpq tells of each attempt it made, and an attempt made again (without SSL after one
    // with it, say) fails as the first did: each line is said once.
    QStringList lines;
    for (const QString &line : text.trimmed().split(u'\n')) {
        if (!lines.contains(line))
            lines.append(line);
    }
    return QSqlError(what, lines.join(u'\n'), type, code);
}

} // namespace engine
