#pragma once

#include <QString>

namespace engine {

// Creates the built-in default database at path from the country data shipped with the
// program, unless the file exists already. The file is built under a temporary name and
// moved into place only when complete, so an interrupted run leaves no half-made database.
// The file keeps a write-ahead log, so that a reader can hold one state of it while others
// write; a file made by an earlier version is changed to that mode when it can be. Throws
// EngineError when the file cannot be made.
void ensureDefaultDatabase(const QString &path);

} // namespace engine
