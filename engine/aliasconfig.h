#pragma once

#include <QList>
#include <QMap>
#include <QString>

namespace engine {

// One database alias: its name and its parameters as written in the configuration (keys
// such as "USER NAME" keep their spelling; look-ups ignore case).
class Alias
{
public:
    Alias() = default;
    Alias(QString name, QList<std::pair<QString, QString>> parameters);

    QString name() const { return m_name; }
    // The value of a parameter, or an empty string when the alias has none of that name.
    QString parameter(const QString &key) const;
    bool hasParameter(const QString &key) const;
    const QList<std::pair<QString, QString>> &parameters() const { return m_parameters; }

private:
    QString m_name;
    QList<std::pair<QString, QString>> m_parameters;
};

// The engine's configuration: the aliases it knows.
//
// It is read from the file named by DBENGINE_CONFIG when that is set, else from
// countrysum/aliases.ini in the user's configuration directory when that file exists, else
// the built-in default applies, which defines DBDEMOS as the SQLite file
// countrysum/dbdemos.sqlite in the user's data directory.
class AliasConfig
{
public:
    // Reads the configuration as described above. Throws EngineError when a named file cannot
    // be read, is not a regular file of at most 1 MiB, or holds a malformed line (a line may
    // be up to 4 KiB long).
    static AliasConfig load();
    // Reads one configuration file. Throws EngineError as load() does.
    static AliasConfig fromFile(const QString &path);
    // The built-in default configuration.
    static AliasConfig builtIn();
    // The path of the built-in default database file.
    static QString defaultDatabasePath();

    // The alias of that name, ignoring case. Throws EngineError when there is none, or when
    // it names a parameter its driver does not take (a USER NAME on a SQLite file).
    Alias alias(const QString &name) const;
    QStringList aliasNames() const;
    // The file the configuration came from; empty for the built-in default.
    QString path() const { return m_path; }
    bool isBuiltIn() const { return m_path.isEmpty(); }

private:
    QString m_path;
    QList<Alias> m_aliases;
};

} // namespace engine
