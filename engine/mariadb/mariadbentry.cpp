// The MariaDB driver's entry, built into the engine; the driver itself is a module (see
// mariadbmodule.cpp), so nothing here links the client library.

#include "engine/driverentry.h"

using namespace Qt::Literals::StringLiterals;

namespace engine {

// The TLS keys are the client's own option names (ssl, ssl-ca, ...). A password has no key:
// it is typed in the login dialog, or kept in the user's option file (~/.my.cnf).
extern const DriverEntry MariaDbDriverEntry;
const DriverEntry MariaDbDriverEntry{
    .name = u"MARIADB"_s,
    .parameters = {u"DRIVER"_s, u"HOST"_s, u"PORT"_s, u"DATABASE"_s, u"USER NAME"_s, u"TIMEOUT"_s,
                   u"SSL"_s, u"SSL-CA"_s, u"SSL-CAPATH"_s, u"SSL-CERT"_s, u"SSL-KEY"_s,
                   u"SSL-CIPHER"_s, u"SSL-VERIFY-SERVER-CERT"_s},
    .open = nullptr,
    .module = u"mariadb.so"_s,
    .package = QStringLiteral(COUNTRYSUM_MARIADB_PACKAGE),
    .checkInstalled = nullptr};

} // namespace engine
