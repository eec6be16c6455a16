#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace engine {

// Splits CSV text (RFC 4180: fields quoted with double quotes when they hold a comma, a quote
// or a line break) into rows of fields. Line ends may be LF or CR LF.
QList<QStringList> parseCsv(const QString &text);

} // namespace engine
