/*
 * Tests how alias files are found, parsed and checked, and which error text a bad one gives. Each
 * test writes small files into a temporary folder, reads them with fromFile or load, and compares
 * the aliases or the EngineError that results. The fixture makes a fresh folder before each run
 * and points the XDG variables into it, so load finds just what the test has put there. Tests of
 * load depend on the order of their steps, since each file or variable they add changes what the
 * next load reads.
 */
#include "engine/aliasconfig.h"
#include "engine/engineerror.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using engine::AliasConfig;
using engine::EngineError;

namespace {

// The files a configuration was read from, in the order their aliases are looked up: an alias
// that none of them defines is refused naming them all.
QStringList filesRead(const AliasConfig &config)
{
    QStringList files;
    try {
        // The lookup is meant to fail: the list comes from the error's entries, so it stays empty
        // if the alias is found.
        config.alias(u"No alias of this name"_s);
    } catch (const EngineError &error) {
        for (const engine::ErrorEntry &entry : error.entries()) {
            // Entries with other contexts are skipped; mid(6) cuts off the six characters of
            // "File: " and leaves the bare path.
            if (entry.context.startsWith(u"File: "_s))
                files.append(entry.context.mid(6));
        }
    }
    return files;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, with init and cleanup around each run.
class tst_AliasConfig : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void shouldKeepKeysVerbatimAndLookUpIgnoringCase();
    void shouldFailOnBadFile_data();
    void shouldFailOnBadFile();
    void shouldPreferEnvironmentThenUserFileThenBuiltIn();
    void shouldReadLongLines_data();
    void shouldReadLongLines();
    void shouldTakeIndentedLinesAsLinesOfTheirOwn_data();
    void shouldTakeIndentedLinesAsLinesOfTheirOwn();
    void shouldReadOnlyRegularFilesOfSaneSize_data();
    void shouldReadOnlyRegularFilesOfSaneSize();
    void shouldLookUpUserFileBeforeSystemFolders();

private:
    // Returns the full path of the file written. The folder it goes into must exist already, as
    // opening a file creates no folders; failure to open it ends the whole program.
    QString write(const QString &name, const QByteArray &text);
    // Optional so that init can replace the folder for each run and cleanup can delete it before
    // the test object itself goes.
    std::optional<QTemporaryDir> m_dir;
};

// The environment outlives a single test, so every variable is set again here. DBENGINE_CONFIG
// must be cleared because some tests leave it set, and load would then read that file instead of
// searching the folders. The XDG folders are only named, not made: a test that needs one creates
// it.
void tst_AliasConfig::init()
{
    m_dir.emplace();
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(u"config"_s).toUtf8());
    qputenv("XDG_DATA_HOME", m_dir->filePath(u"data"_s).toUtf8());
    qputenv("XDG_CONFIG_DIRS", m_dir->filePath(u"system"_s).toUtf8());
    qunsetenv("DBENGINE_CONFIG");
}

void tst_AliasConfig::cleanup()
{
    // Destroying the QTemporaryDir deletes the folder and all the files written to it.
    m_dir.reset();
}

QString tst_AliasConfig::write(const QString &name, const QByteArray &text)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(text);
    // The local QFile closes as it goes out of scope, which flushes the text before the caller
    // reads the path.
    return path;
}

void tst_AliasConfig::shouldKeepKeysVerbatimAndLookUpIgnoringCase()
{
    const QString path = write(u"a.ini"_s, "; shared server\n"
                                           "[Shared]\nDRIVER = POSTGRES\nUSER NAME = alice\n"
                                           "[DBDEMOS]\nDRIVER = SQLITE\nPATH = /tmp/x db.sqlite\n");
    const AliasConfig config = AliasConfig::fromFile(path);
    // Names come in file order and in the spelling of their section headers; the comment on the
    // first line adds nothing.
    QCOMPARE(config.aliasNames(), (QStringList{u"Shared"_s, u"DBDEMOS"_s}));

    const engine::Alias shared = config.alias(u"SHARED"_s);
    // Index 1 is the second key of the section, after DRIVER. The key keeps its inner blank and
    // its capitals, while the lookups below find it in any case.
    QCOMPARE(shared.parameters().at(1).first, u"USER NAME"_s);
    QVERIFY(shared.hasParameter(u"user name"_s));
    QCOMPARE(shared.parameter(u"User Name"_s), u"alice"_s);
    QCOMPARE(config.alias(u"dbdemos"_s).parameter(u"PATH"_s), u"/tmp/x db.sqlite"_s);
}

// In the messages %1 stands for the path, known only once the test has written the file. Lines
// count from 1.
void tst_AliasConfig::shouldFailOnBadFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("message");

    QTest::newRow("malformed line")
        << QByteArray("[DBDEMOS]\nDRIVER = SQLITE\nPATH\n") << u"DBDEMOS"_s
        << u"Malformed line in the database engine configuration file\r\n"
           "File: %1, line 3"_s;
    QTest::newRow("unclosed section")
        << QByteArray("[DBDEMOS\nDRIVER = SQLITE\n") << u"DBDEMOS"_s
        << u"Malformed line in the database engine configuration file\r\n"
           "File: %1, line 1"_s;
    QTest::newRow("key given twice")
        << QByteArray("[DBDEMOS]\nDRIVER = SQLITE\nPATH = /tmp/a.sqlite\npath = /tmp/b.sqlite\n")
        << u"DBDEMOS"_s
        << u"Malformed line in the database engine configuration file\r\n"
           "File: %1, line 4\r\n"
           "The key path of the alias DBDEMOS is given a second time (first on line 3)"_s;
    QTest::newRow("alias defined twice")
        << QByteArray("[DBDEMOS]\nDRIVER = SQLITE\nPATH = /tmp/a.sqlite\n\n"
                      "[Other]\nDRIVER = SQLITE\n  [dbdemos]\nDRIVER = SQLITE\n")
        << u"DBDEMOS"_s
        << u"Malformed line in the database engine configuration file\r\n"
           "File: %1, line 7\r\n"
           "The alias dbdemos is defined a second time (first on line 1)"_s;
    // Sections of one name are not merged, even where their keys do not overlap.
    QTest::newRow("alias continued under its own name again")
        << QByteArray("[DBDEMOS]\nDRIVER = SQLITE\n[DBDEMOS]\nPATH = /tmp/a.sqlite\n")
        << u"DBDEMOS"_s
        << u"Malformed line in the database engine configuration file\r\n"
           "File: %1, line 3\r\n"
           "The alias DBDEMOS is defined a second time (first on line 1)"_s;
    // "PATH = /" takes 8 bytes, so the line has 8 + 4100 = 4108 bytes, 12 over the limit.
    QTest::newRow("line longer than 4 KiB")
        << "[DBDEMOS]\nPATH = /" + QByteArray(4100, 'x') + "\nDRIVER = SQLITE\n"
        << u"DBDEMOS"_s
        << u"Line too long in the database engine configuration file\r\n"
           "File: %1, line 2\r\nA line may be at most 4096 bytes long"_s;
    QTest::newRow("line longer than 4 KiB after a malformed one")
        << "[DBDEMOS]\nPATH\nPATH = /" + QByteArray(4100, 'x') + "\nDRIVER = SQLITE\n"
        << u"DBDEMOS"_s
        << u"Malformed line in the database engine configuration file\r\n"
           "File: %1, line 2"_s;
    QTest::newRow("user name on a SQLite file")
        << QByteArray("[DBDEMOS]\nDRIVER = SQLITE\nPATH = /tmp/c.sqlite\nUSER NAME = bob\n")
        << u"DBDEMOS"_s
        << u"A parameter of the database alias does not apply to its driver\r\n"
           "Parameter: USER NAME\r\nDriver: SQLITE\r\nAlias: DBDEMOS\r\n"
           "Known parameters: DRIVER, PATH"_s;
    // The driver is given in lower case and still recognised; the message names it as SQLITE.
    QTest::newRow("key no driver takes")
        << QByteArray("[DBDEMOS]\nDRIVER = sqlite\nPATH = /tmp/c.sqlite\nCOLOUR = blue\n")
        << u"DBDEMOS"_s
        << u"A parameter of the database alias does not apply to its driver\r\n"
           "Parameter: COLOUR\r\nDriver: SQLITE\r\nAlias: DBDEMOS\r\n"
           "Known parameters: DRIVER, PATH"_s;
    const QString postgresKeys =
        u"Known parameters: DRIVER, HOST, PORT, DATABASE, SSLMODE, TIMEOUT, USER NAME, SERVICE,"
        " CONNECTION"_s;
    // The alias is asked for as "shared", but the message gives the spelling of the file,
    // "Shared".
    QTest::newRow("misspelt TIMEOUT")
        << QByteArray("[Shared]\nDRIVER = POSTGRES\nDATABASE = c\nTIMOUT = 5\n") << u"shared"_s
        << u"A parameter of the database alias does not apply to its driver\r\n"
           "Parameter: TIMOUT\r\nDriver: POSTGRES\r\nAlias: Shared\r\n"_s +
               postgresKeys;
    // Case is ignored in keys but blanks are not: "SSL MODE" is a different key from SSLMODE.
    QTest::newRow("misspelt SSLMODE")
        << QByteArray("[Shared]\nDRIVER = POSTGRES\nDATABASE = c\nSSL MODE = require\n")
        << u"Shared"_s
        << u"A parameter of the database alias does not apply to its driver\r\n"
           "Parameter: SSL MODE\r\nDriver: POSTGRES\r\nAlias: Shared\r\n"_s +
               postgresKeys;
    // Which keys are allowed depends on the driver: the same PATH is accepted for SQLITE.
    QTest::newRow("path on a server")
        << QByteArray("[Shared]\nDRIVER = POSTGRES\nDATABASE = c\nPATH = /tmp/c.sqlite\n")
        << u"Shared"_s
        << u"A parameter of the database alias does not apply to its driver\r\n"
           "Parameter: PATH\r\nDriver: POSTGRES\r\nAlias: Shared\r\n"_s +
               postgresKeys;
    // Here the file itself is well formed and the lookup fails, so the message gives the alias as
    // it was asked for.
    QTest::newRow("unknown alias") << QByteArray("[Other]\nDRIVER = SQLITE\n") << u"DBDEMOS"_s
                                   << u"Unknown database alias\r\nAlias: DBDEMOS\r\nFile: %1"_s;
}

void tst_AliasConfig::shouldFailOnBadFile()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, alias);
    QFETCH(QString, message);
    const QString path = write(u"bad.ini"_s, text);
    try {
        // Reading and lookup share one try block, so a row passes whichever of the two throws, as
        // long as the message matches in full.
        AliasConfig::fromFile(path).alias(alias);
        QFAIL("no error");
    } catch (const EngineError &error) {
        QCOMPARE(error.message(), message.arg(path));
    }
}

void tst_AliasConfig::shouldPreferEnvironmentThenUserFileThenBuiltIn()
{
    // Given no file at all, the built-in default applies.
    AliasConfig config = AliasConfig::load();
    // None of the folders init named exists yet, so load finds no file to read.
    QVERIFY(config.isBuiltIn());
    QCOMPARE(config.alias(u"DBDEMOS"_s).parameter(u"PATH"_s),
             m_dir->filePath(u"data/countrysum/dbdemos.sqlite"_s));

    // Given a user file, it is read.
    QVERIFY(QDir().mkpath(m_dir->filePath(u"config/countrysum"_s)));
    // The folder has to be made first, since write cannot create it.
    const QString user =
        write(u"config/countrysum/aliases.ini"_s, "[UserAlias]\nDRIVER = SQLITE\n");
    QCOMPARE(filesRead(AliasConfig::load()), QStringList{user});

    // Given DBENGINE_CONFIG as well, it wins, even when its file is missing.
    const QString missing = m_dir->filePath(u"nowhere.ini"_s);
    qputenv("DBENGINE_CONFIG", missing.toUtf8());
    try {
        // The user file from the step above still exists, so an error here shows that load does
        // not fall back to it.
        AliasConfig::load();
        QFAIL("no error");
    } catch (const EngineError &error) {
        QCOMPARE(error.code(), quint16(engine::ConfigUnreadable));
        // Only the start is compared; the reason that follows the file name is left open.
        QVERIFY2(error.message().startsWith(
                     u"Cannot read the database engine configuration file\r\nFile: %1\r\n"_s.arg(
                         missing)),
                 qPrintable(error.message()));
    }
}

void tst_AliasConfig::shouldReadLongLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("path");
    // The path has 5 + 3900 + 17 = 3922 bytes; with "PATH = " before it the line has 3929, still
    // within the 4096 allowed.
    const QByteArray longPath = "/srv/" + QByteArray(3900, 'p') + "/countries.sqlite";
    QTest::newRow("short line") << QByteArray("PATH = /tmp/c.sqlite") << u"/tmp/c.sqlite"_s;
    QTest::newRow("200 bytes") << "PATH = /" + QByteArray(192, 'p') << u"/"_s + QString(192, u'p');
    QTest::newRow("almost 4 KiB") << "PATH = " + longPath << QString::fromUtf8(longPath);
    // A colon separates key and value as "=" does. The blanks around the value, the comment after
    // it and the carriage return are all dropped.
    QTest::newRow("long, with blanks and a comment")
        << "PATH\t:  " + longPath + "   ; shared copy\r" << QString::fromUtf8(longPath);
    // A semicolon with no blank before it belongs to the value and starts no comment.
    QTest::newRow("long, with a semicolon inside")
        << "PATH = " + longPath + ";v2" << QString::fromUtf8(longPath + ";v2");
}

void tst_AliasConfig::shouldReadLongLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, path);
    // A comment line of 3002 bytes comes first and DRIVER comes last, so a long line that was
    // split or swallowed its neighbour would show in the values or the count below.
    const QString file = write(u"long.ini"_s, "; " + QByteArray(3000, 'c') + "\n[DBDEMOS]\n" +
                                                  line + "\nDRIVER = SQLITE\n");
    const engine::Alias alias = AliasConfig::fromFile(file).alias(u"DBDEMOS"_s);
    QCOMPARE(alias.parameter(u"PATH"_s), path);
    QCOMPARE(alias.parameter(u"DRIVER"_s), u"SQLITE"_s);
    QCOMPARE(alias.parameters().size(), 2);
}

void tst_AliasConfig::shouldTakeIndentedLinesAsLinesOfTheirOwn_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("keys indented by spaces")
        << QByteArray("[DBDEMOS]\nDRIVER = SQLITE\n    PATH = /tmp/c.sqlite\n");
    QTest::newRow("keys indented by tabs")
        << QByteArray("[DBDEMOS]\n\tDRIVER = SQLITE\n\tPATH = /tmp/c.sqlite\n");
    // The line holding just blanks and a carriage return counts as empty, not as malformed.
    QTest::newRow("section, comment and blank line indented")
        << QByteArray("  [DBDEMOS]\n  DRIVER = SQLITE\n  ; the shared copy\n  \r\n"
                      "  PATH = /tmp/c.sqlite\r\n");
    // 300 blanks and 20 bytes of text make a line of 320 bytes, well under the limit.
    QTest::newRow("long indented line")
        << "[DBDEMOS]\nDRIVER = SQLITE\n" + QByteArray(300, ' ') + "PATH = /tmp/c.sqlite\n";
}

void tst_AliasConfig::shouldTakeIndentedLinesAsLinesOfTheirOwn()
{
    // Given an alias file whose lines are indented
    QFETCH(QByteArray, text);
    const QString path = write(u"indented.ini"_s, text);

    // Then each indented key is a parameter of its own, not part of the value above it
    const engine::Alias alias = AliasConfig::fromFile(path).alias(u"DBDEMOS"_s);
    QCOMPARE(alias.parameter(u"DRIVER"_s), u"SQLITE"_s);
    QCOMPARE(alias.parameter(u"PATH"_s), u"/tmp/c.sqlite"_s);
    // Were an indented line taken as a continuation, PATH would end up inside DRIVER's value and
    // leave a single parameter.
    QCOMPARE(alias.parameters().size(), 2);
}

void tst_AliasConfig::shouldReadOnlyRegularFilesOfSaneSize_data()
{
    // The kind is also the file's name in the temporary folder, except for the device, where it is
    // a full path.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << u"fifo"_s << u"Not a regular file"_s;
    QTest::newRow("device") << u"/dev/zero"_s << u"Not a regular file"_s;
    QTest::newRow("folder") << u"folder"_s << u"Not a regular file"_s;
    QTest::newRow("2 MiB file") << u"huge"_s << u"The file is larger than 1024 KiB"_s;
}

void tst_AliasConfig::shouldReadOnlyRegularFilesOfSaneSize()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QString path = m_dir->filePath(kind);
    if (kind == u"fifo"_s) {
        // Nobody ever writes to it: opening it for reading the usual way would wait forever.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"folder"_s) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"huge"_s) {
        // The text at the start is a valid alias, so that size is the only ground for refusal: 2
        // MiB is 2048 KiB, twice the limit.
        QFile huge(write(kind, "[DBDEMOS]\nDRIVER = SQLITE\n"));
        QVERIFY(huge.resize(2 * 1024 * 1024));
    } else {
        // QTemporaryDir::filePath takes relative names only, so the device's absolute path is used
        // directly.
        path = kind;
    }
    qputenv("DBENGINE_CONFIG", QFile::encodeName(path));
    try {
        AliasConfig::load();
        QFAIL("no error");
    } catch (const EngineError &error) {
        QCOMPARE(error.message(),
                 u"Cannot read the database engine configuration file\r\nFile: %1\r\n%2"_s.arg(
                     path, reason));
    }
}

void tst_AliasConfig::shouldLookUpUserFileBeforeSystemFolders()
{
    // Given two system folders, the first more important, each with an alias file
    qputenv("XDG_CONFIG_DIRS",
            (m_dir->filePath(u"site"_s) + u':' + m_dir->filePath(u"vendor"_s)).toUtf8());
    for (const QString &folder : {u"site/countrysum"_s, u"vendor/countrysum"_s})
        QVERIFY(QDir().mkpath(m_dir->filePath(folder)));
    // Both files define an alias Site, in different case and with different paths, so the PATH
    // read back tells which file won.
    const QString site =
        write(u"site/countrysum/aliases.ini"_s, "[Shared]\nPATH = site\n[Site]\nPATH = site\n");
    const QString vendor = write(u"vendor/countrysum/aliases.ini"_s,
                                 "[SITE]\nPATH = vendor\n[Vendor]\nPATH = vendor\n");

    // Then without a user file, their aliases apply, the first folder's first
    AliasConfig config = AliasConfig::load();
    QVERIFY(!config.isBuiltIn());
    QCOMPARE(filesRead(config), (QStringList{site, vendor}));
    // Vendor's SITE is hidden by the earlier Site: the name is listed once, in the spelling of the
    // file that comes first.
    QCOMPARE(config.aliasNames(), (QStringList{u"Shared"_s, u"Site"_s, u"Vendor"_s}));
    QCOMPARE(config.alias(u"site"_s).parameter(u"PATH"_s), u"site"_s);

    // And given a user file, its aliases come before the system's, which still fill in
    QVERIFY(QDir().mkpath(m_dir->filePath(u"config/countrysum"_s)));
    const QString user = write(u"config/countrysum/aliases.ini"_s, "[shared]\nPATH = user\n");
    // The earlier configuration was read before the user file existed, so it has to be loaded
    // again.
    config = AliasConfig::load();
    QCOMPARE(filesRead(config), (QStringList{user, site, vendor}));
    QCOMPARE(config.alias(u"Shared"_s).parameter(u"PATH"_s), u"user"_s);
    // Vendor is defined in the last file alone, which shows that a user file does not end the
    // search.
    QCOMPARE(config.alias(u"Vendor"_s).parameter(u"PATH"_s), u"vendor"_s);

    // And an alias none defines names every file read
    try {
        config.alias(u"Nowhere"_s);
        QFAIL("no error");
    } catch (const EngineError &error) {
        // The files are named in lookup order, the user's first; endsWith leaves the lines before
        // them unchecked.
        QVERIFY2(
            error.message().endsWith(u"File: %1\r\nFile: %2\r\nFile: %3"_s.arg(user, site, vendor)),
            qPrintable(error.message()));
    }

    // And DBENGINE_CONFIG still names the one file read
    qputenv("DBENGINE_CONFIG", user.toUtf8());
    // The system files are still in place but are no longer read.
    QCOMPARE(filesRead(AliasConfig::load()), QStringList{user});
}

// The guiless main sets up a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(tst_AliasConfig)
#include "tst_aliasconfig.moc"
