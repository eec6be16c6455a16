#include "sqlitedatabase.h"

#include "engine/callaside.h"
#include "engine/engineerror.h"
#include "sqlitetable.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace engine {

namespace {

const QString DriverName = u"QSQLITE"_s;

// SQLite keeps any value in any column; the declared type says what the column is meant to
// hold, by the same rules SQLite uses for its column affinity.
Column columnFromDeclaration(const QString &name, const QString &declared)
{
    const QString type = declared.toUpper();
    Column column{name, FieldKind::Unknown, 0};
    static const QRegularExpression sizePattern(u"\\(\\s*(\\d+)\\s*\\)"_s);
    if (type.contains(u"BOOL"_s)) {
        column.kind = FieldKind::Boolean;
    } else if (type.contains(u"INT"_s)) {
        column.kind = FieldKind::LargeInt;
    } else if (type.contains(u"CHAR"_s) || type.contains(u"CLOB"_s) || type.contains(u"TEXT"_s)) {
        const bool fixed = type.startsWith(u"CHAR"_s) || type.startsWith(u"NCHAR"_s);
        column.kind = fixed ? FieldKind::FixedChar : FieldKind::String;
        const QRegularExpressionMatch m = sizePattern.match(type);
        column.size = m.hasMatch() ? m.captured(1).toInt() : 0;
    } else if (type.isEmpty() || type.contains(u"BLOB"_s)) {
        column.kind = FieldKind::Blob;
    } else if (type.contains(u"REAL"_s) || type.contains(u"FLOA"_s) || type.contains(u"DOUB"_s)) {
        column.kind = FieldKind::Float;
    } else if (type.contains(u"MONEY"_s) || type.contains(u"CURRENCY"_s)) {
        column.kind = FieldKind::Currency;
    } else if (type.contains(u"DATETIME"_s) || type.contains(u"TIMESTAMP"_s)) {
        column.kind = FieldKind::DateTime;
    } else if (type.contains(u"DATE"_s)) {
        column.kind = FieldKind::Date;
    } else if (type.contains(u"TIME"_s)) {
        column.kind = FieldKind::Time;
    } else {
        column.kind = FieldKind::BCD; // NUMERIC, DECIMAL and the rest of numeric affinity
    }
    return column;
}

qint64 fileSize(const QSqlDatabase &db)
{
    QSqlQuery pages(u"PRAGMA page_count"_s, db);
    QSqlQuery size(u"PRAGMA page_size"_s, db);
    if (!pages.next() || !size.next())
        return std::numeric_limits<qint64>::max();
    return pages.value(0).toLongLong() * size.value(0).toLongLong();
}

bool isReadOnlyFile(const QString &path)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    // The owner's write bit is read as well as access(), so that a file marked read-only is
    // opened read-only even for a user (such as root) whom the system would let write.
    return !file.isWritable() || !(file.permissions() & QFileDevice::WriteOwner) ||
           !folder.isWritable();
}

// SQLite opens no file whose full path, with the suffix of its journal's name, passes 512 bytes.
// It follows symbolic links as it makes the path full.
bool isTooLongForSqlite(const QString &path)
{
    constexpr qsizetype LongestPath = 512 - 8;
    const QFileInfo file(path);
    return QFile::encodeName(file.absoluteFilePath()).size() > LongestPath ||
           QFile::encodeName(file.canonicalFilePath()).size() > LongestPath;
}

// What SQLite's answer while opening a file means for its user: a good file that another
// program holds must not be called "not a database", lest it be thrown away.
quint16 openingFailure(const QSqlError &error, quint16 otherwise, const QString &path)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    if (!ok)
        return otherwise;
    switch (code & 0xff) { // the primary code of an extended one
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DatabaseLocked;
    case SQLITE_NOTADB:
        return NotADatabase;
    case SQLITE_CORRUPT: // a database cut short or overwritten in part
        return DatabaseDamaged;
    case SQLITE_CANTOPEN:
        return isTooLongForSqlite(path) ? PathTooLong : DatabaseUnreadable;
    case SQLITE_PERM:
    case SQLITE_IOERR:
    case SQLITE_AUTH:
        return DatabaseUnreadable;
    case SQLITE_READONLY:
        switch (code) {
        // A reader of a file in write-ahead-log mode shares an index of the log, which it must
        // be able to make or write.
        case SQLITE_READONLY_DIRECTORY:
        case SQLITE_READONLY_CANTINIT:
        case SQLITE_READONLY_CANTLOCK:
        case SQLITE_READONLY_RECOVERY:
            return WalNeedsWriteAccess;
        default:
            // Reading never writes, except to roll back a change left unfinished in a journal.
            return HotJournal;
        }
    default:
        return otherwise;
    }
}

// The file that SQLite opened: its device and inode; nothing when the path names no file, or
// when a folder on the path cannot be entered (then closedFolder is set).
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const QString &path,
                                                    bool *closedFolder = nullptr)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        if (closedFolder)
            *closedFolder = errno == EACCES;
        return std::nullopt;
    }
    return std::pair(status.st_dev, status.st_ino);
}

// Finds the database file gone from under the connection. SQLite goes on with the file it
// opened when another program deletes it or renames another file over it: a change written
// then would be lost with the file (in WAL mode without a word), so none is written, and
// totals read from it would be of a file that is no longer there, so none are read.
class SqliteWatch : public ConnectionWatch
{
public:
    explicit SqliteWatch(QString path) : m_path(std::move(path)), m_identity(fileIdentity(m_path))
    {
    }

    QList<ErrorEntry> changeRefusal() const override
    {
        return refusal(u"Changes are not written to it"_s);
    }

    QList<ErrorEntry> readRefusal() const override
    {
        return refusal(u"What it held is not read"_s);
    }

    QList<ErrorEntry> causeOf(const QSqlError &error) const override
    {
        // A statement stopped as the user asked (see statementStop()).
        if (error.nativeErrorCode() == QString::number(SQLITE_INTERRUPT) && CallAside::stopAsked())
            return {{StatementStopped, {}, {}}};
        // What SQLite says itself when it finds it in rollback-journal mode.
        if (error.nativeErrorCode() == QString::number(SQLITE_READONLY_DBMOVED))
            return gone(u"Changes are not written to it"_s);
        return {};
    }

private:
    // Whether the path still names the file opened: a folder that cannot be entered hides it,
    // which is no sign that it went.
    QList<ErrorEntry> refusal(const QString &what) const
    {
        bool closedFolder = false;
        if (fileIdentity(m_path, &closedFolder) == m_identity)
            return {};
        if (closedFolder)
            return {{DatabaseFolderClosed, {}, u"File: %1"_s.arg(m_path)}};
        return gone(what);
    }

    // what says what is not done with the file still open.
    QList<ErrorEntry> gone(const QString &what) const
    {
        return {{DatabaseFileGone, {}, u"File: %1"_s.arg(m_path)},
                {DatabaseFileGone,
                 {},
                 what + u"; start the program again to open the file that is at this path now"
                        " (restore it first if it was deleted)"_s}};
    }

    QString m_path;
    std::optional<std::pair<dev_t, ino_t>> m_identity;
};

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}

// Stops a statement run aside when the user asks: SQLite's progress handler, set on the
// connection while the statement runs, ends it (SQLITE_INTERRUPT) once it is told to. Unlike
// sqlite3_interrupt(), which also ends statements begun after it while any other statement of
// the connection is still open (as the walk's read is), it reaches that statement alone. A wait
// for another program's lock (the busy timeout) is not stopped: it ends with the timeout.
SqlConnection::AsideStop statementStop(const QString &connection)
{
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    // Every this many of SQLite's instructions: a small share of a statement's time.
    constexpr int Instructions = 1000;
    return {[connection, stopped] {
                stopped->store(false);
                if (sqlite3 *db = handleOf(QSqlDatabase::database(connection, false))) {
                    sqlite3_progress_handler(
                        db, Instructions,
                        [](void *flag) {
                            return static_cast<std::atomic<bool> *>(flag)->load() ? 1 : 0;
                        },
                        stopped.get());
                }
            },
            [connection] {
                if (sqlite3 *db = handleOf(QSqlDatabase::database(connection, false)))
                    sqlite3_progress_handler(db, 0, nullptr, nullptr);
            },
            [stopped] { stopped->store(true); }};
}

// Only a regular file is opened: SQLite would wait forever on a FIFO, and a device or a
// folder holds no database.
void refuseIfNotAFile(const QString &path)
{
    const QFileInfo file(path);
    const QString context = u"File: %1"_s.arg(path);
    bool closedFolder = false;
    if (!fileIdentity(path, &closedFolder)) {
        throw EngineError::withContext(closedFolder ? DatabaseFolderClosed : DatabaseNotFound,
                                       context);
    }
    if (file.isDir())
        throw EngineError::withContext(CannotOpenDatabase, context, u"It is a folder"_s);
    if (!file.isFile())
        throw EngineError::withContext(CannotOpenDatabase, context, u"It is not a regular file"_s);
}

} // namespace

void SqliteDatabase::loadDriver()
{
    if (!QSqlDatabase::isDriverAvailable(DriverName))
        throw EngineError(DriverNotFound, {}, true);
    const QString probe = u"countrysum-sqlite-probe"_s;
    const bool valid = QSqlDatabase::addDatabase(DriverName, probe).isValid();
    QSqlDatabase::removeDatabase(probe);
    if (!valid)
        throw EngineError(DriverNotLoaded, {}, true);
}

SqliteDatabase::SqliteDatabase(std::shared_ptr<SqlConnection> connection, QString path,
                               bool readOnly)
    : Driver(std::move(connection), Dialect{u"IS"_s}, readOnly), m_path(std::move(path))
{
}

std::unique_ptr<Database> SqliteDatabase::open(const Alias &alias, const Login &)
{
    const QString path = alias.parameter(u"PATH"_s).trimmed();
    if (path.isEmpty())
        throw aliasError(MissingParameter, u"Parameter: PATH"_s, alias);
    refuseIfNotAFile(path);

    const bool readOnly = isReadOnlyFile(path);
    std::unique_ptr<SqliteDatabase> database(new SqliteDatabase(
        SqlConnection::add(DriverName, u"sqlite"_s, u"SQLITE"_s), path, readOnly));
    QSqlDatabase db = database->connection()->database();
    db.setDatabaseName(path);
    if (readOnly)
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
    if (!db.open()) {
        throw EngineError::fromSql(openingFailure(db.lastError(), CannotOpenDatabase, path),
                                   db.lastError(), u"File: %1"_s.arg(path));
    }
    database->connection()->setWatch(std::make_unique<SqliteWatch>(path));
    // Qt opens the connection in SQLite's multi-thread mode: it can be used from any thread, one
    // at a time, which is what a statement run aside asks for.
    database->connection()->setStatementsAside(true, statementStop(database->connection()->name()));

    // Opening is lazy in SQLite: the first read tells whether the file is a database at all,
    // or is held by another program, or cannot be read.
    QSqlQuery probe(db);
    if (!probe.exec(u"SELECT count(*) FROM sqlite_master"_s)) {
        throw EngineError::fromSql(openingFailure(probe.lastError(), NotADatabase, path),
                                   probe.lastError(), u"File: %1"_s.arg(path));
    }
    return database;
}

QList<Column> SqliteDatabase::columnsOf(const QString &table, const QString &openedAs,
                                        QStringList *keyColumns, bool *nullableKey)
{
    QSqlDatabase db = connection()->database();
    QSqlQuery query(db);
    const QString sql =
        u"PRAGMA table_info(%1)"_s.arg(db.driver()->escapeIdentifier(table, QSqlDriver::TableName));
    if (!query.exec(sql))
        throw EngineError::fromSql(CannotReadTable, query.lastError(), u"Table: %1"_s.arg(table));
    QList<Column> columns;
    QList<std::pair<int, QString>> keys;
    bool keyAllowsNull = false;
    QString firstKeyType;
    while (query.next()) {
        const QString name = query.value(1).toString();
        columns.append(columnFromDeclaration(name, query.value(2).toString()));
        if (const int keyPosition = query.value(5).toInt(); keyPosition > 0) {
            keys.append({keyPosition, name});
            keyAllowsNull = keyAllowsNull || !query.value(3).toBool();
            firstKeyType = query.value(2).toString();
        }
    }
    query.finish();
    std::sort(keys.begin(), keys.end());
    for (const auto &key : keys)
        keyColumns->append(key.second);
    // An INTEGER PRIMARY KEY is the row number itself, which is never null.
    if (keys.size() == 1 && firstKeyType.compare(u"INTEGER"_s, Qt::CaseInsensitive) == 0)
        keyAllowsNull = false;
    if (!keyColumns->isEmpty() && !keyAllowsNull)
        return columns;

    // SQLite lets a primary key hold nulls unless it is declared NOT NULL, and a null names no
    // row. The row number then tells the rows apart: a key of one column is followed by it,
    // rows without a key or with a key of several columns are read by it alone, in the order
    // they were added. The row number goes by three names; a column can take each of them.
    static const QStringList rowNumberNames{u"rowid"_s, u"_rowid_"_s, u"oid"_s};
    QString rowNumber;
    for (const QString &candidate : rowNumberNames) {
        const bool hidden = std::any_of(columns.begin(), columns.end(), [&](const Column &c) {
            return c.name.compare(candidate, Qt::CaseInsensitive) == 0;
        });
        if (!hidden) {
            rowNumber = candidate;
            break;
        }
    }
    // A table WITHOUT ROWID has no row number, and its key can hold no null.
    QSqlQuery probe(db);
    if (!rowNumber.isEmpty() && !keyColumns->isEmpty() &&
        !probe.exec(u"SELECT %1 FROM %2 LIMIT 0"_s.arg(
            rowNumber, db.driver()->escapeIdentifier(table, QSqlDriver::TableName))))
        return columns;
    if (rowNumber.isEmpty()) {
        const QString why = keyColumns->isEmpty() ? u"The table has no primary key"_s
                                                  : u"The table's primary key can hold nulls"_s;
        throw EngineError::withContext(
            CannotReadTable, u"Table: %1"_s.arg(openedAs),
            why + u", and its columns rowid, _rowid_ and oid hide its row numbers"_s);
    }
    if (keyColumns->size() == 1) {
        keyColumns->append(rowNumber);
        *nullableKey = true;
    } else {
        keyColumns->clear();
        keyColumns->append(rowNumber);
    }
    return columns;
}

TableCatalog SqliteDatabase::catalog(const QString &stem, const QString &openedAs)
{
    QSqlQuery lookup(connection()->database());
    lookup.prepare(u"SELECT name, type FROM sqlite_master"
                   " WHERE type IN ('table', 'view') AND name = ? COLLATE NOCASE"_s);
    lookup.addBindValue(stem);
    if (!lookup.exec())
        throw EngineError::fromSql(CannotReadTable, lookup.lastError(),
                                   u"Table: %1"_s.arg(openedAs));
    if (!lookup.next()) {
        throw EngineError::withContext(TableNotFound, u"Table: %1"_s.arg(openedAs),
                                       u"File: %1"_s.arg(m_path));
    }
    TableCatalog table;
    table.name = lookup.value(0).toString();
    const bool isView = lookup.value(1).toString() == u"view"_s;
    lookup.finish();
    if (isView)
        refuseView(openedAs);
    table.columns = columnsOf(table.name, openedAs, &table.keyColumns, &table.nullableKey);
    table.writable = !isReadOnly();
    return table;
}

std::function<bool()> SqliteDatabase::cheapNumbering(const TableCatalog &) const
{
    // The whole file is measured: a table is never larger.
    return [connection = connection()] {
        return isSmallEnoughToNumber(fileSize(connection->database()));
    };
}

Driver::SnapshotWay SqliteDatabase::snapshotWay()
{
    // In write-ahead-log mode a read transaction is one state, and writers go on beside it. In
    // rollback-journal mode it would lock every writer out until it ends, so the reads go on
    // separately and the file's count of others' commits tells whether one came between them.
    QSqlQuery mode(u"PRAGMA journal_mode"_s, connection()->database());
    if (mode.next() && mode.value(0).toString().compare(u"wal"_s, Qt::CaseInsensitive) == 0)
        return {u"BEGIN"_s, {}};
    return {{}, u"PRAGMA data_version"_s};
}

std::unique_ptr<SqlTable> SqliteDatabase::makeTable(const TableCatalog &table)
{
    return std::make_unique<SqliteTable>(connection(), table, dialect(), cheapNumbering(table));
}

} // namespace engine
