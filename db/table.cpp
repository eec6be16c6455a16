/*
 * Opens a dataset on a named table through the default session. Both names are refused while the
 * dataset is active, because openTable() reads them only at opening.
 */
#include "table.h"

#include "exception.h"
#include "session.h"

#include "engine/database.h"

using namespace Qt::Literals::StringLiterals;

namespace db {

TTable::TTable(QObject *parent) : TDataSet(parent) {}

TTable::~TTable() = default;

void TTable::checkInactive()
{
    if (isActive())
        throw EDatabaseError::forComponent(this,
                                           u"Cannot perform this operation on an open dataset"_s);
}

void TTable::setDatabaseName(const QString &name)
{
    checkInactive();
    m_databaseName = name;
}

void TTable::setTableName(const QString &name)
{
    checkInactive();
    m_tableName = name;
}

bool TTable::isReadOnly() const
{
    return table() && table()->isReadOnly();
}

std::unique_ptr<engine::Table> TTable::openTable()
{
    // This must come first: the lambda below opens the table through the member set here, and
    // database() returns the same pointer.
    m_database = TSession::defaultSession().openDatabase(m_databaseName);
    return engineCall([this] { return m_database->handle().openTable(m_tableName); });
}

} // namespace db
