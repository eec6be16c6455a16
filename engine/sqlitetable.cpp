/*
 * Reads the rows of a SQLite table through the sqlite3 C interface, on the handle that Qt's
 * connection already holds. readRecords gets a prepared statement from statement(), binds the
 * parameters, steps through the rows and resets the statement for its next use. Prepared
 * statements are shared between reads through m_statements, keyed by their SQL text, and live
 * until the selection changes or the table is destroyed. Where the driver offers no sqlite3
 * handle, the read goes to the base class instead.
 */
#include "sqlitetable.h"

#include "engineerror.h"

#include <QSqlDriver>

#include <sqlite3.h>

using namespace Qt::Literals::StringLiterals;

namespace engine {

namespace {

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    // The variant carries a bare pointer under a type name; comparing the name keeps another
    // driver's handle from being read as a sqlite3 one.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    // data() points at the stored pointer, not at the database, hence the extra dereference.
    return *static_cast<sqlite3 *const *>(handle.data());
}

QVariant columnValue(sqlite3_stmt *statement, int column)
{
    // SQLite types each value, not each column, so the type is asked anew for every row. NULL
    // falls to the default and becomes an invalid QVariant.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
            sqlite3_column_bytes(statement, column)));
    case SQLITE_BLOB:
        return QVariant(
            QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                       sqlite3_column_bytes(statement, column)));
    default:
        return QVariant();
    }
}

int bind(sqlite3_stmt *statement, int index, const QVariant &value)
{
    // Tested before the type, since a null variant can still have one: a null integer would
    // otherwise be bound as 0.
    if (value.isNull())
        return sqlite3_bind_null(statement, index);
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the local array is
        // gone before the statement is stepped.
        return sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()),
                                 SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text(statement, index, text.constData(), int(text.size()),
                                 SQLITE_TRANSIENT);
    }
    }
}

} // namespace

SqliteTable::~SqliteTable()
{
    finalizeStatements();
}

void SqliteTable::selectionChanged()
{
    finalizeStatements();
    SqlTable::selectionChanged();
}

void SqliteTable::finalizeStatements()
{
    for (sqlite3_stmt *statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    // Emptied so that statement() can't hand out a finalized pointer and a second call finalizes
    // nothing twice.
    m_statements.clear();
}

sqlite3_stmt *SqliteTable::statement(const QString &sql)
{
    if (sqlite3_stmt *prepared = m_statements.value(sql))
        return prepared;
    sqlite3 *db = handleOf(connection()->database());
    if (!db)
        return nullptr;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *prepared = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &prepared, nullptr) !=
        SQLITE_OK) {
        // The message is copied before the next SQLite call, which may overwrite it.
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(prepared);
        throw EngineError(CannotReadTable, {{CannotReadTable, {}, u"Table: %1"_s.arg(name())},
                                            {CannotReadTable, u"-"_s, message}});
    }
    m_statements.insert(sql, prepared);
    return prepared;
}

QList<Record> SqliteTable::readRecords(const QString &sql, const QVariantList &parameters,
                                       int count)
{
    sqlite3_stmt *prepared = statement(sql);
    if (!prepared) // a driver without SQLite's handle: read through Qt
        return SqlTable::readRecords(sql, parameters, count);
    // SQLite counts parameters from 1, the list from 0.
    for (qsizetype i = 0; i < parameters.size(); ++i)
        bind(prepared, int(i + 1), parameters.at(i));

    const int valueCount = int(selectedColumns().size());
    const int keyCount = int(keyColumns().size());
    // A key column that is also selected (the country's Name) is converted once.
    QList<int> keyInValues;
    // Gives each key column its position among the selected ones, or -1. With Code and Name
    // selected and the key Name, this holds 1 and the key copies values.at(1). A key column that
    // isn't selected is read from result column valueCount + i, so the SQL must return the
    // selected columns first and then all key columns in order.
    for (const QString &key : keyColumns())
        keyInValues.append(int(selectedColumns().indexOf(key)));
    QList<Record> result;
    // Only a size hint: the loop runs until the statement ends, so any limit has to be in the SQL.
    result.reserve(count);
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(prepared)) == SQLITE_ROW) {
        Record record;
        record.values.reserve(valueCount);
        for (int i = 0; i < valueCount; ++i)
            record.values.append(columnValue(prepared, i));
        record.key.reserve(keyCount);
        for (int i = 0; i < keyCount; ++i) {
            const int inValues = keyInValues.at(i);
            record.key.append(inValues >= 0 ? record.values.at(inValues)
                                            : columnValue(prepared, valueCount + i));
        }
        result.append(std::move(record));
    }
    // Resetting ends the read, so that the file is not kept locked between reads.
    sqlite3_reset(prepared);
    sqlite3_clear_bindings(prepared);
    // The loop also ends on an error, and only SQLITE_DONE means that all rows were read. The
    // check follows the reset so that the cached statement is ready for reuse even when this
    // throws.
    if (status != SQLITE_DONE) {
        const QString message = QString::fromUtf8(sqlite3_errstr(status));
        throw EngineError(CannotReadTable, {{CannotReadTable, {}, u"Table: %1"_s.arg(name())},
                                            {CannotReadTable, u"-"_s, message}});
    }
    return result;
}

} // namespace engine
