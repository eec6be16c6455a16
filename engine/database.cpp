#include "database.h"

namespace engine {

QString Database::tableStem(const QString &name)
{
    const qsizetype dot = name.indexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

} // namespace engine
