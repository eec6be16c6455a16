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
// It is read from the file named by DBENGINE_CONFIG when that is set. Otherwise it is read
// from countrysum/aliases.ini in the user's configuration directory and then in each system
// configuration directory (XDG_CONFIG_DIRS, e.g. /etc/xdg), those that exist; an alias is
// taken from the first file that defines it. When none exists, the built-in default applies,
// which defines DBDEMOS as the SQLite file countrysum/dbdemos.sqlite in the user's data
// directory.
class AliasConfig
{
public:
    // Reads the configuration as described above. Blanks before a key or a section are
    // ignored: a line never continues the value above it. Throws EngineError when a named
    // file cannot be read, is not a regular file of at most 1 MiB, or holds a malformed line
    // (a line may be up to 4 KiB long), or an alias or a key of one alias a second time (names
    // compared without regard to case), naming the line.
    static AliasConfig load();
    // Reads one configuration file. Throws EngineError as load() does.
    static AliasConfig fromFile(const QString &path);
    // The built-in default configuration.
    static AliasConfig builtIn();
    // The path of the built-in default database file.
    static QString defaultDatabasePath();

    // The alias of that name, ignoring case. Throws EngineError when there is none, or when
    // it names a parameter its driver does not take (a misspelt key, or a USER NAME on a
    // SQLite file). The parameters each driver takes are listed in aliasconfig.cpp.
    Alias alias(const QString &name) const;
    QStringList aliasNames() const;
    // Puts alias in place of the one of its name, or adds it. Such an alias is never the
    // built-in default, so its database file is never created.
    void setAlias(const Alias &alias);
    bool isBuiltIn() const { return m_paths.isEmpty(); }
    // True when the alias of that name is the built-in default's, whose file is made on
    // first use.
    bool isBuiltInAlias(const QString &name) const;

private:
    QStringList m_paths;
    QList<Alias> m_aliases;
    QStringList m_setAliases;
};

} // namespace engine
