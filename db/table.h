#pragma once

#include "dataset.h"

namespace db {

class TDatabase;

// A dataset over one table of a database, in the table's key order.
//
// The table opens through the default session: the database named by DatabaseName (an
// alias) is opened on first use. A table that can only be read opens read-only without a
// message.
class TTable : public TDataSet
{
    Q_OBJECT
    Q_PROPERTY(QString DatabaseName READ databaseName WRITE setDatabaseName)
    Q_PROPERTY(QString TableName READ tableName WRITE setTableName)
public:
    Q_INVOKABLE explicit TTable(QObject *parent = nullptr);
    ~TTable() override;

    QString databaseName() const { return m_databaseName; }
    // Names the database (an alias). Throws EDatabaseError while the table is open.
    void setDatabaseName(const QString &name);
    QString tableName() const { return m_tableName; }
    // Names the table; an extension is allowed ("country.db"). Throws EDatabaseError while open.
    void setTableName(const QString &name);

    // True when the open table refuses changes; false while closed.
    bool isReadOnly() const;
    // The database the open table belongs to; nullptr while closed.
    TDatabase *database() const { return m_database; }

protected:
    std::unique_ptr<engine::Table> openTable() override;
    void tableClosed() override { m_database = nullptr; }

private:
    void checkInactive();

    QString m_databaseName;
    QString m_tableName;
    TDatabase *m_database = nullptr;
};

} // namespace db
