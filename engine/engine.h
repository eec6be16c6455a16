#pragma once

#include "aliasconfig.h"
#include "database.h"
#include "login.h"

#include <memory>

namespace engine {

// The database engine: its configuration and the drivers that open the databases of its
// aliases.
class Engine
{
public:
    // Starts the engine: checks that its default driver can be loaded and reads the alias
    // configuration. Throws EngineError: a start-up error (code 0x2108) when the driver is
    // missing, a configuration error otherwise.
    static std::unique_ptr<Engine> start();
    // Starts the engine on a configuration already read.
    static std::unique_ptr<Engine> start(AliasConfig config);

    const AliasConfig &config() const { return m_config; }

    // Opens the database of an alias with the driver its DRIVER names, logging in with login
    // where the driver logs in (asking through its ask only once the alias's values passed). The
    // built-in default database is created first when it does not exist yet; the file of any other
    // alias must exist. Throws EngineError; an unknown driver's error lists the known ones; a
    // driver built as a module that is not installed names the package that brings it (see
    // DriverModule).
    std::unique_ptr<Database> openDatabase(const QString &alias, const Login &login = {});

private:
    explicit Engine(AliasConfig config);
    AliasConfig m_config;
};

} // namespace engine
