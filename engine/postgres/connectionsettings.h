#pragma once

#include <QList>
#include <QString>

namespace engine {

class Alias;

// The settings an alias hands the client library beyond the keys QSqlDatabase takes itself
// (HOST, DATABASE and the login): a connection string or URI given whole (CONNECTION),
// parsed by libpq as every libpq program parses it, a service of the service file (SERVICE),
// and the program's own (SSLMODE, TIMEOUT, the application's name).
class ConnectionSettings
{
public:
    // The settings of alias's CONNECTION and SERVICE. Throws EngineError when the string is
    // malformed (with libpq's own words, a password it may hold left out), when it holds a
    // password, and when one of the alias's keys gives a setting that it gives too.
    static ConnectionSettings fromAlias(const Alias &alias);

    // True when the setting (libpq's keyword, such as "dbname") was given.
    bool has(const QString &keyword) const;
    QString value(const QString &keyword) const;
    // Adds a setting of the program's own; aliasKey names the key it comes from.
    void add(const QString &keyword, const QString &value, const QString &aliasKey);

    // The settings as the driver's connection options: a connection string of libpq's, each
    // value quoted as libpq reads it, so that no value can pass for further settings.
    QString connectOptions() const;

private:
    struct Setting
    {
        QString keyword;
        QString value;
        QString aliasKey;
    };
    QList<Setting> m_settings;
};

} // namespace engine
