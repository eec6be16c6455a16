#pragma once

// The engines the tests run on, as tests/engines.ini lists them: one row per engine, read once.
// The test that includes this is built with COUNTRYSUM_TEST_ENGINES naming the file and
// COUNTRYSUM_SOURCE_DIR the source tree (countrysum_add_test does both).

#include <QFile>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testing {

// The settings in a variable of the form "host=...;port=...;user=...".
inline QHash<QString, QString> settingsIn(const QString &variable)
{
    QHash<QString, QString> settings;
    const QString text = qEnvironmentVariable(variable.toLatin1().constData());
    for (const QString &pair : text.split(u';', Qt::SkipEmptyParts))
        settings.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    return settings;
}

// One engine of the list.
class TestEngine
{
public:
    TestEngine() = default;
    TestEngine(QString name, QHash<QString, QString> values)
        : m_name(std::move(name)), m_values(std::move(values))
    {
    }

    // COUNTRYSUM_TEST_ENGINE's value for it, and the suffix of its tests' variants.
    const QString &name() const { return m_name; }
    // The engine as data rows name it.
    QString title() const { return value(QStringLiteral("title")); }
    QByteArray titleText() const { return title().toUtf8(); }
    QString driver() const { return value(QStringLiteral("driver")); }
    QString qtDriver() const { return value(QStringLiteral("qt driver")); }
    // A value of the row as the file gives it; empty when it has none.
    QString value(const QString &key) const { return m_values.value(key); }

    // True when its databases are on a server, rather than in files.
    bool isServer() const { return !value(QStringLiteral("settings")).isEmpty(); }
    // True for a cluster that a test of its own runs on, which no generic test does.
    bool isCluster() const { return !value(QStringLiteral("cluster")).isEmpty(); }
    // True when the aliases reach the server through a pooler.
    bool isPooled() const { return !value(QStringLiteral("through")).isEmpty(); }
    // The server's settings; empty when it is not configured (or not a server).
    QHash<QString, QString> serverSettings() const
    {
        return isServer() ? settingsIn(value(QStringLiteral("settings")))
                          : QHash<QString, QString>();
    }
    // The pooler's settings, for a pooled engine.
    QHash<QString, QString> poolerSettings() const
    {
        return isPooled() ? settingsIn(value(QStringLiteral("through")))
                          : QHash<QString, QString>();
    }
    // Why tests on it cannot run here; empty when they can.
    QString missing() const
    {
        for (const QString &key : {QStringLiteral("settings"), QStringLiteral("through")}) {
            const QString variable = value(key);
            if (!variable.isEmpty() && qEnvironmentVariableIsEmpty(variable.toLatin1().constData()))
                return QStringLiteral("no %1 configured (%2)").arg(title(), variable);
        }
        return {};
    }
    // The port an alias reaches the server by: the pooler's when it goes through one.
    QString aliasPort() const
    {
        return (isPooled() ? poolerSettings() : serverSettings()).value(QStringLiteral("port"));
    }

    // A statement of the row with its %1 filled in.
    QString statement(const QString &key, const QString &argument) const
    {
        const QString text = value(key);
        return text.contains(QStringLiteral("%1")) ? text.arg(argument) : text;
    }
    // The type of the test schemas' text columns, the key among them.
    QString keyType() const { return value(QStringLiteral("key type")); }
    // The longest text a key of the test schemas holds; 0 for no limit.
    int keyLength() const { return value(QStringLiteral("key length")).toInt(); }
    // The country table as the program makes it, with the engine's type of text key.
    QString countrySchema(const QString &schema) const
    {
        return QString(schema).replace(QStringLiteral("Name TEXT"),
                                       QStringLiteral("Name ") + keyType());
    }
    // A query of the numbers 1 to count as the column i.
    QString numbers(int count) const
    {
        return statement(QStringLiteral("numbers"), QString::number(count));
    }

    // Stops the throwaway server, and starts it again as it was, through its script (that of
    // the server behind, for a pooler in front of one).
    bool haltServer() const { return runScript(QStringLiteral("halt")); }
    bool resumeServer() const { return runScript(QStringLiteral("resume")); }

    bool operator==(const TestEngine &other) const { return m_name == other.m_name; }

private:
    bool runScript(const QString &action) const;
    QString m_name;
    QHash<QString, QString> m_values;
};

// Every engine of the list, in its order.
inline const QList<TestEngine> &allTestEngines()
{
    static const QList<TestEngine> engines = [] {
        QFile file(QStringLiteral(COUNTRYSUM_TEST_ENGINES));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            qFatal("cannot read %s", COUNTRYSUM_TEST_ENGINES);
        QList<std::pair<QString, QHash<QString, QString>>> sections;
        for (const QString &read : QString::fromUtf8(file.readAll()).split(u'\n')) {
            const QString line = read.trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            if (line.startsWith(u'[') && line.endsWith(u']')) {
                sections.append({line.mid(1, line.size() - 2), {}});
            } else if (!sections.isEmpty() && line.contains(u'=')) {
                auto &values = sections.last().second;
                const QString key = line.section(u'=', 0, 0).trimmed();
                const QString value = line.section(u'=', 1).trimmed();
                // A later row starting from an earlier one takes its values first.
                if (key == QStringLiteral("like")) {
                    for (const auto &[name, earlier] : std::as_const(sections)) {
                        if (name == value)
                            values.insert(earlier);
                    }
                }
                values.insert(key, value);
            }
        }
        QList<TestEngine> list;
        for (const auto &[name, values] : std::as_const(sections))
            list.append(TestEngine(name, values));
        return list;
    }();
    return engines;
}

// The engine of that name; the first (SQLite) for an empty name.
inline const TestEngine &testEngine(const QString &name)
{
    for (const TestEngine &engine : allTestEngines()) {
        if (name.isEmpty() || engine.name() == name)
            return engine;
    }
    qFatal("no test engine %s in %s", qPrintable(name), COUNTRYSUM_TEST_ENGINES);
}

inline bool TestEngine::runScript(const QString &action) const
{
    const QString behind = value(QStringLiteral("in front of"));
    const QString script =
        (behind.isEmpty() ? *this : testEngine(behind)).value(QStringLiteral("script"));
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("bash"), {QStringLiteral(COUNTRYSUM_SOURCE_DIR "/") + script,
                                           action, serverSettings().value(QStringLiteral("dir"))});
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The engine that COUNTRYSUM_TEST_ENGINE names: the one the test runs on.
inline const TestEngine &currentEngine()
{
    return testEngine(qEnvironmentVariable("COUNTRYSUM_TEST_ENGINE"));
}

// The engines there are to test in one run: SQLite always, each server when configured; the
// engines reached through a pooler are left to their own variants, and clusters to their own
// tests.
inline QList<TestEngine> testEngines()
{
    QList<TestEngine> engines;
    for (const TestEngine &engine : allTestEngines()) {
        if (!engine.isPooled() && !engine.isCluster() && engine.missing().isEmpty())
            engines.append(engine);
    }
    return engines;
}

} // namespace testing

Q_DECLARE_METATYPE(testing::TestEngine)
