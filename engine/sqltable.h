#pragma once

#include "table.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace engine {

// A table reached through a Qt SQL connection. Rows are read by key ranges, so every read
// costs what it returns, not what the table holds. The table must not outlive its connection.
class SqlTable : public Table
{
public:
    SqlTable(QSqlDatabase db, QString name, QList<Column> columns, QStringList keyColumns,
             bool readOnly);

    QList<Record> recordsAfter(const Key &after, int count) override;
    qint64 rowCount() override;

    const QStringList &keyColumns() const { return m_keyColumns; }

protected:
    void selectionChanged() override;

private:
    QString identifier(const QString &name) const;
    QString selectFrom() const;
    QSqlQuery &prepared(std::optional<QSqlQuery> &slot, const QString &sql);

    QSqlDatabase m_db;
    QStringList m_keyColumns;
    std::optional<QSqlQuery> m_fromStart;
    std::optional<QSqlQuery> m_fromKey;
};

} // namespace engine
