#pragma once

#include <QString>

namespace engine {

// The version of the built-in default database's schema, kept in the file (PRAGMA
// user_version). A file made before versions were kept has 0.
inline constexpr int DefaultDatabaseVersion = 1;

// Creates the built-in default database at path from the country data shipped with the
// program, unless the file exists already. The file is built under a temporary name and
// moved into place only when complete, so an interrupted run leaves no half-made database.
// The file keeps a write-ahead log, so that a reader can hold one state of it while others
// write. A file made by an earlier version is brought up to date and changed to that mode when
// it can be changed; one that cannot is read as it is. Throws EngineError when the file cannot
// be made, and DatabaseTooNew, leaving the file alone, when a newer version of the program
// made it. An empty file is left as it is. The folders made on the way (the data home among
// them, when it is missing) are readable by the user alone; those that exist keep their mode.
void ensureDefaultDatabase(const QString &path);

} // namespace engine
