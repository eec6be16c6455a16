#pragma once

#include "fieldkind.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace engine {

// The engine's local SQL: what it adds to a statement before the database sees it.
//
// An aggregate in the select list without an alias is named by its function, " OF " and its
// argument as written: "SUM(area)" gives the column "SUM OF area" (likewise AVG, MIN, MAX and
// COUNT). Only the select list of a plain SELECT is looked at; anything else passes unchanged.
class LocalSql
{
public:
    // Reads a statement; quote makes an identifier of a column name for the database at hand.
    LocalSql(const QString &statement, const std::function<QString(const QString &)> &quote);

    // The statement with the aggregate columns named.
    QString statement() const { return m_statement; }
    // The name given to each column of the select list; empty for columns not named here.
    const QStringList &columnNames() const { return m_names; }
    // The kind of values each named column holds: Float for SUM and AVG, LargeInt for COUNT,
    // Unknown for MIN, MAX and the columns not named here.
    const QList<FieldKind> &columnKinds() const { return m_kinds; }

    // The name of an aggregate select item without an alias, or an empty string.
    static QString aggregateName(const QString &item, FieldKind *kind = nullptr);
    // The statement with the table that a plain SELECT ... FROM names without quotes given as
    // spell gives it (a name quoted for the database); unchanged when there is no such name or
    // spell gives an empty one.
    static QString withTableName(const QString &statement,
                                 const std::function<QString(const QString &)> &spell);

private:
    QString m_statement;
    QStringList m_names;
    QList<FieldKind> m_kinds;
};

} // namespace engine
