#pragma once

#include "table.h"

#include <QString>

#include <memory>

namespace engine {

// Reads of one state of a database: from its beginning to its end, every table and query of the
// database reads it as it was at the first read, whatever other users commit meanwhile. Ending
// it (destroying it) never throws. Nothing may be changed through the database meanwhile.
class ReadSnapshot
{
public:
    virtual ~ReadSnapshot() = default;
    // Throws EngineError (ChangedWhileRead) when the reads since the beginning may not all be
    // of one state: a database that could hold one state only by keeping every writer waiting
    // (a SQLite file in rollback-journal mode) lets writers go on and tells here whether one
    // committed; a connection opened again since has lost the state it held.
    virtual void check() = 0;
};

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
    // In a snapshot (see beginSnapshot()), where a server is reached: sends the statement with
    // the next one the database runs, after it in its round trip, so that the next
    // openQuery() of the same statement in the snapshot takes its result without asking
    // again. Never throws and does nothing elsewhere; whatever fails is the opening's to tell.
    virtual void sendQueryAhead(const QString &) {}
    // Begins reading one state of the database (see ReadSnapshot). Throws EngineError when it
    // cannot begin.
    virtual std::unique_ptr<ReadSnapshot> beginSnapshot() = 0;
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
