#include "aliasconfig.h"

#include "engineerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <ini.h>

using namespace Qt::Literals::StringLiterals;

namespace engine {

Alias::Alias(QString name, QList<std::pair<QString, QString>> parameters)
    : m_name(std::move(name)), m_parameters(std::move(parameters))
{
}

QString Alias::parameter(const QString &key) const
{
    for (const auto &[k, v] : m_parameters) {
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

bool Alias::hasParameter(const QString &key) const
{
    return std::any_of(m_parameters.begin(), m_parameters.end(), [&key](const auto &p) {
        return p.first.compare(key, Qt::CaseInsensitive) == 0;
    });
}

namespace {

struct ParseState
{
    QList<QString> names;
    QList<QList<std::pair<QString, QString>>> parameters;
};

int onEntry(void *user, const char *section, const char *key, const char *value)
{
    auto *state = static_cast<ParseState *>(user);
    const QString sectionName = QString::fromUtf8(section);
    if (sectionName.isEmpty())
        return 0; // a key outside any section belongs to no alias
    if (state->names.isEmpty() || state->names.last() != sectionName) {
        state->names.append(sectionName);
        state->parameters.append(QList<std::pair<QString, QString>>());
    }
    state->parameters.last().append({QString::fromUtf8(key), QString::fromUtf8(value)});
    return 1;
}

} // namespace

AliasConfig AliasConfig::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw EngineError(ConfigUnreadable,
                          {ErrorEntry{ConfigUnreadable, {}, u"File: %1"_s.arg(path)},
                           ErrorEntry{ConfigUnreadable, {}, file.errorString()}});
    }
    const QByteArray text = file.readAll();
    ParseState state;
    const int line = ini_parse_string(text.constData(), onEntry, &state);
    if (line != 0) {
        throw EngineError::withContext(ConfigMalformed, u"File: %1, line %2"_s.arg(path).arg(line));
    }
    AliasConfig config;
    config.m_paths = {path};
    for (qsizetype i = 0; i < state.names.size(); ++i)
        config.m_aliases.append(Alias(state.names.at(i), state.parameters.at(i)));
    return config;
}

AliasConfig AliasConfig::load()
{
    const QString fromEnvironment = qEnvironmentVariable("DBENGINE_CONFIG");
    if (!fromEnvironment.isEmpty())
        return fromFile(fromEnvironment);
    // The user's directory comes first in the list, then the system's, most important first.
    AliasConfig config;
    const QStringList directories =
        QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (const QString &directory : directories) {
        const QString file = QDir(directory).filePath(u"countrysum/aliases.ini"_s);
        if (config.m_paths.contains(file) || !QFileInfo::exists(file))
            continue;
        const AliasConfig read = fromFile(file);
        config.m_paths.append(file);
        for (const Alias &alias : read.m_aliases) {
            if (!config.aliasNames().contains(alias.name(), Qt::CaseInsensitive))
                config.m_aliases.append(alias);
        }
    }
    return config.isBuiltIn() ? builtIn() : config;
}

QString AliasConfig::defaultDatabasePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(u"countrysum/dbdemos.sqlite"_s);
}

AliasConfig AliasConfig::builtIn()
{
    AliasConfig config;
    config.m_aliases.append(
        Alias(u"DBDEMOS"_s, {{u"DRIVER"_s, u"SQLITE"_s}, {u"PATH"_s, defaultDatabasePath()}}));
    return config;
}

Alias AliasConfig::alias(const QString &name) const
{
    for (const Alias &a : m_aliases) {
        if (a.name().compare(name, Qt::CaseInsensitive) == 0)
            return a;
    }
    QList<ErrorEntry> entries{{UnknownAlias, {}, u"Alias: %1"_s.arg(name)}};
    for (const QString &path : m_paths)
        entries.append({UnknownAlias, {}, u"File: %1"_s.arg(path)});
    throw EngineError(UnknownAlias, entries);
}

void AliasConfig::setAlias(const Alias &alias)
{
    m_aliases.removeIf([&alias](const Alias &a) {
        return a.name().compare(alias.name(), Qt::CaseInsensitive) == 0;
    });
    m_aliases.append(alias);
    m_setAliases.append(alias.name());
}

bool AliasConfig::isBuiltInAlias(const QString &name) const
{
    return isBuiltIn() && !m_setAliases.contains(name, Qt::CaseInsensitive);
}

QStringList AliasConfig::aliasNames() const
{
    QStringList names;
    for (const Alias &a : m_aliases)
        names.append(a.name());
    return names;
}

} // namespace engine
