#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace engine {

// Splits CSV text (RFC 4180: fields quoted with double quotes when they hold a comma, a quote
// or a line break) into rows of fields. Line ends may be LF or CR LF.
QList<QStringList> parseCsv(const QString &text);

// Creates the built-in default database at path from the country data shipped with the
// program, unless the file exists already. The file is built under a temporary name and
// moved into place only when complete, so an interrupted run leaves no half-made database.
// Throws EngineError when the file cannot be made.
void ensureDefaultDatabase(const QString &path);

} // namespace engine
