// The program's command line, run as a user runs it: the real program, offscreen, with the
// probe preloaded to read its window or error box.

#include "engine/countrytable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// It bounds each wait for the program. A program that hangs, say on a FIFO that nobody writes to,
// makes the wait return false and fails the test instead of blocking the suite.
constexpr int LimitMs = 60000;

// Makes a SQLite country table at path with the rows given as (name, area, population).
void createCountries(const QString &path, const QList<std::tuple<QString, int, int>> &rows)
{
    {
        // The inner block ends the life of db and query before removeDatabase() runs, because Qt
        // keeps a connection busy while such objects still refer to it. The name "make" is reused
        // by each call, so it has to be free again afterwards.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"make"_s);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(engine::countryTableStatement()));
        for (const auto &[name, area, population] : rows) {
            // The values go in by position, so this statement depends on the column order of
            // countryTableStatement(): four columns, the second of them left null here.
            query.prepare(u"INSERT INTO country VALUES (?, NULL, ?, ?)"_s);
            query.addBindValue(name);
            query.addBindValue(area);
            query.addBindValue(population);
            QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(u"make"_s);
}

} // namespace

// Qt Test calls init() before every data row as well as before a test without rows, so each run of
// the program finds freshly made files and nothing left by the row before.
class tst_CommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void shouldAnswerAsTheArgumentsAsk_data();
    void shouldAnswerAsTheArgumentsAsk();
    void shouldDocumentTheOptionsOfHelpInTheManualPage();

private:
    // It is optional so that init() can replace it: emplace() destroys the former folder object,
    // which deletes that folder from the disk, and makes a new one.
    std::optional<QTemporaryDir> m_home;
};

void tst_CommandLine::init()
{
    // Given a home whose alias file points DBDEMOS at another table than the file's
    m_home.emplace();
    const QDir home(m_home->path());
    // The folder named folder.sqlite looks like a database by its name only; one row passes it as
    // the file to open.
    for (const char *folder : {"config", "data", "runtime", "folder.sqlite"})
        QVERIFY(home.mkpath(QString::fromLatin1(folder)));
    // Qt warns on the error output about a runtime folder that others can enter. Several rows
    // match the error output from its first character, so such a warning would break them.
    QFile::setPermissions(home.filePath(u"runtime"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // With its single row this table can never give the totals expected of given.sqlite, so a
    // program that followed the alias instead of its argument would fail the rows that expect
    // them.
    createCountries(home.filePath(u"aliased.sqlite"_s), {{u"Aliased"_s, 1, 1}});
    QFile aliases(home.filePath(u"aliases.ini"_s));
    QVERIFY(aliases.open(QIODevice::WriteOnly));
    // The text may stay in the file object's buffer until aliases is destroyed at the end of
    // init(), which still comes before the program is started.
    aliases.write(
        "[DBDEMOS]\nDRIVER = SQLITE\nPATH = " + home.filePath(u"aliased.sqlite"_s).toUtf8() + '\n');
    // The sums the rows expect come from here: 28748 + 756102 + 390580 = 1175430 for the area, and
    // 2866376 + 18729160 + 14439018 = 36034554 for the population.
    createCountries(home.filePath(u"given.sqlite"_s), {{u"Albania"_s, 28748, 2866376},
                                                       {u"Chile"_s, 756102, 18729160},
                                                       {u"Zimbabwe"_s, 390580, 14439018}});
    // And a file whose name starts with a dash, a FIFO and a database cut short
    QVERIFY(QFile::copy(home.filePath(u"given.sqlite"_s), home.filePath(u"-dash.sqlite"_s)));
    // Nothing ever writes to this FIFO, so a plain open for reading would wait without end.
    QCOMPARE(::mkfifo(QFile::encodeName(home.filePath(u"fifo.sqlite"_s)).constData(), 0600), 0);
    QFile cut(home.filePath(u"cut.sqlite"_s));
    QVERIFY(QFile::copy(home.filePath(u"given.sqlite"_s), cut.fileName()));
    // SQLite's default page is 4096 bytes, so two pages are 8192. Half of that still holds the
    // first page with the file header, and the cut file is recognised as a database with pages
    // gone rather than as some other kind of file.
    QVERIFY(cut.size() >= 8192);
    QVERIFY(cut.resize(cut.size() / 2));
}

// Output is matched in every row, and "^$" demands that nothing was printed. An empty errors
// pattern means that the error output is not looked at, not that it must be empty.
void tst_CommandLine::shouldAnswerAsTheArgumentsAsk_data()
{
    // In arguments, "@" stands for the home folder, which is also the working folder.
    QTest::addColumn<QStringList>("arguments");
    // The rows expect 0 when the program answers or shows its window, 1 when the database cannot
    // be opened and 2 when the command line itself is wrong.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errors");
    QTest::addColumn<bool>("builtInDefault"); // no alias file: DBDEMOS would be made on first use
    QTest::addColumn<bool>("display");        // offscreen; else neither DISPLAY nor QT_QPA_PLATFORM
    const QString totals = u"^desktop: %1\n.*LabelNoLines: 3\nDBTextSumArea: 1175430\n"
                           "DBTextSumPopulation: 36034554\n.*LabelArea: 1175430\n"
                           "LabelPopulation: 36034554\n"_s.arg(QStringLiteral(COUNTRYSUM_APP_ID));
    // The pattern has no end anchor, so the --help-all rows can append what must follow it.
    const QString help =
        u"^Usage: \\S*countrysum \\[options\\] \\[file\\]\n.*--help-all.*--version.*\n"
        "  file +A SQLite database file to open as DBDEMOS"_s;
    const QString version = u"^countrysum %1\n$"_s.arg(QStringLiteral(COUNTRYSUM_VERSION));
    // It begins with a line break and is anchored at the end, so the hint must be a line of its
    // own and the last one. After a message ending in "\n.*" there must be at least one more line,
    // possibly empty, before the hint.
    const QString usage = u"\nTry 'countrysum --help' for more information.\n$"_s;
    // The address is matched by its form only, eight upper-case hexadecimal digits.
    const QString box =
        u"^box: Exception EDBEngineError in module countrysum at [0-9A-F]{8}\\. \\| "_s;

    QTest::newRow("--help lists the options and the file")
        << QStringList{u"--help"_s} << 0 << help << QString() << false << true;
    // Qt ends a program that makes its GUI application object with no display to reach, so the
    // rows without one pass only if the answer is given before that.
    QTest::newRow("--help needs no display")
        << QStringList{u"--help"_s} << 0 << help << QString() << false << false;
    // No alias file is named here, so a program that went on to open DBDEMOS would leave a
    // database behind, which the last check of the test would find.
    QTest::newRow("--help-all lists Qt's options as well and starts nothing")
        << QStringList{u"--help-all"_s} << 0
        << help + u".*\nQt options:\n.*  -platform <name> .*  -style <name> "_s << QString() << true
        << true;
    QTest::newRow("--help-all needs no display")
        << QStringList{u"--help-all"_s} << 0 << help + u".*\nQt options:\n"_s << QString() << true
        << false;
    QTest::newRow("--version gives the project's version")
        << QStringList{u"--version"_s} << 0 << version << QString() << false << true;
    QTest::newRow("--version needs no display")
        << QStringList{u"-v"_s} << 0 << version << QString() << true << false;
    QTest::newRow("Qt's own options are left to Qt")
        << QStringList{u"-style"_s, u"fusion"_s, u"-platform"_s, u"offscreen"_s, u"--version"_s}
        << 0 << version << QString() << false << true;
    // Here "xcb" must be passed over as the value of -platform and not be taken for the file,
    // while -reverse has no value and must not swallow --version.
    QTest::newRow("Qt's own options need no display before --version")
        << QStringList{u"-platform"_s, u"xcb"_s, u"-style=fusion"_s, u"-reverse"_s, u"--version"_s}
        << 0 << version << QString() << false << false;
    // The file could be opened, yet the output must be empty: the bad option wins and no window is
    // reported.
    QTest::newRow("a bad option is named and ends with 2")
        << QStringList{u"--bogus"_s, u"@/given.sqlite"_s} << 2 << u"^$"_s
        << u"^countrysum: Unknown option 'bogus'\\.\n"_s << false << true;
    QTest::newRow("a bad option before --help ends with 2")
        << QStringList{u"--bogus"_s, u"--help"_s} << 2 << u"^$"_s
        << u"^countrysum: Unknown option 'bogus'\\.\n.*"_s + usage << false << true;
    QTest::newRow("a bad option needs no display")
        << QStringList{u"--bogus"_s} << 2 << u"^$"_s
        << u"^countrysum: Unknown option 'bogus'\\.\n.*"_s + usage << false << false;
    QTest::newRow("a second file needs no display to end with 2")
        << QStringList{u"@/given.sqlite"_s, u"@/aliased.sqlite"_s} << 2 << u"^$"_s
        << u"countrysum: Unexpected argument '.*/aliased.sqlite'."_s + usage << false << false;
    // The message must name the whole word after the dash, so the argument is read as one long
    // name and not as a row of single-letter options.
    QTest::newRow("a file starting with '-' is an unknown option, to be put after --")
        << QStringList{u"-dash.sqlite"_s} << 2 << u"^$"_s
        << u"^countrysum: Unknown option 'dash.sqlite'\\.\nA file whose name starts with '-' "
           "comes after '--': countrysum -- -dash.sqlite"_s +
               usage
        << false << true;
    // The name is given relative to the working folder, since with "@/" in front it would no
    // longer start with a dash.
    QTest::newRow("a file starting with '-' opens after --")
        << QStringList{u"--"_s, u"-dash.sqlite"_s} << 0 << totals << QString() << false << true;
    QTest::newRow("a second file ends with 2")
        << QStringList{u"@/given.sqlite"_s, u"@/aliased.sqlite"_s} << 2 << u"^$"_s
        << u"countrysum: Unexpected argument '.*/aliased.sqlite'."_s << false << true;
    // A list with one null string still passes one argument, an empty one, which differs from
    // passing none.
    QTest::newRow("an empty file name ends with 2")
        << QStringList{QString()} << 2 << u"^$"_s
        << u"^countrysum: The file name is empty\\."_s + usage << true << true;
    QTest::newRow("a file stands for DBDEMOS")
        << QStringList{u"@/given.sqlite"_s} << 0 << totals << QString() << false << true;
    QTest::newRow("a file stands for DBDEMOS where the built-in default would")
        << QStringList{u"@/given.sqlite"_s} << 0 << totals << QString() << true << true;
    QTest::newRow("a relative file is found from the working folder")
        << QStringList{u"given.sqlite"_s} << 0 << totals << QString() << false << true;
    QTest::newRow("a missing file shows the alias's error box and ends with 1")
        << QStringList{u"@/missing.sqlite"_s} << 1
        << box + u"Database file does not exist \\| File: @/missing.sqlite\\.\n$"_s << QString()
        << false << true;
    QTest::newRow("a missing file is not made even where DBDEMOS would be")
        << QStringList{u"@/missing.sqlite"_s} << 1
        << u"^box: .*Database file does not exist \\| File: @/missing.sqlite\\.\n$"_s << QString()
        << true << true;
    QTest::newRow("a folder is refused as one")
        << QStringList{u"@/folder.sqlite"_s} << 1
        << box + u"Cannot open the database \\| File: @/folder.sqlite \\| It is a folder\\.\n$"_s
        << QString() << true << true;
    QTest::newRow("a FIFO is refused without waiting on it")
        << QStringList{u"@/fifo.sqlite"_s} << 1
        << box + u"Cannot open the database \\| File: @/fifo.sqlite \\| It is not a regular "
                 "file\\.\n$"_s
        << QString() << true << true;
    QTest::newRow("/dev/zero is refused without reading it")
        << QStringList{u"/dev/zero"_s} << 1
        << box + u"Cannot open the database \\| File: /dev/zero \\| It is not a regular "
                 "file\\.\n$"_s
        << QString() << true << true;
    QTest::newRow("/dev/null is refused")
        << QStringList{u"/dev/null"_s} << 1
        << box + u"Cannot open the database \\| File: /dev/null \\| It is not a regular "
                 "file\\.\n$"_s
        << QString() << true << true;
    // The argument is relative but the box must show the full path, so this row also checks that
    // the name was made absolute.
    QTest::newRow("a file cut short is called damaged")
        << QStringList{u"cut.sqlite"_s} << 1
        << box + u"Database file is damaged \\| File: @/cut.sqlite \\| database disk image is "
                 "malformed\\.\n$"_s
        << QString() << true << true;
}

void tst_CommandLine::shouldAnswerAsTheArgumentsAsk()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, errors);
    QFETCH(bool, builtInDefault);
    QFETCH(bool, display);
    const QString home = m_home->path();
    arguments.replaceInStrings(u"@"_s, home);

    // When the program runs with the arguments
    QProcessEnvironment env;
    // The environment starts out empty, so the program sees only what is inserted here and nothing
    // of the display, settings or aliases of whoever runs the suite.
    env.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    env.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, home + u"/runtime"_s);
    if (!builtInDefault)
        env.insert(u"DBENGINE_CONFIG"_s, home + u"/aliases.ini"_s);
    // init() makes no folder of this name, which keeps the machine's own system-wide settings out
    // of the run.
    env.insert(u"XDG_CONFIG_DIRS"_s, home + u"/system"_s);
    if (display)
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"LD_PRELOAD"_s, QStringLiteral(PROBE_LIBRARY));
    // A sanitizer build's program reads its runtime's settings as the suite does.
    const QProcessEnvironment suite = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"ASAN_OPTIONS"_s, u"UBSAN_OPTIONS"_s, u"LSAN_OPTIONS"_s}) {
        if (suite.contains(name))
            env.insert(name, suite.value(name));
    }
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home);
    program.start(QStringLiteral(COUNTRYSUM_EXECUTABLE), arguments);
    // The wait also fails when the program could not be started. Meanwhile QProcess collects both
    // outputs, so the program cannot block on a full pipe.
    QVERIFY(program.waitForFinished(LimitMs));

    // Then it answers on its output and ends with the code expected
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    // The folder's path is escaped because it may hold characters with a meaning in a pattern,
    // such as a dot. Only output gets this treatment, so an "@" in errors would be matched as it
    // stands.
    const QString pattern = QString(output).replace(u"@"_s, QRegularExpression::escape(home));
    // The option lets ".*" run across line breaks, which the patterns need to skip whole lines.
    // The texts are compared before the exit code, so a failure shows what the program said and
    // not just a number.
    QVERIFY2(QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption)
                 .match(out)
                 .hasMatch(),
             qPrintable(u"output:\n"_s + out + u"\nerrors:\n"_s + err));
    if (!errors.isEmpty()) {
        QVERIFY2(QRegularExpression(errors, QRegularExpression::DotMatchesEverythingOption)
                     .match(err)
                     .hasMatch(),
                 qPrintable(err));
    }
    // An exit code means something only after a normal end, so a crash is ruled out first.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    // And no database was made: neither the missing file nor the built-in default
    QVERIFY(!QFile::exists(home + u"/missing.sqlite"_s));
    // This is the data folder handed over in XDG_DATA_HOME. The check holds for every row,
    // including those with an alias file.
    QVERIFY(!QFile::exists(home + u"/data/countrysum"_s));
}

// Both texts are reduced to lists of option names by a pattern each, and the lists are then
// compared in both directions.
void tst_CommandLine::shouldDocumentTheOptionsOfHelpInTheManualPage()
{
    // Given the options the program lists: its own, then Qt's
    QProcess program;
    // An empty environment leaves the program without a display and without a language setting;
    // the search below relies on the English heading.
    program.setProcessEnvironment(QProcessEnvironment());
    program.start(QStringLiteral(COUNTRYSUM_EXECUTABLE), {u"--help-all"_s});
    QVERIFY(program.waitForFinished(LimitMs));
    QCOMPARE(program.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(program.readAllStandardOutput());
    const qsizetype qtOptions = help.indexOf(u"\nQt options:\n"_s);
    QVERIFY2(qtOptions > 0, qPrintable(help));
    // The line "  -h, --help  Text" gives "-h" and "--help", and "  -platform <name>" gives
    // "-platform" alone. Description lines do not match, as a dash must follow exactly two spaces.
    static const QRegularExpression listedPattern(u"^  (-[^ ,<]+)(?:, (--[^ ,<]+))?"_s,
                                                  QRegularExpression::MultilineOption);
    QStringList own;
    QStringList all;
    for (const QRegularExpressionMatch &m : listedPattern.globalMatch(help)) {
        // The first captured text is the whole match and is dropped. An option with one name may
        // leave an empty second text, which is skipped.
        for (const QString &name : m.capturedTexts().sliced(1)) {
            if (name.isEmpty())
                continue;
            all.append(name);
            // The place of the heading divides the list: what is matched before it belongs to the
            // program, what comes after it to Qt.
            if (m.capturedStart() < qtOptions)
                own.append(name);
        }
    }
    // Without this guard a pattern that matched nothing would leave the list empty, and the
    // comparison below would pass without checking a thing.
    QVERIFY(own.contains(u"--help-all"_s));

    // And those the manual page's OPTIONS section names: its entries, and Qt's as examples
    QFile page(QStringLiteral(MANUAL_PAGE));
    QVERIFY(page.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(page.readAll());
    const qsizetype from = text.indexOf(u"\n.SH OPTIONS\n"_s);
    QVERIFY(from > 0);
    // The search for the next heading starts one character further on, or it would find this
    // section's own. With from at 100 and the next heading at 500, the 400 characters from 101 to
    // 500 are taken.
    const QString section = text.mid(from + 1, text.indexOf(u"\n.SH "_s, from + 1) - from);
    // A name counts only at the start of a line or after white space or a quote, so the hyphen in
    // a word like "read-only" is not taken for an option.
    static const QRegularExpression documentedPattern(u"(?:^|[\\s\"])(--?[a-z?][a-z-]*)"_s);
    QStringList documented;
    const QStringList lines = section.split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Only the line right after .TP, which holds an entry's name, and .BI lines are read.
        // Options mentioned in running text do not count as documented.
        if (lines.at(i - 1) != u".TP"_s && !lines.at(i).startsWith(u".BI "_s))
            continue;
        // Manual pages write a literal dash as "\-", so "\-\-help\-all" has to become "--help-all"
        // before it can be compared with the program's list.
        const QString line = QString(lines.at(i)).replace(u"\\-"_s, u"-"_s);
        for (const QRegularExpressionMatch &m : documentedPattern.globalMatch(line))
            documented.append(m.captured(1));
    }
    // As above, this proves that the pattern found something, and that the .BI examples of Qt's
    // options were read too.
    QVERIFY(documented.contains(u"-platform"_s));

    // Then the page names every option of the program's own, and none the program lacks
    for (const QString &name : std::as_const(own))
        QVERIFY2(documented.contains(name), qPrintable(name + u" is not in the manual page"_s));
    // The page may name just some of Qt's options, so this direction compares with the full list
    // while the other asks only for the program's own.
    for (const QString &name : std::as_const(documented))
        QVERIFY2(all.contains(name), qPrintable(name + u" is not in --help-all"_s));
}

// The test itself needs no GUI; only the program it starts does, and that one gets its platform
// through its environment or arguments.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
