/*
 * Builds the errors the engine throws and composes their text. The factory functions put together
 * a stack of entries, and the constructor turns code and stack into one message at once, which
 * what() later hands out. An entry's native code decides how it is shown: left empty, the engine's
 * text for the entry's code is considered too; filled, only the entry's context is.
 */
#include "engineerror.h"

#include <QSqlError>

using namespace Qt::Literals::StringLiterals;

namespace engine {

// NoError and the loader codes (DriverNotFound, DriverNotLoaded, OutOfMemory, DriverEntryMissing)
// have no case here and give an empty text. Outside start-up, such an error's message therefore
// consists of its entries' contexts alone. A new code needs a case of its own, or message() has no
// general sentence to open with.
QString errorCodeText(quint16 code)
{
    switch (code) {
    case ConfigUnreadable:
        return u"Cannot read the database engine configuration file"_s;
    case ConfigMalformed:
        return u"Malformed line in the database engine configuration file"_s;
    case ConfigLineTooLong:
        return u"Line too long in the database engine configuration file"_s;
    case UnknownAlias:
        return u"Unknown database alias"_s;
    case UnknownDriver:
        return u"Unknown database driver"_s;
    case MissingParameter:
        return u"A required parameter of the database alias is missing"_s;
    case ParameterNotApplicable:
        return u"A parameter of the database alias does not apply to its driver"_s;
    case InvalidParameter:
        return u"A parameter of the database alias has an invalid value"_s;
    case DatabaseNotFound:
        return u"Database file does not exist"_s;
    case NotADatabase:
        return u"File is not a database"_s;
    case CannotOpenDatabase:
        return u"Cannot open the database"_s;
    case CannotCreateDatabase:
        return u"Cannot create the database"_s;
    case DatabaseLocked:
        return u"Database is locked or busy: another program is using it"_s;
    case DatabaseUnreadable:
        return u"Cannot read the database file"_s;
    case HotJournal:
        return u"Database has an unfinished change that cannot be rolled back without write access"_s;
    case ServerNotAnswering:
        return u"The database server did not answer in time"_s;
    case ConnectionLost:
        return u"The connection to the database server was lost"_s;
    case PathTooLong:
        return u"The path of the database file is too long"_s;
    case DatabaseFileGone:
        return u"The database file was deleted or replaced while the program was running"_s;
    case DatabaseDamaged:
        return u"Database file is damaged"_s;
    case DatabaseTooNew:
        return u"The database file was made by a newer version of the program"_s;
    case DatabaseFolderClosed:
        return u"A folder on the path of the database file cannot be entered"_s;
    case WalNeedsWriteAccess:
        return u"The database is in write-ahead-log mode, which needs write access to its folder"
               " or the files -wal and -shm beside it"_s;
    case StatementStopped:
        return u"The statement was stopped, as the user asked"_s;
    case TableNotFound:
        return u"Table does not exist"_s;
    case CannotReadTable:
        return u"Cannot read the table"_s;
    case CannotCountRows:
        return u"Cannot count the rows of the table"_s;
    case CannotChangeTable:
        return u"Cannot change the table"_s;
    case TableIsReadOnly:
        return u"Table is read only"_s;
    case RowChangedElsewhere:
        return u"The row was changed or deleted by another user since it was read"_s;
    case LockedElsewhere:
        return u"The row or table is locked by another session"_s;
    case ChangeRefused:
        return u"The database refused to change the row: it is still there as it was read"_s;
    case ColumnsChanged:
        return u"The columns of the table were changed since it was opened"_s;
    case ChangedWhileRead:
        return u"The table was changed by another user while it was being read"_s;
    case ServerTakesNoChanges:
        return u"The server takes no changes: it is a read-only standby or in read-only mode"_s;
    case ServerOutOfCluster:
        return u"The server is cut off from the rest of its cluster: it takes no changes and"
               " answers no reads until it is back in it"_s;
    case CannotPrepareQuery:
        return u"Cannot prepare the query"_s;
    case CannotExecuteQuery:
        return u"Cannot execute the query"_s;
    default:
        return {};
    }
}

// message() runs inside the initialiser list and reads the other three members, so m_what must
// stay the last one declared in the class: members are initialised in the order of their
// declaration.
EngineError::EngineError(quint16 code, QList<ErrorEntry> entries, bool duringStartup)
    : m_code(code), m_entries(std::move(entries)), m_duringStartup(duringStartup),
      m_what(message().toUtf8())
{
}

EngineError EngineError::withContext(quint16 code, const QString &context, const QString &detail)
{
    QList<ErrorEntry> entries{{code, {}, context}};
    // An empty detail would not show in the message, but it would still stand as an extra entry in
    // entries().
    if (!detail.isEmpty())
        entries.append({code, {}, detail});
    return EngineError(code, entries);
}

EngineError EngineError::withServerText(quint16 code, const QString &context,
                                        const QString &serverText)
{
    // The native code "-" stands for a server that gave no code. It must not be empty, or
    // message() would take the entry for one of the engine's own.
    return EngineError(code, {{code, {}, context}, {code, u"-"_s, serverText}});
}

// Yields at most two entries: the context, when there is one, and a single text from the database
// or its driver. When all of these are empty the stack is empty too, and the message is just the
// engine's text for the code.
EngineError EngineError::fromSql(quint16 code, const QSqlError &error, const QString &context)
{
    QList<ErrorEntry> entries;
    if (!context.isEmpty())
        entries.append(ErrorEntry{code, {}, context});
    // The server's code may be empty (the SQLite driver reports some errors without one);
    // the entry still stands for the server's text, not for one of ours.
    const QString native = error.nativeErrorCode().isEmpty() ? u"-"_s : error.nativeErrorCode();
    if (!error.databaseText().isEmpty())
        entries.append(ErrorEntry{code, native, error.databaseText()});
    // The driver's own text ("Unable to fetch row") only stands in when the server said
    // nothing; next to the server's text it would only confuse.
    if (error.databaseText().isEmpty() && !error.driverText().isEmpty())
        entries.append(ErrorEntry{code, native, error.driverText()});
    return EngineError(code, std::move(entries));
}

// Runs once, from the constructor. An error made by withContext(TableNotFound, "Table: country")
// gives "Table does not exist", then "Table: country" on a second line: the entry carries the same
// code as the error, so its code text comes up again and is dropped as a repeat.
QString EngineError::message() const
{
    // Four upper-case hexadecimal digits, padded with zeros: 0x2A06 becomes "2A06" and NoError
    // "0000".
    const QString hexCode = QString::number(m_code, 16).toUpper().rightJustified(4, u'0');
    // A start-up error shows only its code; its entries stay out of the text and can be read
    // through entries().
    if (m_duringStartup)
        return u"An error occurred while attempting to initialize the database engine (error $%1)"_s
            .arg(hexCode);
    QStringList lines;
    // Keeps the first of several lines that differ only in case or in surrounding blanks, and
    // skips empty ones, so callers need not test their texts.
    const auto add = [&lines](const QString &text) {
        const QString line = text.trimmed();
        if (!line.isEmpty() && !lines.contains(line, Qt::CaseInsensitive))
            lines.append(line);
    };
    // The error's own text goes first, so that the general sentence stands above the details.
    add(errorCodeText(m_code));
    for (const ErrorEntry &entry : m_entries) {
        // Entries with different codes each bring their own sentence, placed before their context.
        if (entry.nativeCode.isEmpty())
            add(errorCodeText(entry.code));
        add(entry.context);
    }
    // Reached, for example, by a default-constructed error, which reads "Database engine error
    // $0000".
    if (lines.isEmpty())
        return u"Database engine error $%1"_s.arg(hexCode);
    return lines.join(u"\r\n"_s);
}

// The pointer is valid only as long as this error object lives. The UTF-8 bytes were made in the
// constructor, so nothing is converted or allocated here, where an exception could not leave the
// function.
const char *EngineError::what() const noexcept
{
    return m_what.constData();
}

} // namespace engine
