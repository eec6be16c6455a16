// The PostgreSQL driver's entry, built into the engine; the driver itself is a module (see
// postgresmodule.cpp), so nothing here links libpq.

#include "engine/driverentry.h"

using namespace Qt::Literals::StringLiterals;

namespace engine {

extern const DriverEntry PostgresDriver;
const DriverEntry PostgresDriver{.name = u"POSTGRES"_s,
                                 .parameters = {u"DRIVER"_s, u"HOST"_s, u"PORT"_s, u"DATABASE"_s,
                                                u"SSLMODE"_s, u"TIMEOUT"_s, u"USER NAME"_s,
                                                u"SERVICE"_s, u"CONNECTION"_s},
                                 .open = nullptr,
                                 .module = u"postgres.so"_s,
                                 .package = QStringLiteral(COUNTRYSUM_POSTGRES_PACKAGE),
                                 .checkInstalled = nullptr};

} // namespace engine
