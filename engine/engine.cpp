#include "engine.h"

#include "defaultdatabase.h"
#include "engineerror.h"
#include "sqlitedatabase.h"

#include <QSqlDatabase>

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
    if (driver.compare(u"SQLITE"_s, Qt::CaseInsensitive) == 0) {
        if (m_config.isBuiltInAlias(alias.name()))
            ensureDefaultDatabase(alias.parameter(u"PATH"_s));
        return SqliteDatabase::open(alias);
    }
    if (driver.compare(u"POSTGRES"_s, Qt::CaseInsensitive) == 0)
        return PostgresDatabase::open(alias, login);
    throw EngineError(UnknownDriver, {{UnknownDriver, {}, u"Driver: %1"_s.arg(driver)},
                                      {UnknownDriver, {}, u"Alias: %1"_s.arg(alias.name())}});
}

} // namespace engine
