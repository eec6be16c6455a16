#pragma once

#include "driver.h"

#include <QString>
#include <QStringList>

#include <span>

namespace engine {

// What the engine knows of a driver before any alias names it: one entry per driver, defined in
// the driver's own folder and listed once in the engine's driver table (drivers.cpp).
struct DriverEntry
{
    // The DRIVER of an alias, matched without regard to case.
    QString name;
    // The parameters an alias of this driver takes, matched without regard to case; any other
    // is refused, so that a misspelt key cannot pass unnoticed for a default.
    QStringList parameters;
    // A driver built into the engine opens through this; null for one built as a module.
    Driver::Open open = nullptr;
    // Else the module's file in DriverModule::folder(), and the package that brings it, named
    // when it is missing.
    QString module;
    QString package;
    // For the default driver: checks that what it needs is installed, throwing EngineError (a
    // start-up error) when it is not; the engine calls it when it starts.
    void (*checkInstalled)() = nullptr;
};

// The engine's drivers, in the table's order. The first is the default driver, which must load
// for the engine to start; the built-in alias uses it.
std::span<const DriverEntry *const> drivers();
// The driver an alias's DRIVER names, or null when the engine has none of that name.
const DriverEntry *findDriver(const QString &name);

} // namespace engine
