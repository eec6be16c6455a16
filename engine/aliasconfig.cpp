#include "aliasconfig.h"

#include "driverentry.h"
#include "engineerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <ini.h>

#include <cctype>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// An alias file is a few lines; anything much bigger is not one.
constexpr qint64 MaxFileSize = qint64{1024} * 1024;
// A line may be this long, which leaves room for a long PATH.
constexpr qsizetype MaxLineLength = 4096;
// Stands in for a value that was set aside, followed by its index.
constexpr char SetAsideMark = '\x01';

struct ParseState
{
    const QByteArray *text = nullptr;
    qsizetype position = 0;
    int lineNumber = 0;
    int firstTooLong = 0; // the number of the first line past MaxLineLength; 0 when none
    QList<QByteArray> setAside;
    QList<QString> names;
    QList<QList<std::pair<QString, QString>>> parameters;
    // For refusing a second section or key of a name: the lines counted so far, where each
    // section and each key of the current one first came, and the first such line.
    qsizetype counted = 0;
    int line = 0;
    int sectionLine = 0;
    QHash<QString, int> sectionLines;
    QHash<QString, int> keyLines;
    int duplicateLine = 0;
    QString duplicate;
};

// Counts the lines read since the last entry (the entry's own is the last); true when a section
// began among them.
bool countLines(ParseState &state)
{
    bool section = false;
    while (state.counted < state.position) {
        const qsizetype newline = state.text->indexOf('\n', state.counted);
        const qsizetype end =
            newline < 0 || newline >= state.position ? state.position : newline + 1;
        ++state.line;
        if (state.text->mid(state.counted, end - state.counted).trimmed().startsWith('[')) {
            section = true;
            state.sectionLine = state.line;
        }
        state.counted = end;
    }
    return section;
}

// Keeps the first duplicate of the file; inih goes on to the end, and later ones are its own.
int refuseDuplicate(ParseState &state, int line, const QString &reason)
{
    if (state.duplicateLine == 0) {
        state.duplicateLine = line;
        state.duplicate = reason;
    }
    return 0;
}

// A value as inih makes it of the text after the separator: blanks around it and an inline
// comment (a ";" after a blank) dropped.
QByteArray valueOf(const QByteArray &raw)
{
    QByteArray text = raw.trimmed();
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text.at(i) == ';' && std::isspace(uchar(text.at(i - 1))))
            return text.left(i).trimmed();
    }
    return text;
}

// Hands inih one line at a time. inih keeps only the first 199 bytes of a line, so a longer
// line reaches it with its value set aside and a mark in its place; onEntry() puts the value
// back. A line too long even for that reaches it as a line without a separator, which inih
// reports as malformed, under the line's own number; a line past MaxLineLength is noted, so
// that the error can say it is too long.
char *readLine(char *buffer, int size, void *stream)
{
    auto *state = static_cast<ParseState *>(stream);
    const QByteArray &text = *state->text;
    if (state->position >= text.size())
        return nullptr;
    const qsizetype newline = text.indexOf('\n', state->position);
    const qsizetype end = newline < 0 ? text.size() : newline + 1;
    QByteArray line = text.mid(state->position, end - state->position);
    state->position = end;
    ++state->lineNumber;
    // Keys are often indented by hand; inih would take an indented line for the continuation
    // of the value above it and glue the key to that value.
    qsizetype indent = 0;
    while (indent < line.size() && (line.at(indent) == ' ' || line.at(indent) == '\t'))
        ++indent;
    line.remove(0, indent);
    if (line.size() >= size) {
        const QByteArray start = line.trimmed();
        qsizetype separator = 0;
        while (separator < line.size() && line.at(separator) != '=' && line.at(separator) != ':')
            ++separator;
        if (start.isEmpty() || start.startsWith(';') || start.startsWith('#')) {
            line = "\n"; // a blank line or a comment
        } else if (line.size() <= MaxLineLength && separator < line.size() &&
                   separator + 24 < size && !start.startsWith('[')) {
            state->setAside.append(line.mid(separator + 1));
            line = line.left(separator + 1) + ' ' + SetAsideMark +
                   QByteArray::number(state->setAside.size() - 1) + '\n';
        } else {
            if (line.size() > MaxLineLength && state->firstTooLong == 0)
                state->firstTooLong = state->lineNumber;
            line = "\x02\n";
        }
    }
    std::memcpy(buffer, line.constData(), size_t(line.size()) + 1);
    return buffer;
}

int onEntry(void *user, const char *section, const char *key, const char *value)
{
    auto *state = static_cast<ParseState *>(user);
    const QString sectionName = QString::fromUtf8(section);
    if (sectionName.isEmpty())
        return 0; // a key outside any section belongs to no alias
    // An alias or a key given twice would be taken once, silently: which one the user meant
    // cannot be told.
    if (countLines(*state)) {
        const int first = state->sectionLines.value(sectionName.toLower());
        if (first != 0) {
            return refuseDuplicate(
                *state, state->sectionLine,
                u"The alias %1 is defined a second time (first on line %2)"_s.arg(sectionName)
                    .arg(first));
        }
        state->sectionLines.insert(sectionName.toLower(), state->sectionLine);
        state->keyLines.clear();
    }
    const QString keyName = QString::fromUtf8(key);
    if (const int first = state->keyLines.value(keyName.toLower()); first != 0) {
        return refuseDuplicate(*state, state->line,
                               u"The key %1 of the alias %2 is given a second time (first on"
                               " line %3)"_s.arg(keyName, sectionName)
                                   .arg(first));
    }
    state->keyLines.insert(keyName.toLower(), state->line);
    if (state->names.isEmpty() || state->names.last() != sectionName) {
        state->names.append(sectionName);
        state->parameters.append(QList<std::pair<QString, QString>>());
    }
    QByteArray text(value);
    if (text.startsWith(SetAsideMark)) {
        bool ok = false;
        const qsizetype index = text.mid(1).toLongLong(&ok);
        if (ok && index >= 0 && index < state->setAside.size())
            text = valueOf(state->setAside.at(index));
    }
    state->parameters.last().append({QString::fromUtf8(key), QString::fromUtf8(text)});
    return 1;
}

// Refuses the first parameter of alias that its driver does not take. An alias whose driver
// is not known is left to the engine, which names the drivers it knows.
void checkParameters(const Alias &alias)
{
    const DriverEntry *known = findDriver(alias.parameter(u"DRIVER"_s));
    if (!known)
        return;
    for (const auto &[key, value] : alias.parameters()) {
        if (known->parameters.contains(key, Qt::CaseInsensitive))
            continue;
        const auto entry = [](const QString &context) {
            return ErrorEntry{ParameterNotApplicable, {}, context};
        };
        throw EngineError(ParameterNotApplicable,
                          {entry(u"Parameter: %1"_s.arg(key)),
                           entry(u"Driver: %1"_s.arg(known->name)),
                           entry(u"Alias: %1"_s.arg(alias.name())),
                           entry(u"Known parameters: %1"_s.arg(known->parameters.join(u", "_s)))});
    }
}

[[noreturn]] void refuseFile(const QString &path, const QString &reason)
{
    throw EngineError::withContext(ConfigUnreadable, u"File: %1"_s.arg(path), reason);
}

// The text of a configuration file. Only a regular file of a sane size is read: a FIFO would
// block the opening until someone writes to it, and a device such as /dev/zero never ends.
QByteArray readConfigFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        refuseFile(path, qt_error_string(errno));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        refuseFile(path, file.errorString());
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0)
        refuseFile(path, qt_error_string(errno));
    if (!S_ISREG(status.st_mode))
        refuseFile(path, u"Not a regular file"_s);
    if (status.st_size > MaxFileSize)
        refuseFile(path, u"The file is larger than %1 KiB"_s.arg(MaxFileSize / 1024));
    QByteArray text = file.read(MaxFileSize + 1);
    if (text.size() > MaxFileSize) // it grew while being read
        refuseFile(path, u"The file is larger than %1 KiB"_s.arg(MaxFileSize / 1024));
    if (file.error() != QFileDevice::NoError)
        refuseFile(path, file.errorString());
    return text;
}

} // namespace

AliasConfig AliasConfig::fromFile(const QString &path)
{
    const QByteArray text = readConfigFile(path);
    ParseState state;
    state.text = &text;
    const int line = ini_parse_stream(readLine, &state, onEntry, &state);
    // The first fault in the file is the one reported.
    if (state.duplicateLine != 0 && (line == 0 || state.duplicateLine <= line)) {
        throw EngineError::withContext(ConfigMalformed,
                                       u"File: %1, line %2"_s.arg(path).arg(state.duplicateLine),
                                       state.duplicate);
    }
    const QString context = u"File: %1, line %2"_s.arg(path).arg(line);
    if (line != 0 && line == state.firstTooLong) {
        throw EngineError::withContext(ConfigLineTooLong, context,
                                       u"A line may be at most %1 bytes long"_s.arg(MaxLineLength));
    }
    if (line != 0)
        throw EngineError::withContext(ConfigMalformed, context);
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
        if (a.name().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // A SQLite file has no login, so a USER NAME is refused with the rest: a password that
        // protects nothing must not seem to guard the file.
        checkParameters(a);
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
