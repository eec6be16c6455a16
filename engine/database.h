#pragma once

#include "table.h"

#include <QString>

#include <memory>

namespace engine {

// An open connection to the database an alias names.
class Database
{
public:
    virtual ~Database() = default;

    // Opens a table by name. An extension names the table by its stem ("country.db" is the
    // table country), matched without regard to case. The table opens for reading and writing
    // and, when the database can only be read, for reading only, without error. Throws
    // EngineError when there is no such table.
    virtual std::unique_ptr<Table> openTable(const QString &name) = 0;
    // Runs a statement in the engine's local SQL and returns its result, read-only; nullptr
    // when the statement gives no result set. Throws EngineError when it cannot be prepared
    // or run.
    virtual std::unique_ptr<Table> openQuery(const QString &statement) = 0;
    // True when the whole database can only be read.
    virtual bool isReadOnly() const = 0;

    // The table name that a name with an extension stands for.
    static QString tableStem(const QString &name);

protected:
    // Refuses to open a view as a table: its rows have no key that a read could go on from,
    // so they could not be browsed each once.
    [[noreturn]] static void refuseView(const QString &name);
};

} // namespace engine
