#pragma once

#include "table.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <memory>

namespace engine {

// A named Qt SQL connection, removed when the last table or database using it is gone.
class SqlConnection
{
public:
    explicit SqlConnection(QString name) : m_name(std::move(name)) {}
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;
    ~SqlConnection();

    QString name() const { return m_name; }
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

// A table reached through a Qt SQL connection. Rows are read by key ranges, so every read
// costs what it returns, not what the table holds. The table keeps its connection open.
class SqlTable : public Table
{
public:
    SqlTable(std::shared_ptr<SqlConnection> connection, QString name, QList<Column> columns,
             QStringList keyColumns, bool readOnly);

    QList<Record> recordsAfter(const Key &after, int count) override;
    qint64 rowCount() override;

    const QStringList &keyColumns() const { return m_keyColumns; }

protected:
    void selectionChanged() override;

private:
    QString identifier(const QString &name) const;
    QString selectFrom() const;
    QSqlQuery &prepared(std::optional<QSqlQuery> &slot, const QString &sql);

    std::shared_ptr<SqlConnection> m_connection;
    QSqlDatabase m_db;
    QStringList m_keyColumns;
    std::optional<QSqlQuery> m_fromStart;
    std::optional<QSqlQuery> m_fromKey;
};

} // namespace engine
