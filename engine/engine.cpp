/*
 * Turns an alias name into an open database: the configuration gives the alias, its DRIVER word
 * picks an entry of the driver table, and that entry's own opening, or the one its module exports,
 * is called with the alias and the login. An engine comes into being only after the default
 * driver's installation check has returned without throwing.
 */
#include "engine.h"

#include "defaultdatabase.h"
#include "driverentry.h"
#include "drivermodule.h"
#include "engineerror.h"

#include <new>

using namespace Qt::Literals::StringLiterals;

namespace engine {

Engine::Engine(AliasConfig config) : m_config(std::move(config)) {}

std::unique_ptr<Engine> Engine::start()
{
    return start(AliasConfig::load());
}

std::unique_ptr<Engine> Engine::start(AliasConfig config)
{
    try {
        // Called without a null test, so the table's first entry must set checkInstalled.
        drivers().front()->checkInstalled();
    } catch (const std::bad_alloc &) {
        throw EngineError(OutOfMemory, {}, true);
    }
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<Engine>(new Engine(std::move(config)));
}

std::unique_ptr<Database> Engine::openDatabase(const QString &aliasName, const Login &login)
{
    const Alias alias = m_config.alias(aliasName);
    const QString driver = alias.parameter(u"DRIVER"_s).trimmed();
    if (const DriverEntry *entry = findDriver(driver)) {
        if (m_config.isBuiltInAlias(alias.name()))
            ensureDefaultDatabase(alias.parameter(u"PATH"_s));
        const Driver::Open open =
            entry->open ? entry->open
                        : DriverModule::load(entry->name, entry->module, entry->package,
                                             u"Alias: %1"_s.arg(alias.name()));
        return open(alias, login);
    }
    QStringList known;
    for (const DriverEntry *entry : drivers())
        known.append(entry->name);
    throw EngineError(UnknownDriver,
                      {{UnknownDriver, {}, u"Driver: %1"_s.arg(driver)},
                       {UnknownDriver, {}, u"Alias: %1"_s.arg(alias.name())},
                       {UnknownDriver, {}, u"Known drivers: %1"_s.arg(known.join(u", "_s))}});
}

} // namespace engine
