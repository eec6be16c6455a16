// SQLite is built into the engine: the built-in alias needs it, and SQLite is small.

#include "engine/driverentry.h"
#include "sqlitedatabase.h"

using namespace Qt::Literals::StringLiterals;

namespace engine {

extern const DriverEntry SqliteDriver;
const DriverEntry SqliteDriver{.name = u"SQLITE"_s,
                               .parameters = {u"DRIVER"_s, u"PATH"_s},
                               .open = &SqliteDatabase::open,
                               .module = {},
                               .package = {},
                               .checkInstalled = &SqliteDatabase::loadDriver};

} // namespace engine
