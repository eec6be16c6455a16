#include "driverentry.h"

namespace engine {

// Each driver's folder defines its entry.
extern const DriverEntry SqliteDriver;
extern const DriverEntry PostgresDriver;
extern const DriverEntry MariaDbDriverEntry;

namespace {

// The driver table: SQLite first, as the default driver.
const DriverEntry *const Drivers[] = {&SqliteDriver, &PostgresDriver, &MariaDbDriverEntry};

} // namespace

std::span<const DriverEntry *const> drivers()
{
    return Drivers;
}

const DriverEntry *findDriver(const QString &name)
{
    for (const DriverEntry *entry : Drivers) {
        if (name.trimmed().compare(entry->name, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return nullptr;
}

} // namespace engine
