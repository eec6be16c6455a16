/*
 * Runs an SQL statement as a dataset: openTable() joins the lines, gets the database from the
 * default session and has its engine connection open the cursor.
 */
#include "query.h"

#include "exception.h"
#include "session.h"

#include "engine/database.h"

using namespace Qt::Literals::StringLiterals;

namespace db {

TQuery::TQuery(QObject *parent) : TDataSet(parent) {}

TQuery::~TQuery() = default;

void TQuery::setSql(const QStringList &lines)
{
    if (lines == m_sql)
        return;
    close();
    m_sql = lines;
}

std::unique_ptr<engine::Table> TQuery::openTable()
{
    const QString text = statement();
    // Two empty lines join to a single line break, one character, and are refused here too.
    if (m_sql.isEmpty() || text.size() < 2)
        throw EDatabaseError::forComponent(this, u"No SQL statement available"_s);
    m_database = TSession::defaultSession().openDatabase(m_databaseName);
    std::unique_ptr<engine::Table> result =
        engineCall([&] { return m_database->handle().openQuery(text); });
    if (!result)
        throw EDatabaseError::forComponent(this, u"Error creating cursor handle"_s);
    return result;
}

} // namespace db
