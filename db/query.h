#pragma once

#include "dataset.h"

#include <QStringList>

namespace db {

class TDatabase;

// A dataset over the result of an SQL statement in the database named by DatabaseName, in the
// engine's local SQL (so "SUM(area)" gives the column "SUM OF area"). The result is read-only
// and read whole when the query opens: meant for small results such as totals.
class TQuery : public TDataSet
{
    Q_OBJECT
    Q_PROPERTY(QString DatabaseName READ databaseName WRITE setDatabaseName)
    Q_PROPERTY(QStringList SQL READ sql WRITE setSql)
public:
    Q_INVOKABLE explicit TQuery(QObject *parent = nullptr);
    ~TQuery() override;

    QString databaseName() const { return m_databaseName; }
    void setDatabaseName(const QString &name) { m_databaseName = name; }
    // The statement, as lines; closes the query when it changes.
    QStringList sql() const { return m_sql; }
    void setSql(const QStringList &lines);
    // The statement as the database is given it: its lines joined.
    QString statement() const { return m_sql.join(u'\n'); }

protected:
    std::unique_ptr<engine::Table> openTable() override;
    void tableClosed() override { m_database = nullptr; }

private:
    QString m_databaseName;
    QStringList m_sql;
    TDatabase *m_database = nullptr;
};

} // namespace db
