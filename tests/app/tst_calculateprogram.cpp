// The real program under a virtual X server: Calculate clicked with the mouse, its results read
// as a screen reader reads them.

#include "fixture.h"
#include "programsession.h"

#include "engine/countrytable.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QRegion>
#include <QTest>

#include <xcb/damage.h>
#include <xcb/xfixes.h>

using namespace Qt::Literals::StringLiterals;
using namespace testing;

namespace {

// About 8 billion people, so the totals pass 2^32; the last row's values end in .5, which the
// walk rounds to the even neighbour before adding.
const QStringList WorldTable = {
    engine::countryTableStatement(),
    u"INSERT INTO country VALUES ('China', 'Beijing', 9596961, 1411750000)"_s,
    u"INSERT INTO country VALUES ('India', 'New Delhi', 3287263, 1428627663)"_s,
    u"INSERT INTO country VALUES ('Rest of the world', NULL, 135000000.5, 5200000000.5)"_s};

// The centre of Calculate in the window at 120 ppi.
const QStringList CalculateCentre = {u"207"_s, u"561"_s};

// The texts of the results panel's labels as a screen reader finds them, in the form's order:
// the count, the two SQL totals, the two captions, the two walk totals, the two headings; a
// label shown as unavailable ends in " (unavailable)". The whole tree goes to tree.
QStringList panelTexts(const QProcessEnvironment &env, QString *tree)
{
    QProcess reader;
    reader.setProcessEnvironment(env);
    reader.start(QStandardPaths::findExecutable(u"python3"_s, {u"/usr/bin"_s}),
                 {QStringLiteral(ACCESSIBLE_TREE_SCRIPT), u"countrysum"_s, u"--unavailable"_s});
    if (!reader.waitForFinished(StartLimitMs) || reader.exitCode() != 0)
        return {};
    *tree = QString::fromUtf8(reader.readAllStandardOutput());
    QStringList labels;
    for (const QString &node : tree->split(u'\n', Qt::SkipEmptyParts)) {
        if (node.startsWith(u"label|"_s))
            labels.append(node.mid(6));
    }
    return labels.mid(0, 9);
}

// True once the panel's texts are those expected, read again until then.
bool panelShows(const QProcessEnvironment &env, const QStringList &expected, QString *tree)
{
    for (QDeadlineTimer deadline(StartLimitMs); !deadline.hasExpired(); QTest::qWait(100)) {
        if (panelTexts(env, tree) == expected)
            return true;
    }
    return false;
}

// The real program on a database of the test's own, under a virtual X server, read by a screen
// reader.
struct RunningProgram
{
    XServer server;
    Home home;
    std::optional<AccessibilityBus> bus;
    QProcess process;
    QString window;

    // Starts the program on file (made by the test), and waits for its window.
    bool start(const QString &file)
    {
        home.aliasTo(file);
        return startOnAliases();
    }
    // Starts the program on the aliases written in its home, with those variables set beside,
    // and waits for its window.
    bool startOnAliases(const QHash<QString, QString> &variables = {})
    {
        if (server.display().isEmpty())
            return false;
        bus.emplace(home.environment(server.display()));
        if (!bus->isRunning())
            return false;
        QProcessEnvironment env = bus->environment();
        for (auto it = variables.begin(); it != variables.end(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(COUNTRYSUM_EXECUTABLE), {});
        const QStringList windows = waitForWindows(server.display(), u"^Sum of field at DBGrid$"_s);
        window = windows.value(0);
        return windows.size() == 1;
    }
    bool clickCalculate() const
    {
        return bool(xdotool(server.display(), QStringList{u"mousemove"_s, u"--window"_s, window} +
                                                  CalculateCentre +
                                                  QStringList{u"click"_s, u"1"_s}));
    }
    QProcessEnvironment environment() const { return bus->environment(); }
    ~RunningProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(StartLimitMs);
        }
    }
};

// Rows enough that their walk lasts seconds, named "Row 0000001" on.
constexpr int LongTableRows = 3000000;

QStringList panelOf(int rows, const QString &sqlArea, const QString &sqlPopulation,
                    const QString &walkArea, const QString &walkPopulation)
{
    return {u"Amount of lines: %1"_s.arg(rows),
            u"Sum of area, Solution 1 (SQL)"_s + sqlArea,
            u"Sum of population, Solution 1 (SQL)"_s + sqlPopulation,
            u"Solution 1 : SQL"_s,
            u"Solution 2 : Buckle"_s,
            u"Sum of area, Solution 2 (Buckle): "_s + walkArea,
            u"Sum of population, Solution 2 (Buckle): "_s + walkPopulation,
            u"Sum"_s,
            u"Amount of lines"_s};
}

// The file's bytes, to tell that nothing was written to it.
QByteArray digestOf(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// Another program's lock on a file without a write-ahead log: the program's statements on it
// wait inside SQLite (up to its busy timeout) until the lock is released.
class FileLock
{
public:
    explicit FileLock(const QString &file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"lock"_s);
        db.setDatabaseName(file);
        m_held = db.open() && QSqlQuery(db).exec(u"BEGIN EXCLUSIVE"_s);
    }
    ~FileLock() { release(); }
    bool isHeld() const { return m_held; }
    void release()
    {
        if (!QSqlDatabase::contains(u"lock"_s))
            return;
        QSqlDatabase::database(u"lock"_s).close();
        QSqlDatabase::removeDatabase(u"lock"_s);
        m_held = false;
    }

private:
    bool m_held = false;
};

// The country table of a database on the test server, locked by a session of the test's own
// from the moment this is made, as another program locks it: every statement that reads the
// table waits there until the lock is released.
class TableLock
{
public:
    explicit TableLock(const QString &database)
    {
        const auto pg = testing::postgresSettings();
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, u"tablelock"_s);
        db.setHostName(pg.value(u"host"_s));
        db.setPort(pg.value(u"port"_s).toInt());
        db.setUserName(pg.value(u"user"_s));
        db.setPassword(pg.value(u"password"_s));
        db.setDatabaseName(database);
        m_held = db.open() && db.transaction() &&
                 QSqlQuery(db).exec(u"LOCK TABLE country IN ACCESS EXCLUSIVE MODE"_s);
    }
    ~TableLock() { release(); }
    bool isHeld() const { return m_held; }
    // True while another session waits for the lock.
    bool isWaitedFor() const
    {
        QSqlQuery query(QSqlDatabase::database(u"tablelock"_s));
        return query.exec(u"SELECT count(*) FROM pg_locks WHERE NOT granted"
                          " AND relation = 'country'::regclass"_s) &&
               query.next() && query.value(0).toInt() > 0;
    }
    // Waits until another session waits for the lock (true), or until none does.
    bool waitForWaiting() const { return waitForWaitedFor(true); }
    bool waitForNoneWaiting() const { return waitForWaitedFor(false); }
    // True while another session of the database is in a transaction, or runs a statement.
    bool isOtherSessionBusy() const
    {
        QSqlQuery query(QSqlDatabase::database(u"tablelock"_s));
        return !query.exec(
                   u"SELECT count(*) FROM pg_stat_activity WHERE datname ="
                   " current_database() AND pid <> pg_backend_pid() AND state <> 'idle'"_s) ||
               !query.next() || query.value(0).toInt() > 0;
    }
    void release()
    {
        if (!QSqlDatabase::contains(u"tablelock"_s))
            return;
        QSqlDatabase::database(u"tablelock"_s).close();
        QSqlDatabase::removeDatabase(u"tablelock"_s);
        m_held = false;
    }

private:
    bool waitForWaitedFor(bool waited) const
    {
        for (QDeadlineTimer deadline(StartLimitMs); !deadline.hasExpired(); QTest::qWait(20)) {
            if (isWaitedFor() == waited)
                return true;
        }
        return false;
    }

    bool m_held = false;
};

// The cursor the X server shows, watched through XFixes from the moment this is made.
class CursorWatch
{
public:
    explicit CursorWatch(const QString &display) : m_connection(display)
    {
        if (!m_connection.isOpen())
            return;
        xcb_connection_t *c = m_connection.get();
        free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
        const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (!extension || !extension->present)
            return;
        m_notify = uint8_t(extension->first_event + XCB_XFIXES_CURSOR_NOTIFY);
        xcb_xfixes_select_cursor_input(c, m_connection.root(),
                                       XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
        m_first = image();
    }
    bool isOpen() const { return !m_first.isEmpty(); }
    // Waits until the cursor shown is another than the first (true), or again the first.
    bool waitForOther() { return waitFor(false); }
    bool waitForFirst() { return waitFor(true); }
    // True when the cursor shown now is another than the first.
    bool showsOther() const { return image() != m_first; }

private:
    // The pixels of the cursor shown now.
    QByteArray image() const
    {
        xcb_connection_t *c = m_connection.get();
        xcb_xfixes_get_cursor_image_reply_t *reply =
            xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
        if (!reply)
            return {};
        const QByteArray pixels(
            reinterpret_cast<const char *>(xcb_xfixes_get_cursor_image_cursor_image(reply)),
            qsizetype(xcb_xfixes_get_cursor_image_cursor_image_length(reply) * 4));
        free(reply);
        return pixels;
    }
    bool waitFor(bool first)
    {
        // Listening began before the first look: a change since is still heard.
        if ((image() == m_first) == first)
            return true;
        while (xcb_generic_event_t *event = m_connection.waitForEvent()) {
            const bool changed = (event->response_type & 0x7f) == m_notify;
            free(event);
            if (changed && (image() == m_first) == first)
                return true;
        }
        return false;
    }

    XConnection m_connection;
    uint8_t m_notify = 0;
    QByteArray m_first;
};

// Covers a part of the window with a window of a solid colour, uncovers it, and waits until
// the program has drawn all of that part again; true when no pixel of the colour is left there.
bool repaintsWhenUncovered(const QString &display, const QString &window, const QRect &part)
{
    const XConnection connection(display);
    if (!connection.isOpen())
        return false;
    xcb_connection_t *c = connection.get();
    free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const xcb_query_extension_reply_t *damageExtension = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damageExtension || !damageExtension->present)
        return false;
    const xcb_window_t program = window.toUInt();
    xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, program, connection.root(), 0, 0), nullptr);
    if (!place)
        return false;
    constexpr uint32_t Magenta = 0xff00ff;
    const xcb_window_t cover = xcb_generate_id(c);
    const uint32_t values[] = {Magenta, 1, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, connection.root(),
                      int16_t(place->dst_x + part.x()), int16_t(place->dst_y + part.y()),
                      uint16_t(part.width()), uint16_t(part.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    free(place);
    xcb_map_window(c, cover);
    xcb_flush(c);
    // The server fills a window with its colour before it tells it is exposed.
    bool shown = false;
    while (!shown) {
        xcb_generic_event_t *event = connection.waitForEvent();
        if (!event)
            return false;
        shown = (event->response_type & 0x7f) == XCB_EXPOSE;
        free(event);
    }
    // Every drawing into the program's window from now on is told, with its rectangle.
    const xcb_damage_damage_t damage = xcb_generate_id(c);
    xcb_damage_create(c, damage, program, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_destroy_window(c, cover);
    xcb_flush(c);
    QRegion drawn;
    while (!drawn.contains(part)) {
        xcb_generic_event_t *event = connection.waitForEvent();
        if (!event)
            return false;
        if ((event->response_type & 0x7f) == damageExtension->first_event + XCB_DAMAGE_NOTIFY) {
            const xcb_rectangle_t &area =
                reinterpret_cast<const xcb_damage_notify_event_t *>(event)->area;
            drawn += QRect(area.x, area.y, area.width, area.height);
        }
        free(event);
    }
    xcb_get_image_reply_t *image = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, program, int16_t(part.x()), int16_t(part.y()),
                      uint16_t(part.width()), uint16_t(part.height()), ~0U),
        nullptr);
    if (!image || image->depth != 24 ||
        xcb_get_image_data_length(image) != part.width() * part.height() * 4) {
        free(image);
        return false;
    }
    const auto *pixels = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image));
    const bool repainted =
        std::none_of(pixels, pixels + part.width() * part.height(),
                     [](uint32_t pixel) { return (pixel & 0xffffff) == Magenta; });
    free(image);
    return repainted;
}

} // namespace

class tst_CalculateProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void shouldShowTheFiveResultsToAScreenReaderOnClick();
    void shouldShowFiguresOfOneStateWhileAnotherClientRenamesARow();
    void shouldAnswerTheUserDuringALongWalk_data();
    void shouldAnswerTheUserDuringALongWalk();
    void shouldMarkTheWalkTotalsOfAnEarlierClickWhenTheWalkFails();
    void shouldAnswerTheDesktopWhileAStatementWaits_data();
    void shouldAnswerTheDesktopWhileAStatementWaits();
    void shouldAnswerTheDesktopWhileAServerStatementWaits_data();
    void shouldAnswerTheDesktopWhileAServerStatementWaits();

private:
    QTemporaryDir m_longTableFolder;
    QString m_longTable;
};

void tst_CalculateProgram::initTestCase()
{
    for (const QString &tool : {u"Xvfb"_s, u"xdotool"_s, u"dbus-daemon"_s})
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(),
                 qPrintable(tool + u" is needed (tools/test.sh installs it)"_s));
    QVERIFY2(!QStandardPaths::findExecutable(u"python3"_s, {u"/usr/bin"_s}).isEmpty() &&
                 QFile::exists(QString::fromLatin1(AccessibilityBus::Launcher)),
             "python3-pyatspi and at-spi2-core are needed (tools/test.sh installs them)");
    // Made once: the tests of a long walk only read it.
    m_longTable = m_longTableFolder.filePath(u"long.sqlite"_s);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"long"_s);
        db.setDatabaseName(m_longTable);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(WorldTable.first()));
        QVERIFY(query.exec(u"INSERT INTO country WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL"
                           " SELECT i + 1 FROM n WHERE i < %1) SELECT printf('Row %07d', i), 'C',"
                           " i, 1 FROM n"_s.arg(LongTableRows)));
    }
    QSqlDatabase::removeDatabase(u"long"_s);
}

void tst_CalculateProgram::shouldShowTheFiveResultsToAScreenReaderOnClick()
{
    // Given the program started on a country table, read by a screen reader
    XServer server;
    QVERIFY2(!server.display().isEmpty(), "Xvfb did not start");
    Home home;
    home.createDatabase(WorldTable);
    const AccessibilityBus bus(home.environment(server.display()));
    QVERIFY2(bus.isRunning(), "the accessibility bus did not start");
    QProcess program;
    program.setProcessEnvironment(bus.environment());
    program.start(QStringLiteral(COUNTRYSUM_EXECUTABLE), {});
    const QStringList windows = waitForWindows(server.display(), u"^Sum of field at DBGrid$"_s);
    QCOMPARE(windows.size(), 1);
    QString tree;
    QCOMPARE(panelTexts(bus.environment(), &tree),
             (QStringList{u"Amount of lines: 0"_s, u"Sum of area, Solution 1 (SQL)"_s,
                          u"Sum of population, Solution 1 (SQL)"_s, u"Solution 1 : SQL"_s,
                          u"Solution 2 : Buckle"_s, u"Sum of area, Solution 2 (Buckle): 0"_s,
                          u"Sum of population, Solution 2 (Buckle): 0"_s, u"Sum"_s,
                          u"Amount of lines"_s}));

    // When Calculate is clicked with the mouse
    QVERIFY(xdotool(server.display(), QStringList{u"mousemove"_s, u"--window"_s, windows.first()} +
                                          CalculateCentre + QStringList{u"click"_s, u"1"_s}));

    // Then the count, the engine's sums and the walk's totals are read beside each other
    const QStringList expected = {u"Amount of lines: 3"_s,
                                  u"Sum of area, Solution 1 (SQL): 147884224.5"_s,
                                  u"Sum of population, Solution 1 (SQL): 8040377663.5"_s,
                                  u"Solution 1 : SQL"_s,
                                  u"Solution 2 : Buckle"_s,
                                  u"Sum of area, Solution 2 (Buckle): 147884224"_s,
                                  u"Sum of population, Solution 2 (Buckle): 8040377663"_s,
                                  u"Sum"_s,
                                  u"Amount of lines"_s};
    QVERIFY2(panelShows(bus.environment(), expected, &tree),
             qPrintable(u"the screen reader found:\n"_s + tree));

    program.terminate();
    program.waitForFinished(StartLimitMs);
}

void tst_CalculateProgram::shouldShowFiguresOfOneStateWhileAnotherClientRenamesARow()
{
    // Given the program started on a table long enough that its walk takes a while, in a file
    // with a write-ahead log as the built-in database has
    XServer server;
    QVERIFY2(!server.display().isEmpty(), "Xvfb did not start");
    Home home;
    QVERIFY(QFile::copy(m_longTable, home.path(u"countries.sqlite"_s)));
    const QString file =
        home.createDatabase({u"PRAGMA journal_mode = WAL"_s, u"CREATE TABLE beat (x)"_s});
    const AccessibilityBus bus(home.environment(server.display()));
    QVERIFY2(bus.isRunning(), "the accessibility bus did not start");
    QProcess program;
    program.setProcessEnvironment(bus.environment());
    program.start(QStringLiteral(COUNTRYSUM_EXECUTABLE), {});
    const QStringList windows = waitForWindows(server.display(), u"^Sum of field at DBGrid$"_s);
    QCOMPARE(windows.size(), 1);
    QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"other"_s);
    other.setDatabaseName(file);
    QVERIFY(other.open());
    QSqlQuery query(other);
    // A reader holding an older state keeps the log from being copied back whole: that tells a
    // walk is on.
    const auto walking = [&] {
        return query.exec(u"PRAGMA wal_checkpoint(PASSIVE)"_s) && query.next() &&
               query.value(1).toInt() != query.value(2).toInt();
    };

    // When Calculate is clicked, and another client renames the first row past the walk's
    // place while the walk goes on
    QVERIFY(xdotool(server.display(), QStringList{u"mousemove"_s, u"--window"_s, windows.first()} +
                                          CalculateCentre + QStringList{u"click"_s, u"1"_s}));
    bool began = false;
    for (QDeadlineTimer deadline(StartLimitMs); !began && !deadline.hasExpired();
         QTest::qWait(20)) {
        QVERIFY(query.exec(u"INSERT INTO beat VALUES (1)"_s));
        began = walking();
    }
    QVERIFY2(began, "the walk did not begin");
    QVERIFY(query.exec(u"UPDATE country SET Name = 'Row 9999999' WHERE Name = 'Row 0000001'"_s));
    QVERIFY2(walking(), "the walk ended before the row was renamed");

    // Then the count, the engine's sums and the walk's totals are all of the state before it
    const QString area = QString::number(qint64(LongTableRows) * (LongTableRows + 1) / 2);
    const QString population = QString::number(LongTableRows);
    const QStringList expected =
        panelOf(LongTableRows, u": "_s + area, u": "_s + population, area, population);
    QString tree;
    QVERIFY2(panelShows(bus.environment(), expected, &tree),
             qPrintable(u"the screen reader found:\n"_s + tree));

    query.finish();
    other.close();
    program.terminate();
    program.waitForFinished(StartLimitMs);
    other = {};
    QSqlDatabase::removeDatabase(u"other"_s);
}

void tst_CalculateProgram::shouldAnswerTheUserDuringALongWalk_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("Esc stops the command") << u"Escape"_s;
    QTest::newRow("a close request stops it and ends the program") << u"close"_s;
    QTest::newRow("the desktop's ping is answered") << u"ping"_s;
}

void tst_CalculateProgram::shouldAnswerTheUserDuringALongWalk()
{
    QFETCH(QString, action);
    // Given the program on a table whose walk lasts seconds
    const QByteArray digest = digestOf(m_longTable);
    RunningProgram program;
    QVERIFY2(program.start(m_longTable), "the program did not start under Xvfb");

    // When Calculate is clicked, and the action taken at once, while the command runs
    QVERIFY(program.clickCalculate());
    const QString &display = program.server.display();
    if (action == u"close"_s) {
        QVERIFY(requestClose(display, program.window));
        // Then the program ends as Quit ends it, the file as it was
        QVERIFY(program.process.waitForFinished(StartLimitMs));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        QCOMPARE(digestOf(m_longTable), digest);
        return;
    }
    if (action == u"ping"_s) {
        // Then the window answers, and the walk goes on until Esc stops it
        QVERIFY2(answersPing(display, program.window), "no answer to the ping");
    }
    QVERIFY(xdotool(display, {u"key"_s, u"Escape"_s}));
    // Then the command stops where Esc found it: in the walk, or in the count or the sums that
    // SQLite works on meanwhile, whose figures then stay as they were before the click. The
    // grid goes back to the first row, the walk's totals stay as they were before the click,
    // marked as not this click's, and no box is shown
    const QString unavailable = u"0 (unavailable)"_s;
    const QString area = u": %1"_s.arg(qint64(LongTableRows) * (LongTableRows + 1) / 2);
    const QString population = u": %1"_s.arg(LongTableRows);
    const QList<QStringList> stopped = {
        panelOf(LongTableRows, area, population, unavailable, unavailable),
        panelOf(LongTableRows, {}, {}, unavailable, unavailable),
        panelOf(0, {}, {}, unavailable, unavailable)};
    QString tree;
    bool backAtFirstRow = false;
    for (QDeadlineTimer deadline(StartLimitMs); !backAtFirstRow && !deadline.hasExpired();
         QTest::qWait(100)) {
        backAtFirstRow = stopped.contains(panelTexts(program.environment(), &tree)) &&
                         tree.contains(u"|Row 0000001\n"_s);
    }
    QVERIFY2(backAtFirstRow, qPrintable(u"the screen reader found:\n"_s + tree));
    QVERIFY2(shownWindows(display, u"^Countrysum$"_s).isEmpty(), "an error box is shown");
    // And Calculate clicked again runs to its end
    QVERIFY(program.clickCalculate());
    QVERIFY2(panelShows(program.environment(),
                        panelOf(LongTableRows, area, population, area.mid(2), population.mid(2)),
                        &tree),
             qPrintable(u"the screen reader found:\n"_s + tree));
    QVERIFY2(shownWindows(display, u"^Countrysum$"_s).isEmpty(), "an error box is shown");
}

void tst_CalculateProgram::shouldMarkTheWalkTotalsOfAnEarlierClickWhenTheWalkFails()
{
    // Given the program after a Calculate, and another client that then adds a row and writes
    // a text into an Area, where the walk stops
    RunningProgram program;
    const QString file = program.home.createDatabase(WorldTable);
    QVERIFY2(program.start(file), "the program did not start under Xvfb");
    QVERIFY(program.clickCalculate());
    const QStringList first =
        panelOf(3, u": 147884224.5"_s, u": 8040377663.5"_s, u"147884224"_s, u"8040377663"_s);
    QString tree;
    QVERIFY2(panelShows(program.environment(), first, &tree),
             qPrintable(u"the screen reader found:\n"_s + tree));
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"other"_s);
        other.setDatabaseName(file);
        QVERIFY(other.open());
        QSqlQuery query(other);
        QVERIFY(query.exec(u"INSERT INTO country VALUES ('Atlantis', NULL, 1, 2)"_s));
        QVERIFY(query.exec(u"UPDATE country SET Area = 'wide' WHERE Name = 'India'"_s));
    }
    QSqlDatabase::removeDatabase(u"other"_s);

    // When Calculate is clicked again
    QVERIFY(program.clickCalculate());

    // Then beside this click's count and sums, the walk's totals of the first click show as
    // unavailable
    const QString unavailable = u" (unavailable)"_s;
    const QStringList failed = panelOf(4, u": 144596962.5"_s, u": 8040377665.5"_s,
                                       u"147884224"_s + unavailable, u"8040377663"_s + unavailable);
    QVERIFY2(panelShows(program.environment(), failed, &tree),
             qPrintable(u"the screen reader found:\n"_s + tree));
}

void tst_CalculateProgram::shouldAnswerTheDesktopWhileAStatementWaits_data()
{
    QTest::addColumn<QString>("check");
    QTest::newRow("the desktop's ping is answered") << u"ping"_s;
    QTest::newRow("the busy cursor shows, until the command ends") << u"cursor"_s;
    QTest::newRow("the grid repaints when uncovered") << u"repaint"_s;
}

void tst_CalculateProgram::shouldAnswerTheDesktopWhileAStatementWaits()
{
    QFETCH(QString, check);
    // Given the program on a country table, the pointer over Calculate, and another program
    // that then locks the file: Calculate's statements wait inside SQLite, as a count or sums
    // over a large table work inside it, until the lock is released
    RunningProgram program;
    const QString file = program.home.createDatabase(WorldTable);
    QVERIFY2(program.start(file), "the program did not start under Xvfb");
    const QString &display = program.server.display();
    QVERIFY(xdotool(display,
                    QStringList{u"mousemove"_s, u"--window"_s, program.window} + CalculateCentre));
    CursorWatch cursor(display);
    QVERIFY2(cursor.isOpen(), "XFixes does not show the cursor");
    FileLock lock(file);
    QVERIFY(lock.isHeld());

    // When Calculate is clicked, and the busy cursor shows: the command runs
    QVERIFY(xdotool(display, {u"click"_s, u"1"_s}));
    QVERIFY2(cursor.waitForOther(), "the busy cursor did not show");

    // Then while the statement waits, the window answers the desktop
    if (check == u"ping"_s)
        QVERIFY2(answersPing(display, program.window), "no answer to the ping");
    if (check == u"repaint"_s) {
        QVERIFY2(repaintsWhenUncovered(display, program.window, {60, 60, 400, 300}),
                 "the grid was not drawn again");
    }
    // ... the command still running, with no box shown
    QVERIFY2(cursor.showsOther(), "the command ended while the file was locked");
    QVERIFY2(shownWindows(display, u"^Countrysum$"_s).isEmpty(), "an error box is shown");
    // And once the lock is released, the command ends with this click's figures
    lock.release();
    const QStringList expected =
        panelOf(3, u": 147884224.5"_s, u": 8040377663.5"_s, u"147884224"_s, u"8040377663"_s);
    QString tree;
    QVERIFY2(panelShows(program.environment(), expected, &tree),
             qPrintable(u"the screen reader found:\n"_s + tree));
    // ... and the cursor as it was before
    QVERIFY2(cursor.waitForFirst(), "the busy cursor stayed");
}

void tst_CalculateProgram::shouldAnswerTheDesktopWhileAServerStatementWaits_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("the desktop's ping is answered") << u"ping"_s;
    QTest::newRow("Esc stops the command, its statement cancelled on the server") << u"Escape"_s;
    QTest::newRow("a close request cancels it and ends the program") << u"close"_s;
}

void tst_CalculateProgram::shouldAnswerTheDesktopWhileAServerStatementWaits()
{
    QFETCH(QString, action);
    if (testing::postgresSettings().isEmpty())
        QSKIP("no PostgreSQL server configured (COUNTRYSUM_TEST_PG)");
    // Given the program on a country table on the server, showing its rows, the pointer over
    // Calculate, and another session that then locks the table: Calculate's first statement
    // waits on the server until the lock is released
    testing::Fixture fixture(testing::testEngine(u"postgres"_s));
    const QString database = fixture.createCountries(
        u"countries"_s, {u"'China', 'Beijing', 9596961, 1411750000"_s,
                         u"'India', 'New Delhi', 3287263, 1428627663"_s,
                         u"'Rest of the world', NULL, 135000000.5, 5200000000.5"_s});
    const auto pg = testing::postgresSettings();
    RunningProgram program;
    // A bound far past the test's: the statement ends with the lock, never with the clock.
    program.home.writeAliases(u"[DBDEMOS]\nDRIVER = POSTGRES\nHOST = %1\nPORT = %2\n"
                              "DATABASE = %3\nTIMEOUT = 3600\n"_s.arg(
                                  pg.value(u"host"_s), pg.value(u"port"_s), database));
    QVERIFY2(program.startOnAliases({{u"PGUSER"_s, pg.value(u"user"_s)}}),
             "the program did not start under Xvfb");
    QString tree;
    bool shown = false;
    for (QDeadlineTimer deadline(StartLimitMs); !shown && !deadline.hasExpired();
         QTest::qWait(100)) {
        panelTexts(program.environment(), &tree);
        shown = tree.contains(u"|China\n"_s);
    }
    QVERIFY2(shown, qPrintable(u"the screen reader found:\n"_s + tree));
    const QString &display = program.server.display();
    QVERIFY(xdotool(display,
                    QStringList{u"mousemove"_s, u"--window"_s, program.window} + CalculateCentre));
    CursorWatch cursor(display);
    QVERIFY2(cursor.isOpen(), "XFixes does not show the cursor");
    TableLock lock(database);
    QVERIFY(lock.isHeld());

    // When Calculate is clicked, its statement waits for the lock, and the busy cursor shows
    QVERIFY(xdotool(display, {u"click"_s, u"1"_s}));
    QVERIFY2(lock.waitForWaiting(), "no statement waited for the lock");
    QVERIFY2(cursor.waitForOther(), "the busy cursor did not show");

    const QString unavailable = u"0 (unavailable)"_s;
    const QStringList thisClick =
        panelOf(3, u": 147884224.5"_s, u": 8040377663.5"_s, u"147884224"_s, u"8040377663"_s);
    if (action == u"close"_s) {
        // Then a close request, while the statement waits, cancels it on the server and ends
        // the program as Quit ends it, with no box shown, the lock still held
        QVERIFY(requestClose(display, program.window));
        QVERIFY(program.process.waitForFinished(StartLimitMs));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        QVERIFY2(lock.waitForNoneWaiting(), "the statement still waits for the lock");
        QVERIFY(lock.isHeld());
        return;
    }
    if (action == u"Escape"_s) {
        // Then Esc, while the statement waits, cancels it on the server: the command ends at
        // once, the lock still held, with no box shown; the count and sums as they were before
        // the click, the walk's totals as a stopped walk leaves them (those from before the
        // click, marked as not this click's), the grid on its first row, and the program's
        // read-only transaction over
        QVERIFY(xdotool(display, {u"key"_s, action}));
        QVERIFY2(lock.waitForNoneWaiting(), "the statement still waits for the lock");
        QVERIFY2(cursor.waitForFirst(), "the busy cursor stayed");
        const QStringList stopped = panelOf(0, {}, {}, unavailable, unavailable);
        bool stoppedShown = false;
        for (QDeadlineTimer deadline(StartLimitMs); !stoppedShown && !deadline.hasExpired();
             QTest::qWait(100)) {
            stoppedShown =
                panelTexts(program.environment(), &tree) == stopped && tree.contains(u"|China\n"_s);
        }
        QVERIFY2(stoppedShown, qPrintable(u"the screen reader found:\n"_s + tree));
        QVERIFY2(shownWindows(display, u"^Countrysum$"_s).isEmpty(), "an error box is shown");
        QVERIFY2(!lock.isOtherSessionBusy(), "the program's session is still in a transaction");
        QVERIFY(lock.isHeld());
        // And once the lock is released, Calculate clicked again shows this click's figures
        lock.release();
        QVERIFY(program.clickCalculate());
        QVERIFY2(panelShows(program.environment(), thisClick, &tree),
                 qPrintable(u"the screen reader found:\n"_s + tree));
        QVERIFY2(shownWindows(display, u"^Countrysum$"_s).isEmpty(), "an error box is shown");
        return;
    }
    // Then while the statement waits, the window answers the desktop
    QVERIFY2(answersPing(display, program.window), "no answer to the ping");
    // ... the command still running, its statement still waiting, with no box shown
    QVERIFY2(cursor.showsOther(), "the command ended while the table was locked");
    QVERIFY2(lock.isWaitedFor(), "the statement stopped waiting");
    QVERIFY2(shownWindows(display, u"^Countrysum$"_s).isEmpty(), "an error box is shown");
    // And once the lock is released, the command ends with this click's count and sums, and
    // the walk's totals
    lock.release();
    QVERIFY2(panelShows(program.environment(), thisClick, &tree),
             qPrintable(u"the screen reader found:\n"_s + tree));
    // ... the cursor as it was before, and no box shown
    QVERIFY2(cursor.waitForFirst(), "the busy cursor stayed");
    QVERIFY2(shownWindows(display, u"^Countrysum$"_s).isEmpty(), "an error box is shown");
}

QTEST_GUILESS_MAIN(tst_CalculateProgram)
#include "tst_calculateprogram.moc"
