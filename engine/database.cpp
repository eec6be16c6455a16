/*
 * Gives database classes their table-name trimming and their refusal of views.
 */
#include "database.h"

#include "engineerror.h"

using namespace Qt::Literals::StringLiterals;

namespace engine {

QString Database::tableStem(const QString &name)
{
    // The first dot decides, so "a.b.db" gives "a".
    const qsizetype dot = name.indexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

void Database::refuseView(const QString &name)
{
    throw EngineError::withContext(CannotReadTable, u"Table: %1"_s.arg(name),
                                   u"A view has no key to browse its rows by"_s);
}

} // namespace engine
