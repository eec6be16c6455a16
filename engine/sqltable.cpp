#include "sqltable.h"

#include "engineerror.h"

#include <QSqlDriver>
#include <QSqlError>

using namespace Qt::Literals::StringLiterals;

namespace engine {

SqlConnection::~SqlConnection()
{
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

SqlTable::SqlTable(std::shared_ptr<SqlConnection> connection, QString name, QList<Column> columns,
                   QStringList keyColumns, bool readOnly)
    : Table(std::move(name), std::move(columns), readOnly), m_connection(std::move(connection)),
      m_db(m_connection->database()), m_keyColumns(std::move(keyColumns))
{
    Q_ASSERT(!m_keyColumns.isEmpty());
}

QString SqlTable::identifier(const QString &name) const
{
    return m_db.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
}

QString SqlTable::selectFrom() const
{
    QStringList list;
    for (const QString &c : selectedColumns() + m_keyColumns)
        list.append(identifier(c));
    return u"SELECT %1 FROM %2"_s.arg(
        list.join(u", "_s), m_db.driver()->escapeIdentifier(name(), QSqlDriver::TableName));
}

void SqlTable::selectionChanged()
{
    m_fromStart.reset();
    m_fromKey.reset();
}

QSqlQuery &SqlTable::prepared(std::optional<QSqlQuery> &slot, const QString &sql)
{
    if (!slot) {
        slot.emplace(m_db);
        slot->setForwardOnly(true);
        if (!slot->prepare(sql)) {
            const QSqlError error = slot->lastError();
            slot.reset();
            throw EngineError::fromSql(CannotReadTable, error, u"Table: %1"_s.arg(name()));
        }
    }
    return *slot;
}

QList<Record> SqlTable::recordsAfter(const Key &after, int count)
{
    QStringList keys;
    for (const QString &k : m_keyColumns)
        keys.append(identifier(k));
    const QString order = u" ORDER BY %1 LIMIT ?"_s.arg(keys.join(u", "_s));
    QSqlQuery *query = nullptr;
    if (after.isEmpty()) {
        query = &prepared(m_fromStart, selectFrom() + order);
    } else {
        Q_ASSERT(after.size() == m_keyColumns.size());
        const QString params = QStringList(keys.size(), u"?"_s).join(u", "_s);
        const QString where = keys.size() == 1
                                  ? u" WHERE %1 > ?"_s.arg(keys.first())
                                  : u" WHERE (%1) > (%2)"_s.arg(keys.join(u", "_s), params);
        query = &prepared(m_fromKey, selectFrom() + where + order);
        for (qsizetype i = 0; i < after.size(); ++i)
            query->bindValue(int(i), after.at(i));
    }
    query->bindValue(int(after.size()), count);
    if (!query->exec())
        throw EngineError::fromSql(CannotReadTable, query->lastError(), u"Table: %1"_s.arg(name()));

    const int valueCount = int(selectedColumns().size());
    const int keyCount = int(m_keyColumns.size());
    QList<Record> records;
    records.reserve(count);
    while (query->next()) {
        Record record;
        record.values.reserve(valueCount);
        for (int i = 0; i < valueCount; ++i)
            record.values.append(query->value(i));
        for (int i = 0; i < keyCount; ++i)
            record.key.append(query->value(valueCount + i));
        records.append(std::move(record));
    }
    const QSqlError error = query->lastError();
    query->finish();
    if (error.isValid())
        throw EngineError::fromSql(CannotReadTable, error, u"Table: %1"_s.arg(name()));
    return records;
}

qint64 SqlTable::rowCount()
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    const QString sql = u"SELECT COUNT(*) FROM %1"_s.arg(
        m_db.driver()->escapeIdentifier(name(), QSqlDriver::TableName));
    if (!query.exec(sql) || !query.next())
        throw EngineError::fromSql(CannotCountRows, query.lastError(), u"Table: %1"_s.arg(name()));
    bool ok = false;
    const qint64 count = query.value(0).toLongLong(&ok);
    return ok ? count : -1;
}

} // namespace engine
