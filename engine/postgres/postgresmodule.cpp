// The PostgreSQL driver is a module of its own (see engine/drivermodule.h): libpq, and the
// TLS, Kerberos and LDAP libraries it links, are mapped only when an alias names POSTGRES.

#include "engine/drivermodule.h"
#include "postgresdatabase.h"

extern "C" Q_DECL_EXPORT engine::Driver::Open COUNTRYSUM_DRIVER_ENTRY()
{
    return &engine::PostgresDatabase::open;
}
