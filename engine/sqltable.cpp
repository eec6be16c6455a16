/*
 * Reads, counts and changes the rows of a database table with SQL built from its key columns, its
 * selected columns and a dialect. Reads go from recordBlock() through readRows(), execute() and
 * prepared(), unless the read-ahead object, present on connections that batch, has the answer.
 * Changes name the row by its key and the values it was read with, go through executeChange(), and
 * then look at how many rows were affected. The layout, the extra key columns and the kept
 * statements depend on the selection, so they are renewed together when it changes.
 */
#include "sqltable.h"

#include "engineerror.h"
#include "sqltableahead.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>

using namespace Qt::Literals::StringLiterals;

namespace engine {

SqlTable::SqlTable(std::shared_ptr<SqlConnection> connection, const TableCatalog &table,
                   Dialect dialect, std::function<bool()> cheapNumbering)
    : Table(table.name, table.columns, !table.writable), m_connection(std::move(connection)),
      m_db(m_connection->database()), m_keyColumns(table.keyColumns),
      m_nullableKey(table.nullableKey), m_dialect(std::move(dialect)),
      m_cheapNumberingTest(std::move(cheapNumbering))
{
    Q_ASSERT(!m_keyColumns.isEmpty());
    // A nullable key is a pair: a unique column that may hold null, then a row number that tells
    // the null rows apart. readNearNullableKey() and rowNumber() rely on that order.
    Q_ASSERT(!m_nullableKey || m_keyColumns.size() == 2);
    updateLayout();
    // The connection can have the kept statements dropped through this callback. It captures this,
    // so the destructor has to withdraw it.
    m_statementHolder = m_connection->keepStatements([this] { forgetStatements(); });
    if (m_connection->batches())
        m_ahead = std::make_unique<ReadAhead>(*this);
}

SqlTable::~SqlTable()
{
    m_connection->forgetStatements(m_statementHolder);
}

QString SqlTable::identifier(const QString &name) const
{
    return m_db.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
}

QString SqlTable::tableIdentifier() const
{
    return m_db.driver()->escapeIdentifier(name(), QSqlDriver::TableName);
}

QStringList SqlTable::identifiers(const QStringList &names) const
{
    QStringList list;
    for (const QString &n : names)
        list.append(identifier(n));
    return list;
}

void SqlTable::selectionChanged()
{
    forgetStatements();
    updateLayout();
}

// Ends the life of the queries that prepared() handed out by reference, so no such reference may
// be used after this call.
void SqlTable::forgetStatements()
{
    m_statements.clear();
    if (m_ahead)
        m_ahead->forget();
}

// Keeps one query for each SQL text; the reference points into m_statements. The lookup comes
// after reopenIfLost() because the connection can empty that cache through the callback registered
// in the constructor. statementStarting() comes first so that a derived table can end a read it
// left open.
QSqlQuery &SqlTable::prepared(const QString &sql, quint16 errorCode)
{
    statementStarting();
    m_connection->reopenIfLost(errorCode, u"Table: %1"_s.arg(name()));
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            m_connection->fail(errorCode, query.lastError(), u"Table: %1"_s.arg(name()));
        it = m_statements.insert(sql, query);
    }
    return *it;
}

QString SqlTable::placeholder(const QVariant &value)
{
    // The bytes of a stored text are bound as they are and compared as a text, never as a
    // string converted to UTF-8, which would name another row.
    return value.metaType() == QMetaType::fromType<StoredText>() ? u"CAST(? AS TEXT)"_s : u"?"_s;
}

// Each value gives one question mark, with or without a cast, so callers bind the same list in the
// same order.
QStringList SqlTable::placeholders(const QVariantList &values)
{
    QStringList list;
    for (const QVariant &value : values)
        list.append(placeholder(value));
    return list;
}

// Runs a statement and, when it fails because the columns changed, reads the columns again and
// sends the same text and values a second time. The result is a kept query, which callers finish
// once they have read it.
QSqlQuery &SqlTable::execute(const QString &sql, const QVariantList &values, quint16 errorCode)
{
    const QString context = u"Table: %1"_s.arg(name());
    ++m_statementCount;
    // A refusal left over from an earlier call is settled before anything is prepared.
    if (m_columnsRefused)
        readColumnsAgain();
    try {
        QSqlQuery &query = prepared(sql, errorCode);
        m_connection->execute(query, values, errorCode, context);
        return query;
    } catch (const EngineError &error) {
        if (error.code() != ColumnsChanged || !m_catalogReader)
            throw;
        // The failed statement ended the transaction it ran in, which takes no other: the
        // columns are read again before the next statement, outside it.
        if (m_connection->inTransaction()) {
            m_columnsRefused = true;
            throw;
        }
    }
    // Reached only after a ColumnsChanged failure outside a transaction. The second run stands
    // outside the try block, so another failure goes to the caller instead of starting a loop.
    readColumnsAgain();
    QSqlQuery &query = prepared(sql, errorCode);
    m_connection->execute(query, values, errorCode, context);
    return query;
}

// Returns the query of a change that ran, or null when the connection was cut off but stored()
// finds the change in the database. Callers must test for null before they ask for affected rows
// or an inserted id. Otherwise it throws.
QSqlQuery *SqlTable::executeChange(const QString &sql, const QVariantList &values,
                                   const std::function<bool()> &stored)
{
    try {
        return &execute(sql, values, CannotChangeTable);
    } catch (const EngineError &error) {
        SqlConnection::CutOffChange known = m_connection->endCutOffSession();
        if (known == SqlConnection::CutOffChange::NotCutOff)
            throw;
        // stored() is asked only once the cut-off session has ended: while that session lives it
        // may still store the change, and a "no" would prove nothing.
        if (known == SqlConnection::CutOffChange::Ended) {
            try {
                // The change may have been made before the session ended, its answer lost.
                if (stored())
                    return nullptr;
            } catch (const EngineError &) {
                // The check itself failed, so the outcome stays open and the message must not say
                // that the change was lost.
                known = SqlConnection::CutOffChange::Unknown;
            }
        }
        // The explanation goes in second place, behind the main error. With three entries it is
        // inserted at index 1; with none, at index 0.
        QList<ErrorEntry> entries = error.entries();
        entries.insert(
            std::min<qsizetype>(1, entries.size()),
            {error.code(),
             {},
             known == SqlConnection::CutOffChange::Ended
                 ? u"The change was not stored: the server ended the session that sent it, and"
                   " it is kept here to post again"_s
                 : u"Whether the change was stored is not known: the server could not be"
                   " reached in time to end the session that sent it, which may still store it."
                   " Post the change again, or cancel it to see what is stored, once the server"
                   " answers"_s});
        throw EngineError(error.code(), entries);
    }
}

void SqlTable::readColumnsAgain()
{
    forgetStatements();
    // Cleared only after the new columns are set. If the catalog reader throws, the flag stays up
    // and the next execute() tries again.
    m_columnsRefused = true;
    setColumns(m_catalogReader().columns);
    m_columnsRefused = false;
}

// Works out where each cell of a row lies. With name and city selected and the key id outside the
// selection, a row has three cells, the key is in cell 2 and id becomes an extra key column. With
// id and name selected, a row has two cells and the key is in cell 0. selectList() must list its
// cells in this same order.
void SqlTable::updateLayout()
{
    m_layout = RecordLayout{int(selectedColumns().size()), int(selectedColumns().size()), {}, {}};
    const QList<bool> &unread = unreadColumns();
    for (qsizetype i = 0; i < unread.size(); ++i) {
        // A key column is read even when it is marked unread, since the record's key is taken from
        // its cell. The list stays empty when no column is left out.
        if (unread.at(i) && !m_keyColumns.contains(selectedColumns().at(i))) {
            m_layout.unread.resize(selectedColumns().size());
            m_layout.unread[i] = true;
        }
    }
    m_extraKeyColumns.clear();
    for (const QString &key : m_keyColumns) {
        const qsizetype selected = selectedColumns().indexOf(key);
        if (selected >= 0) {
            m_layout.keyCells.append(int(selected));
        } else {
            m_layout.keyCells.append(m_layout.cellsPerRow++);
            m_extraKeyColumns.append(key);
        }
    }
}

QString SqlTable::selectList(bool everyColumn) const
{
    QStringList cells = identifiers(selectedColumns() + m_extraKeyColumns);
    if (!everyColumn) {
        // NULL stands in for an unread column so that the cells after it keep their positions. The
        // extra key columns lie past the end of this list and are left as they are.
        for (qsizetype i = 0; i < m_layout.unread.size(); ++i) {
            if (m_layout.unread.at(i))
                cells[i] = u"NULL"_s;
        }
    }
    return u"SELECT %1 FROM %2"_s.arg(cells.join(u", "_s), tableIdentifier());
}

// A single key column is compared directly. Several go into the dialect's pattern, which receives
// the column names, the operator and the placeholders, in that order.
QString SqlTable::keyCondition(const QString &op, const Key &key) const
{
    const QStringList keys = identifiers(m_keyColumns);
    const QStringList values = placeholders(key);
    if (keys.size() == 1)
        return u"%1 %2 %3"_s.arg(keys.first(), op, values.first());
    return m_dialect.rowComparison.arg(keys.join(u", "_s), op, values.join(u", "_s));
}

RecordBlockRef SqlTable::recordBlock(const Key &from, Direction direction, bool inclusive,
                                     int count)
{
    const bool forward = direction == Direction::Forward;
    if (m_ahead) {
        if (std::optional<RecordBlockRef> rows = m_ahead->read(from, forward, inclusive, count))
            return *rows;
    }
    // The operator has to agree with the sort order. Going back from key 7, not inclusive, with a
    // count of 3, the read asks for keys < 7 in descending order and gets 6, 5, 4 if they exist.
    // With an empty key there is no condition and the operator goes unused.
    const QString op = forward ? (inclusive ? u">="_s : u">"_s) : (inclusive ? u"<="_s : u"<"_s);
    auto block = std::make_unique<RecordBlock>(m_layout, count);
    if (m_nullableKey && !from.isEmpty())
        readNearNullableKey(*block, from, forward, op, count);
    else
        readRows(*block, rangeSql(from, op, forward, true), from + QVariantList{count});
    return RecordBlockRef(std::move(block));
}

QString SqlTable::countSql() const
{
    return u"SELECT COUNT(*) FROM %1"_s.arg(tableIdentifier());
}

// The placeholders of the condition come before that of the limit, so the key values are bound
// first and the count last. An empty key reads from the end of the table that the order begins
// with.
QString SqlTable::rangeSql(const Key &from, const QString &op, bool forward, bool limited) const
{
    QString sql = selectList();
    if (!from.isEmpty()) {
        Q_ASSERT(from.size() == m_keyColumns.size());
        sql += u" WHERE "_s + keyCondition(op, from);
    }
    sql += keyOrder(forward);
    if (limited)
        sql += m_dialect.limit;
    return sql;
}

// DESC is put on each key column, not just the last: otherwise a walk back over a key of two
// columns would not be the exact reverse of the walk forward.
QString SqlTable::keyOrder(bool forward) const
{
    QStringList order;
    for (const QString &k : identifiers(m_keyColumns))
        order.append(forward ? k : k + u" DESC"_s);
    return u" ORDER BY "_s + order.join(u", "_s);
}

void SqlTable::readNearNullableKey(RecordBlock &block, const Key &from, bool forward,
                                   const QString &op, int count)
{
    // The rows with a null in the key column come first, in the order of their row numbers;
    // the others follow in the order of the key column, whose values are unique. A read that
    // crosses from one part to the other is made of two reads, each of which an index serves.
    Q_ASSERT(from.size() == 2);
    const QString column = identifier(m_keyColumns.at(0));
    const QString number = identifier(m_keyColumns.at(1));
    QString near;
    QString far;
    QVariantList parameters;
    // Forward from (null, 5), not inclusive, with a count of 10: first the null rows numbered
    // above 5, then the rows with a value. If the first read gives 4 rows, the second asks for 6.
    // Going back from a null key there is no second part, because nothing comes before the null
    // rows.
    if (from.at(0).isNull()) {
        near = u"%1 IS NULL AND %2 %3 ?"_s.arg(column, number, op);
        parameters.append(from.at(1));
        if (forward)
            far = u"%1 IS NOT NULL"_s.arg(column);
    } else {
        // The row number is not needed here, as values that are not null are unique. An SQL
        // comparison with null is never true, so the null rows drop out of this condition and a
        // walk back must fetch them separately.
        near = u"%1 %2 %3"_s.arg(column, op, placeholder(from.at(0)));
        parameters.append(from.at(0));
        if (!forward)
            far = u"%1 IS NULL"_s.arg(column);
    }
    const QString order = keyOrder(forward) + m_dialect.limit;
    readRows(block, selectList() + u" WHERE "_s + near + order, parameters + QVariantList{count});
    if (!far.isEmpty() && block.rowCount() < count) {
        const int rest = count - int(block.rowCount());
        readRows(block, selectList() + u" WHERE "_s + far + order, {rest});
    }
}

// Adds rows behind those already in the block, which readNearNullableKey() needs for its second
// read. Cells are taken by position, so the SQL must select as many cells as the layout has.
void SqlTable::readRows(RecordBlock &block, const QString &sql, const QVariantList &parameters)
{
    QSqlQuery &query = execute(sql, parameters, CannotReadTable);
    while (query.next()) {
        for (int i = 0; i < m_layout.cellsPerRow; ++i)
            block.addVariant(query.value(i));
    }
    // The error is copied before finish(), which resets it. finish() in turn releases the result,
    // as the query stays in the cache for the next run.
    const QSqlError error = query.lastError();
    query.finish();
    if (error.isValid())
        m_connection->fail(CannotReadTable, error, u"Table: %1"_s.arg(name()));
}

// The test runs at the first call and its answer is kept. Without a test the answer is no.
bool SqlTable::numbersRowsCheaply()
{
    if (!m_cheapNumbering)
        m_cheapNumbering = m_cheapNumberingTest && m_cheapNumberingTest();
    return *m_cheapNumbering;
}

// The number is the count of rows that sort before the key, plus one. The key need not exist: a
// missing one gets the number it would have.
qint64 SqlTable::rowNumber(const Key &key)
{
    QString condition = keyCondition(u"<"_s, key);
    QVariantList parameters = key;
    if (m_nullableKey) {
        // Null keys come first (see readNearNullableKey()).
        const QString column = identifier(m_keyColumns.at(0));
        if (key.at(0).isNull()) {
            condition = u"%1 IS NULL AND %2 < ?"_s.arg(column, identifier(m_keyColumns.at(1)));
            parameters = {key.at(1)};
        } else {
            // The null rows are counted in, because a comparison with a value leaves them out.
            // With three null rows and two smaller values, the row's number is 3 + 2 + 1 = 6.
            condition = u"(%1 < %2 OR %1 IS NULL)"_s.arg(column, placeholder(key.at(0)));
            parameters = {key.at(0)};
        }
    }
    if (m_ahead) {
        if (std::optional<qint64> number = m_ahead->rowNumber(key))
            return *number;
    }
    const QString sql = u"SELECT COUNT(*) FROM %1 WHERE %2"_s.arg(tableIdentifier(), condition);
    QSqlQuery &query = execute(sql, parameters, CannotCountRows);
    query.next();
    const qint64 before = query.value(0).toLongLong();
    query.finish();
    return before + 1;
}

std::optional<Record> SqlTable::recordAt(qint64 number)
{
    if (number < 1)
        return std::nullopt;
    // Read as every other read is, so that the key comes as the engine stored it.
    const QString sql = selectList() + keyOrder(true) + m_dialect.oneRowAt;
    // The rows around it, which are shown next, come with it.
    ReadAhead::Ahead ahead = m_ahead ? m_ahead->queueAt(number) : ReadAhead::Ahead{};
    auto block = std::make_unique<RecordBlock>(m_layout, 1);
    // The dialect's text takes the number of rows to skip: number 1 skips none, number 20 skips
    // 19.
    readRows(*block, sql, {number - 1});
    if (block->rowCount() == 0)
        return std::nullopt;
    Record row(RecordBlockRef(std::move(block)), 0);
    // The key was unknown when the surrounding rows were queued by number, so it is filled in
    // before takeAround() gets them.
    ahead.key = row.key();
    if (m_ahead)
        m_ahead->takeAround(ahead);
    return row;
}

qint64 SqlTable::rowCount()
{
    // Noted before the count runs, so that counted() gets the transaction current at the start and
    // not one that began meanwhile.
    const int transaction = m_connection->transactionNumber();
    if (m_ahead) {
        if (std::optional<qint64> count = m_ahead->rowCount())
            return *count;
    }
    QSqlQuery &query = execute(countSql(), {}, CannotCountRows);
    const bool hasRow = query.next();
    const QVariant value = query.value(0);
    query.finish();
    bool ok = false;
    const qint64 count = value.toLongLong(&ok);
    if (m_ahead && hasRow && ok)
        m_ahead->counted(count, transaction);
    // -1 means that no usable count came back; an empty table gives 0.
    return hasRow && ok ? count : -1;
}

void SqlTable::checkWritable() const
{
    if (isReadOnly())
        throw EngineError::withContext(TableIsReadOnly, u"Table: %1"_s.arg(name()));
    m_connection->checkChangeable(CannotChangeTable, u"Table: %1"_s.arg(name()));
}

void SqlTable::raiseUnchanged(const Record &before)
{
    // A database may keep a row from a change without an error: a policy of row-level security
    // that hides it from updates, a trigger that ignores the change. Another user is to blame
    // only when the row is no longer as it was read.
    QSqlQuery &query = execute(
        u"SELECT COUNT(*) FROM %1 WHERE %2"_s.arg(tableIdentifier(), recordCondition(before)),
        before.key() + before.values(), CannotChangeTable);
    // If a row still matches the key and the values as read, nobody altered it, and a rule of the
    // database must have kept it from the change.
    const bool unchanged = query.next() && query.value(0).toLongLong() > 0;
    query.finish();
    if (!unchanged)
        throw EngineError::withContext(RowChangedElsewhere, u"Table: %1"_s.arg(name()));
    throw EngineError::withContext(
        ChangeRefused, u"Table: %1"_s.arg(name()),
        u"A rule of the database keeps it, such as a row-level security policy or a trigger"_s);
}

// Tells whether the row with this key now has these values, with null equal to null. With an empty
// list of values it tests only that the row exists, which is how deleteRow() uses it.
bool SqlTable::holds(const Key &key, const QVariantList &values)
{
    QStringList conditions = keyMatch(key);
    const QStringList columns = identifiers(selectedColumns());
    const QStringList valuePlaceholders = placeholders(values);
    for (qsizetype i = 0; i < values.size(); ++i) {
        conditions.append(
            u"%1 %2 %3"_s.arg(columns.at(i), m_dialect.nullSafeEqual, valuePlaceholders.at(i)));
    }
    QSqlQuery &query = execute(
        u"SELECT COUNT(*) FROM %1 WHERE %2"_s.arg(tableIdentifier(), conditions.join(u" AND "_s)),
        key + values, CannotChangeTable);
    const bool held = query.next() && query.value(0).toLongLong() > 0;
    query.finish();
    return held;
}

// Builds the key that a row has once these values are stored. A key column outside the selection
// gets insertedId; updateRow() passes none and puts the old key value there afterwards.
Key SqlTable::keyOf(const QVariantList &values, const QVariant &insertedId) const
{
    Key key;
    for (const QString &k : m_keyColumns) {
        const qsizetype i = selectedColumns().indexOf(k);
        key.append(i >= 0 ? values.at(i) : insertedId);
    }
    return key;
}

QStringList SqlTable::keyMatch(const Key &key) const
{
    QStringList conditions;
    const QStringList keys = identifiers(m_keyColumns);
    const QStringList keyValues = placeholders(key);
    // A key column that may hold nulls (see TableCatalog::nullableKey) is compared so that null
    // matches.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        conditions.append(u"%1 %2 %3"_s.arg(
            keys.at(i), key.at(i).isNull() ? m_dialect.nullSafeEqual : u"="_s, keyValues.at(i)));
    }
    return conditions;
}

std::optional<Record> SqlTable::readAgain(const Record &record)
{
    if (!record.hasKey())
        return std::nullopt;
    const Key key = record.key();
    // A copy, so that later reads still skip the unread columns. The number of cells stays the
    // same, which lets readRows() fill this block by m_layout.
    RecordLayout layout = m_layout;
    layout.unread.clear();
    auto block = std::make_unique<RecordBlock>(layout, 1);
    readRows(*block, selectList(true) + u" WHERE "_s + keyMatch(key).join(u" AND "_s), key);
    if (block->rowCount() == 0)
        return std::nullopt;
    return Record(RecordBlockRef(std::move(block)), 0);
}

// Matches the row only while it is as it was read, so a change made by another user in between
// leaves nothing to update or delete. Callers bind the key first and then the record's values.
QString SqlTable::recordCondition(const Record &record) const
{
    // Every value must have been read: the condition holds for the row as it was read.
    Q_ASSERT(record.isComplete());
    const Key key = record.key();
    QStringList conditions = keyMatch(key);
    const QStringList columns = identifiers(selectedColumns());
    const QStringList values = placeholders(record.values());
    for (qsizetype i = 0; i < columns.size(); ++i)
        conditions.append(u"%1 %2 %3"_s.arg(columns.at(i), m_dialect.nullSafeEqual, values.at(i)));
    return conditions.join(u" AND "_s);
}

Key SqlTable::insertRow(const QVariantList &values)
{
    checkWritable();
    Q_ASSERT(values.size() == selectedColumns().size());
    const QString sql = u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(
        tableIdentifier(), identifiers(selectedColumns()).join(u", "_s),
        placeholders(values).join(u", "_s));
    // Only a key the database makes itself (SQLite's rowid) is asked for: the PostgreSQL
    // driver answers with a statement of its own.
    const bool keyGiven =
        std::all_of(m_keyColumns.begin(), m_keyColumns.end(),
                    [this](const QString &k) { return selectedColumns().contains(k); });
    // The rows around the new one can be queued before the insert only if its key is already known
    // from the values.
    const ReadAhead::Ahead ahead =
        keyGiven && m_ahead ? m_ahead->queueAround(keyOf(values, {})) : ReadAhead::Ahead{};
    QSqlQuery *query =
        executeChange(sql, values, [&] { return keyGiven && holds(keyOf(values, {}), values); });
    if (!query)
        return keyOf(values, {});
    // The id is asked for before finish(), while the query is still active.
    const QVariant id = keyGiven ? QVariant() : query->lastInsertId();
    query->finish();
    if (m_ahead)
        m_ahead->takeAround(ahead);
    return keyOf(values, id);
}

Key SqlTable::updateRow(const Record &before, const QVariantList &values)
{
    checkWritable();
    Q_ASSERT(values.size() == selectedColumns().size());
    QStringList assignments;
    const QStringList columns = identifiers(selectedColumns());
    const QStringList newValues = placeholders(values);
    for (qsizetype i = 0; i < columns.size(); ++i)
        assignments.append(u"%1 = %2"_s.arg(columns.at(i), newValues.at(i)));
    const QString sql = u"UPDATE %1 SET %2 WHERE %3"_s.arg(
        tableIdentifier(), assignments.join(u", "_s), recordCondition(before));
    // The key after the change may differ from the one before. If an update turns key 4 into 9,
    // the condition looks for 4, while holds(), the read-ahead and the caller need 9.
    const Key beforeKey = before.key();
    // A key column outside the selection (such as SQLite's rowid) keeps its value.
    Key key = keyOf(values, {});
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (!selectedColumns().contains(m_keyColumns.at(i)))
            key[i] = beforeKey.at(i);
    }
    const ReadAhead::Ahead ahead = m_ahead ? m_ahead->queueAround(key) : ReadAhead::Ahead{};
    // The bound values follow the order of the placeholders: the new values for SET, then the old
    // key and the old values for WHERE.
    QSqlQuery *query = executeChange(sql, values + beforeKey + before.values(),
                                     [&] { return holds(key, values); });
    if (!query)
        return key;
    // Read before finish(), since Qt gives -1 for a query that is no longer active. A driver that
    // cannot tell the number also gives -1, which counts here as a change made.
    const int changed = query->numRowsAffected();
    query->finish();
    // A change already made stands: an earlier post whose answer was lost on the way may have
    // made it.
    if (changed == 0 && !holds(key, values))
        raiseUnchanged(before);
    if (m_ahead)
        m_ahead->takeAround(ahead);
    return key;
}

void SqlTable::deleteRow(const Record &before)
{
    checkWritable();
    const QString sql =
        u"DELETE FROM %1 WHERE %2"_s.arg(tableIdentifier(), recordCondition(before));
    const ReadAhead::Ahead ahead =
        m_ahead ? m_ahead->queueAround(before.key()) : ReadAhead::Ahead{};
    // After a cut-off session the delete counts as made when no row has the key any more.
    QSqlQuery *query = executeChange(sql, before.key() + before.values(),
                                     [&] { return !holds(before.key(), {}); });
    if (!query)
        return;
    const int deleted = query->numRowsAffected();
    query->finish();
    // A row that another user deleted meanwhile is as gone as this delete would leave it.
    if (deleted == 0 && holds(before.key(), {}))
        raiseUnchanged(before);
    if (m_ahead)
        m_ahead->takeAround(ahead);
}

} // namespace engine
