#include "sqlitetable.h"

#include "engine/callaside.h"
#include "engine/engineerror.h"

#include <QCoreApplication>
#include <QSqlDriver>

#include <sqlite3.h>

#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace engine {

namespace {

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}

// Adds the value of a column of the current row to the block. The column's value is taken once
// and read through the sqlite3_value_* calls, which spares the per-call locking and error
// bookkeeping of the sqlite3_column_* ones. The table's connection is used by one thread only,
// which is what reading an unprotected value asks for.
void addColumn(RecordBlock &block, sqlite3_stmt *statement, int column)
{
    sqlite3_value *value = sqlite3_column_value(statement, column);
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        block.addInteger(sqlite3_value_int64(value));
        break;
    case SQLITE_FLOAT:
        block.addReal(sqlite3_value_double(value));
        break;
    case SQLITE_TEXT: {
        // The text first, then its size in bytes, as SQLite asks for a text read as UTF-8.
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
        block.addText(text, sqlite3_value_bytes(value));
        break;
    }
    case SQLITE_BLOB: {
        const auto *bytes = static_cast<const char *>(sqlite3_value_blob(value));
        block.addBlob(bytes, sqlite3_value_bytes(value));
        break;
    }
    default:
        block.addNull();
    }
}

// Resetting a statement ends its read, so that the file is no longer locked for it.
void endRead(sqlite3_stmt *statement)
{
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

int bind(sqlite3_stmt *statement, int index, const QVariant &value)
{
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

RecordBlockRef SqliteTable::recordBlock(const Key &from, Direction direction, bool inclusive,
                                        int count)
{
    // A walk reads forward batch after batch, each starting after the last row of the one
    // before. Such a batch goes on with the statement of the one before, which spares finding
    // the place again and ending and beginning a read at every batch. The read stays open
    // until the next batch, any other statement of the table, or the return to the event
    // loop, so that the file is not kept locked while the program waits for its user. A walk
    // that takes longer than a moment begins a new read now and then, which lets another
    // program write in between, as separate reads would.
    constexpr auto LongestRead = std::chrono::seconds(1);
    if (direction != Direction::Forward || inclusive || (hasNullableKey() && !from.isEmpty()))
        return SqlTable::recordBlock(from, direction, inclusive, count);
    sqlite3_stmt *prepared = nullptr;
    if (m_open && m_open->statement && !from.isEmpty() && m_open->last == from &&
        std::chrono::steady_clock::now() - m_open->started < LongestRead) {
        prepared = m_open->statement;
    } else {
        endOpenRead();
        prepared = statement(rangeSql(from, u">"_s, true, false));
        if (!prepared) // a driver without SQLite's handle: read through Qt
            return SqlTable::recordBlock(from, direction, inclusive, count);
        bindAll(prepared, from);
        m_open =
            std::make_shared<OpenRead>(OpenRead{prepared, {}, std::chrono::steady_clock::now()});
        // Ending the read uses the connection: not while a statement of it runs aside.
        if (QCoreApplication *application = QCoreApplication::instance()) {
            CallAside::postWhenFree(application, [open = std::weak_ptr<OpenRead>(m_open)] {
                if (const std::shared_ptr<OpenRead> read = open.lock())
                    read->end();
            });
        }
    }
    auto block = std::make_unique<RecordBlock>(recordLayout(), count);
    const int status = stepInto(*block, prepared, count);
    const qsizetype rows = block->rowCount();
    RecordBlockRef read(std::move(block));
    if (status == SQLITE_ROW) {
        m_open->last = Record(read, rows - 1).key();
    } else {
        endOpenRead();
        if (status != SQLITE_DONE)
            raiseReadError(status);
    }
    return read;
}

void SqliteTable::endOpenRead()
{
    if (!m_open)
        return;
    m_open->end();
    m_open.reset();
}

void SqliteTable::OpenRead::end()
{
    if (statement)
        endRead(statement);
    statement = nullptr;
}

void SqliteTable::bindAll(sqlite3_stmt *statement, const QVariantList &values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        bind(statement, int(i + 1), bindable(values.at(i)));
}

int SqliteTable::stepInto(RecordBlock &block, sqlite3_stmt *statement, int count)
{
    const int cells = block.layout().cellsPerRow;
    const QList<bool> &unread = block.layout().unread;
    int status = SQLITE_ROW;
    for (int rows = 0; rows < count; ++rows) {
        if ((status = sqlite3_step(statement)) != SQLITE_ROW)
            break;
        for (int i = 0; i < cells; ++i) {
            if (i < unread.size() && unread.at(i))
                block.addNull();
            else
                addColumn(block, statement, i);
        }
    }
    return status;
}

void SqliteTable::raiseReadError(int status) const
{
    const QString message = QString::fromUtf8(sqlite3_errstr(status));
    throw EngineError::withServerText(CannotReadTable, u"Table: %1"_s.arg(name()), message);
}

void SqliteTable::selectionChanged()
{
    finalizeStatements();
    SqlTable::selectionChanged();
}

void SqliteTable::finalizeStatements()
{
    endOpenRead();
    for (sqlite3_stmt *statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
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
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(prepared);
        throw EngineError::withServerText(CannotReadTable, u"Table: %1"_s.arg(name()), message);
    }
    m_statements.insert(sql, prepared);
    return prepared;
}

void SqliteTable::readRows(RecordBlock &block, const QString &sql, const QVariantList &parameters)
{
    endOpenRead();
    sqlite3_stmt *prepared = statement(sql);
    if (!prepared) // a driver without SQLite's handle: read through Qt
        return SqlTable::readRows(block, sql, parameters);
    bindAll(prepared, parameters);
    const int status = stepInto(block, prepared, std::numeric_limits<int>::max());
    endRead(prepared);
    if (status != SQLITE_DONE)
        raiseReadError(status);
}

} // namespace engine
