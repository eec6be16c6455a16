#include "driverentry.h"

namespace engine {

// The driver table: each driver's folder defines its entry and names it in its driver.txt, from
// which the engine's CMakeLists.txt writes the table, the default driver first:
//     extern const DriverEntry SqliteDriver;
//     ...
//     const DriverEntry *const Drivers[] = {&SqliteDriver, ...};
#include "drivertable.inc"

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
