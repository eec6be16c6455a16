#pragma once

#include <QString>
#include <QStringList>

namespace engine {

// The country table: its name and its four columns, in order. The built-in default database is
// made with it from the country data, whose header names the same columns; tests and
// benchmarks make their tables with it. The key is the name; any other value may be null.
struct CountryColumn
{
    const char *name;
    // The type as declared, which SQLite and PostgreSQL read alike (a float of 8 bytes, text).
    const char *type;
};

inline constexpr char CountryTableName[] = "country";
inline constexpr CountryColumn CountryColumns[] = {
    {"Name", "TEXT NOT NULL PRIMARY KEY"},
    {"Capital", "TEXT"},
    {"Area", "DOUBLE PRECISION"},
    {"Population", "DOUBLE PRECISION"},
};

// The names of the columns, in order.
inline QStringList countryColumnNames()
{
    QStringList names;
    for (const CountryColumn &column : CountryColumns)
        names.append(QString::fromLatin1(column.name));
    return names;
}

// The statement that makes the table: CREATE TABLE country (Name TEXT NOT NULL PRIMARY KEY, ...).
inline QString countryTableStatement()
{
    QStringList columns;
    for (const CountryColumn &column : CountryColumns)
        columns.append(QString::fromLatin1(column.name) + u' ' + QString::fromLatin1(column.type));
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(QString::fromLatin1(CountryTableName), columns.join(QStringLiteral(", ")));
}

// The statement that adds a row, its values bound in column order:
// INSERT INTO country (Name, Capital, Area, Population) VALUES (?, ?, ?, ?).
inline QString countryInsertStatement()
{
    const QStringList names = countryColumnNames();
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(QString::fromLatin1(CountryTableName), names.join(QStringLiteral(", ")),
             QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
}

} // namespace engine
