#pragma once

#include "driver.h"

// The one function a driver module exports, by this name and with C linkage: it hands the
// engine the module's opening, of the type Driver::Open.
#define COUNTRYSUM_DRIVER_ENTRY countrysum_driver_open

namespace engine {

using ModuleEntry = Driver::Open (*)();

// A driver built as a module of its own, which the engine loads when an alias first names it,
// so that a client library the driver links (and all that library links in turn) is mapped
// only by the processes that use it. Modules lie in the folder "drivers" beside the engine's
// own library; once loaded, a module stays loaded to the end of the process.
class DriverModule
{
public:
    // The folder the engine looks for its driver modules in; empty when the engine's library
    // cannot tell where it was loaded from.
    static QString folder();

    // The opening of the driver named driver (an alias's DRIVER, for messages), from the module
    // fileName in folder(); package names what brings the module, and context ends every
    // error's stack (such as "Alias: SERVER"). Throws EngineError: DriverNotFound ("The
    // database driver for ... is not installed") when the module is not there,
    // DriverNotLoaded with the loader's reason when it cannot be loaded (a library it needs is
    // missing), DriverEntryMissing when it exports no entry.
    static Driver::Open load(const QString &driver, const QString &fileName, const QString &package,
                             const QString &context);
};

} // namespace engine
