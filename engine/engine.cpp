#include "engine.h"

#include "defaultdatabase.h"
#include "drivermodule.h"
#include "engineerror.h"
#include "sqlite/sqlitedatabase.h"

#include <new>

using namespace Qt::Literals::StringLiterals;

namespace engine {

namespace {

struct RegisteredDriver
{
    QString name;      // the DRIVER of an alias, matched without regard to case
    Driver::Open open; // a driver built into the engine; null for one in a module
    QString module;    // else the driver's module (see DriverModule)
    QString package;   // and the package that brings it, for the message when it is missing
};

// The engine's drivers. The first is the default driver, which must load for the engine to
// start; the built-in alias uses it. A driver that links a server's client library is a module,
// loaded when an alias first names it.
const RegisteredDriver Drivers[] = {
    {u"SQLITE"_s, &SqliteDatabase::open, {}, {}},
    {u"POSTGRES"_s, nullptr, u"postgres.so"_s, QStringLiteral(COUNTRYSUM_POSTGRES_PACKAGE)},
};

} // namespace

Engine::Engine(AliasConfig config) : m_config(std::move(config)) {}

std::unique_ptr<Engine> Engine::start()
{
    return start(AliasConfig::load());
}

std::unique_ptr<Engine> Engine::start(AliasConfig config)
{
    try {
        SqliteDatabase::loadDriver();
    } catch (const std::bad_alloc &) {
        throw EngineError(OutOfMemory, {}, true);
    }
    return std::unique_ptr<Engine>(new Engine(std::move(config)));
}

std::unique_ptr<Database> Engine::openDatabase(const QString &aliasName, const Login &login)
{
    const Alias alias = m_config.alias(aliasName);
    const QString driver = alias.parameter(u"DRIVER"_s).trimmed();
    QStringList known;
    for (const RegisteredDriver &registered : Drivers) {
        if (driver.compare(registered.name, Qt::CaseInsensitive) == 0) {
            if (m_config.isBuiltInAlias(alias.name()))
                ensureDefaultDatabase(alias.parameter(u"PATH"_s));
            const Driver::Open open =
                registered.open
                    ? registered.open
                    : DriverModule::load(registered.name, registered.module, registered.package,
                                         u"Alias: %1"_s.arg(alias.name()));
            return open(alias, login);
        }
        known.append(registered.name);
    }
    throw EngineError(UnknownDriver,
                      {{UnknownDriver, {}, u"Driver: %1"_s.arg(driver)},
                       {UnknownDriver, {}, u"Alias: %1"_s.arg(alias.name())},
                       {UnknownDriver, {}, u"Known drivers: %1"_s.arg(known.join(u", "_s))}});
}

} // namespace engine
