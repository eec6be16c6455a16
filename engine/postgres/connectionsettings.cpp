/*
 * Turns an alias's connection string and SERVICE key into a list of libpq settings, each kept with
 * the alias key it came from. fromAlias() has libpq parse the string, refuses an alias that stores
 * a password or gives a setting twice, and keeps what is left. has() and value() then look
 * settings up by libpq keyword, and connectOptions() writes the list back as one string. A refusal
 * is an EngineError naming the parameter, the reason and the alias.
 */
#include "connectionsettings.h"

#include "engine/aliasconfig.h"
#include "engine/engineerror.h"

#include <QRegularExpression>

#include <libpq-fe.h>

using namespace Qt::Literals::StringLiterals;

namespace engine {

namespace {

const QString ConnectionKey = u"CONNECTION"_s;
const QString ServiceKey = u"SERVICE"_s;

// The alias's keys that name a libpq setting as well. A setting is given once: the alias that
// gives it by a key and in its connection string too is refused, so that neither silently
// wins over the other.
const std::pair<QString, QString> KeySettings[] = {
    {u"HOST"_s, u"host"_s},      {u"PORT"_s, u"port"_s},       {u"DATABASE"_s, u"dbname"_s},
    {u"USER NAME"_s, u"user"_s}, {u"SSLMODE"_s, u"sslmode"_s}, {u"TIMEOUT"_s, u"connect_timeout"_s},
    {ServiceKey, u"service"_s},
};

// Throws, so whatever the caller got from libpq must be freed before the call.
[[noreturn]] void refuse(const Alias &alias, const QString &key, const QString &reason)
{
    throw EngineError(InvalidParameter, {{InvalidParameter, {}, u"Parameter: %1"_s.arg(key)},
                                         {InvalidParameter, {}, reason},
                                         {InvalidParameter, {}, u"Alias: %1"_s.arg(alias.name())}});
}

// A value as libpq's connection string reads it: in single quotes, with a backslash before
// each quote and backslash.
QString quoted(QString value)
{
    // Backslashes go first: done second, this would double the backslash just put before a quote,
    // and that quote would end the value early. So it's becomes 'it\'s'.
    value.replace(u'\\', u"\\\\"_s);
    value.replace(u'\'', u"\\'"_s);
    return u'\'' + value + u'\'';
}

// libpq's complaint about a malformed string, which may quote the string whole: when the
// string may hold a password, every quoted part longer than a character is left out.
QString withoutSecrets(QString reason, const QString &text)
{
    // A URI can carry its password before an @ without the word "password", so either sign is
    // enough to hide the quoted parts.
    if (!text.contains(u'@') && !text.contains(u"password"_s, Qt::CaseInsensitive))
        return reason;
    static const QRegularExpression quotedPart(u"\"[^\"]*\""_s);
    QString shown;
    qsizetype done = 0;
    for (const QRegularExpressionMatch &part : quotedPart.globalMatch(reason)) {
        shown += reason.mid(done, part.capturedStart() - done);
        // The captured length counts both quotation marks: "=" has 3 and stays readable, while
        // "abc" has 5 and is shown as "...".
        shown += part.capturedLength() > 3 ? u"\"...\""_s : part.captured();
        done = part.capturedEnd();
    }
    return shown + reason.mid(done);
}

} // namespace

ConnectionSettings ConnectionSettings::fromAlias(const Alias &alias)
{
    ConnectionSettings settings;
    const QString text = alias.parameter(ConnectionKey).trimmed();
    if (!text.isEmpty()) {
        char *error = nullptr;
        PQconninfoOption *const options = PQconninfoParse(text.toUtf8().constData(), &error);
        if (!options) {
            const QString reason = error ? QString::fromUtf8(error).trimmed()
                                         : u"The client library is out of memory"_s;
            // The message is libpq's allocation; reason already holds its own copy.
            PQfreemem(error);
            refuse(alias, ConnectionKey, withoutSecrets(reason, text));
        }
        // The array lists every keyword libpq knows and ends at a null keyword; val is null for
        // those the string doesn't set. A setting given as empty has a non-null val, so it is kept
        // and counts as given.
        for (const PQconninfoOption *option = options; option->keyword; ++option) {
            if (option->val && qstrcmp(option->keyword, "password") == 0) {
                PQconninfoFree(options);
                refuse(alias, ConnectionKey,
                       u"The connection string holds a password, which an alias must not keep:"
                       " give it in the login dialog (USER NAME), in ~/.pgpass or in PGPASSWORD"_s);
            }
            if (option->val && qstrcmp(option->keyword, "sslpassword") == 0) {
                PQconninfoFree(options);
                refuse(alias, ConnectionKey,
                       u"The connection string holds the passphrase of the SSL key"
                       " (sslpassword), which an alias must not keep"_s);
            }
            if (option->val) {
                settings.m_settings.append({QString::fromUtf8(option->keyword),
                                            QString::fromUtf8(option->val), ConnectionKey});
            }
        }
        PQconninfoFree(options);
    }
    for (const auto &[key, keyword] : KeySettings) {
        // USER NAME counts as given by its mere presence, even blank; the other keys need a value
        // that isn't blank.
        const bool given = key == u"USER NAME"_s ? alias.hasParameter(key)
                                                 : !alias.parameter(key).trimmed().isEmpty();
        if (given && settings.has(keyword)) {
            refuse(alias, key,
                   u"%1 gives %2 as well: give each setting once"_s.arg(ConnectionKey, keyword));
        }
    }
    // Added only after the loop, which would otherwise find the alias's own SERVICE and refuse it
    // as a duplicate.
    const QString service = alias.parameter(ServiceKey).trimmed();
    if (!service.isEmpty())
        settings.add(u"service"_s, service, ServiceKey);
    return settings;
}

bool ConnectionSettings::has(const QString &keyword) const
{
    return std::any_of(m_settings.begin(), m_settings.end(),
                       [&keyword](const Setting &setting) { return setting.keyword == keyword; });
}

// Empty both for an absent setting and for one set to nothing; has() tells them apart.
QString ConnectionSettings::value(const QString &keyword) const
{
    for (const Setting &setting : m_settings) {
        if (setting.keyword == keyword)
            return setting.value;
    }
    return {};
}

// Doesn't check for the keyword: after a second add, value() would still return the first entry
// while connectOptions() would write both.
void ConnectionSettings::add(const QString &keyword, const QString &value, const QString &aliasKey)
{
    m_settings.append({keyword, value, aliasKey});
}

QString ConnectionSettings::connectOptions() const
{
    QStringList options;
    for (const Setting &setting : m_settings)
        options.append(setting.keyword + u'=' + quoted(setting.value));
    return options.join(u' ');
}

} // namespace engine
