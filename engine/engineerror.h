#pragma once

#include <QList>
#include <QString>

#include <exception>

class QSqlError;

namespace engine {

// Error codes of the engine. The loader codes (0x2108 and its neighbours) are reported while
// the engine is starting; the others once it runs.
enum ErrorCode : quint16 {
    NoError = 0,
    // loader
    DriverNotFound = 0x2108,
    DriverNotLoaded = 0x2109,
    OutOfMemory = 0x2501,
    DriverEntryMissing = 0x2A06,
    // configuration
    ConfigUnreadable = 0x2201,
    ConfigMalformed = 0x2202,
    UnknownAlias = 0x2203,
    UnknownDriver = 0x2204,
    MissingParameter = 0x2205,
    ParameterNotApplicable = 0x2206,
    InvalidParameter = 0x2207,
    ConfigLineTooLong = 0x2208,
    // databases
    DatabaseNotFound = 0x2301,
    NotADatabase = 0x2302,
    CannotOpenDatabase = 0x2303,
    CannotCreateDatabase = 0x2304,
    DatabaseLocked = 0x2305,
    DatabaseUnreadable = 0x2306,
    HotJournal = 0x2307,
    ServerNotAnswering = 0x2308,
    ConnectionLost = 0x2309,
    PathTooLong = 0x230A,
    DatabaseFileGone = 0x230B,
    DatabaseDamaged = 0x230C,
    DatabaseTooNew = 0x230D,
    DatabaseFolderClosed = 0x230E,
    WalNeedsWriteAccess = 0x230F,
    StatementStopped = 0x2310,
    // tables and rows
    TableNotFound = 0x2401,
    CannotReadTable = 0x2402,
    CannotCountRows = 0x2403,
    CannotChangeTable = 0x2404,
    TableIsReadOnly = 0x2405,
    RowChangedElsewhere = 0x2406,
    LockedElsewhere = 0x2407,
    ChangeRefused = 0x2408,
    ColumnsChanged = 0x2409,
    ChangedWhileRead = 0x240A,
    ServerTakesNoChanges = 0x240B,
    ServerOutOfCluster = 0x240C,
    // local SQL
    CannotPrepareQuery = 0x2601,
    CannotExecuteQuery = 0x2602,
};

// The engine's own text for an error code; empty for a code it does not know.
QString errorCodeText(quint16 code);

// One entry of an error's stack: a code of the engine, or a native code of the database
// server with the server's text as context.
struct ErrorEntry
{
    quint16 code = NoError;
    QString nativeCode; // empty unless the entry comes from the database server
    QString context;
};

// A failed engine call: its code and the stack of entries that explain it.
class EngineError : public std::exception
{
public:
    explicit EngineError(quint16 code = NoError, QList<ErrorEntry> entries = {},
                         bool duringStartup = false);

    // An error with one context line, such as "Table: country", and optionally a second one
    // that says more (such as "Alias: DBDEMOS" or why the table cannot be read).
    static EngineError withContext(quint16 code, const QString &context,
                                   const QString &detail = {});
    // An error whose stack holds the context line, then the database's own text as a server
    // entry (never read as one of our codes).
    static EngineError withServerText(quint16 code, const QString &context,
                                      const QString &serverText);
    // An error whose stack carries what the database driver reported.
    static EngineError fromSql(quint16 code, const QSqlError &error, const QString &context = {});

    quint16 code() const { return m_code; }
    const QList<ErrorEntry> &entries() const { return m_entries; }

    // The composed message: while starting, the start-up text with the code; otherwise the
    // trimmed code and entry texts without repeats (ignoring case), joined with CR LF, or
    // "Database engine error $XXXX" when no text is left.
    QString message() const;
    const char *what() const noexcept override;

private:
    quint16 m_code;
    QList<ErrorEntry> m_entries;
    bool m_duringStartup;
    QByteArray m_what;
};

} // namespace engine
