// The MariaDB driver is a module of its own (see engine/drivermodule.h): the client library,
// and the TLS libraries it links, are mapped only when an alias names MARIADB.

#include "engine/drivermodule.h"
#include "mariadbdatabase.h"

extern "C" Q_DECL_EXPORT engine::Driver::Open COUNTRYSUM_DRIVER_ENTRY()
{
    return &engine::MariaDbDatabase::open;
}
