#pragma once

// What an end-to-end test needs to run the real program: a virtual X server of its own, a
// temporary home with a country database and its alias file, xdotool for the user's hands and
// a session bus with the accessibility bus on it for a screen reader's eyes.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <poll.h>
#include <xcb/xcb.h>

#include <cstring>

#include <optional>

namespace testing {

using namespace Qt::Literals::StringLiterals;

// Generous limits for waiting on other processes; nothing is measured against them.
constexpr int StartLimitMs = 30000;

// A virtual X server on a free display, for the time of one test.
class XServer
{
public:
    XServer()
    {
        // The server picks a free display and writes its number once it accepts clients.
        m_server.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s,
                                   u"0"_s, u"1280x1024x24"_s});
        if (!m_server.waitForStarted(StartLimitMs))
            return;
        while (!m_server.canReadLine() && m_server.waitForReadyRead(StartLimitMs)) {
        }
        const QByteArray number = m_server.readLine().trimmed();
        if (!number.isEmpty())
            m_display = u":"_s + QString::fromLatin1(number);
    }
    ~XServer()
    {
        m_server.terminate();
        m_server.waitForFinished(StartLimitMs);
    }
    // ":N", or empty when the server could not start.
    QString display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

// A temporary home with a country database and the alias file that points at it.
class Home
{
public:
    Home()
    {
        for (const char *folder : {"config", "data", "runtime"})
            QDir(m_dir.path()).mkpath(QString::fromLatin1(folder));
        QFile::setPermissions(path(u"runtime"_s),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Makes a SQLite database file by running the statements, points DBDEMOS at it and
    // returns its path.
    QString createDatabase(const QStringList &statements) const
    {
        const QString file = path(u"countries.sqlite"_s);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"home"_s);
            db.setDatabaseName(file);
            if (!db.open())
                qFatal("cannot create %s", qPrintable(file));
            QSqlQuery query(db);
            for (const QString &statement : statements) {
                if (!query.exec(statement))
                    qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
            }
        }
        QSqlDatabase::removeDatabase(u"home"_s);
        aliasTo(file);
        return file;
    }
    void writeAliases(const QString &text) const
    {
        QFile file(path(u"aliases.ini"_s));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the alias file");
        file.write(text.toUtf8());
    }
    void aliasTo(const QString &databaseFile) const
    {
        writeAliases(u"[DBDEMOS]\nDRIVER = SQLITE\nPATH = %1\n"_s.arg(databaseFile));
    }

    // The program's environment: this home, the alias file, the display, 120 ppi.
    QProcessEnvironment environment(const QString &display) const
    {
        QProcessEnvironment env;
        env.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
        env.insert(u"HOME"_s, m_dir.path());
        env.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, path(u"data"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, path(u"runtime"_s));
        env.insert(u"DBENGINE_CONFIG"_s, path(u"aliases.ini"_s));
        env.insert(u"DISPLAY"_s, display);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"QT_FONT_DPI"_s, u"120"_s);
        return env;
    }

private:
    QTemporaryDir m_dir;
};

// Runs xdotool on the display; its output, or nothing when it failed or found nothing.
inline std::optional<QString> xdotool(const QString &display, const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, display);
    tool.setProcessEnvironment(env);
    tool.start(u"xdotool"_s, arguments);
    if (!tool.waitForFinished(StartLimitMs) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

// A connection to the display for the time of one request, with the atoms it names.
class XConnection
{
public:
    explicit XConnection(const QString &display)
        : m_connection(xcb_connect(display.toLatin1().constData(), nullptr))
    {
    }
    ~XConnection() { xcb_disconnect(m_connection); }
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;

    bool isOpen() const { return !xcb_connection_has_error(m_connection); }
    xcb_connection_t *get() const { return m_connection; }
    xcb_window_t root() const
    {
        return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    xcb_atom_t atom(const char *name) const
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return result;
    }
    // Sends a WM_PROTOCOLS message of the protocol named to the window's owner, and returns
    // once the server has taken it (true) or refused it.
    bool sendProtocol(const QString &window, const char *protocol, uint32_t time) const
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window.toUInt();
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom(protocol);
        message.data.data32[1] = time;
        message.data.data32[2] = message.window;
        xcb_generic_error_t *error = xcb_request_check(
            m_connection,
            xcb_send_event_checked(m_connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                                   reinterpret_cast<const char *>(&message)));
        free(error);
        return !error;
    }
    // The next event, waited for up to the limit; nullptr after that. Free it.
    xcb_generic_event_t *waitForEvent(int limitMs = StartLimitMs) const
    {
        pollfd socket{.fd = xcb_get_file_descriptor(m_connection), .events = POLLIN, .revents = 0};
        for (QDeadlineTimer deadline(limitMs); !deadline.hasExpired();) {
            if (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
                return event;
            if (xcb_connection_has_error(m_connection))
                return nullptr;
            poll(&socket, 1, int(deadline.remainingTime()));
        }
        return nullptr;
    }

private:
    xcb_connection_t *m_connection;
};

// The top-level windows shown now whose title matches the pattern. With no window manager the
// program's windows are the root window's children. A window that goes while it is looked at
// is taken as not shown: its requests fail in replies that are only read, never fatal (which is
// why this is not xdotool's search, which exits at the first such error).
inline QStringList shownWindows(const XConnection &connection, const QRegularExpression &pattern,
                                QList<xcb_window_t> *others = nullptr)
{
    xcb_connection_t *c = connection.get();
    xcb_query_tree_reply_t *tree =
        xcb_query_tree_reply(c, xcb_query_tree(c, connection.root()), nullptr);
    if (!tree)
        return {};
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    const xcb_atom_t netName = connection.atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = connection.atom("UTF8_STRING");
    QStringList found;
    for (int i = 0; i < count; ++i) {
        const xcb_window_t window = children[i];
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        QString title;
        for (const auto &[property, type] :
             {std::pair{netName, utf8},
              std::pair{xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_ANY)}}) {
            xcb_get_property_reply_t *reply = xcb_get_property_reply(
                c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr);
            if (reply && xcb_get_property_value_length(reply) > 0) {
                title = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply)),
                                          xcb_get_property_value_length(reply));
            }
            free(reply);
            if (!title.isEmpty())
                break;
        }
        if (viewable && pattern.match(title).hasMatch())
            found.append(QString::number(window));
        else if (others)
            others->append(window);
    }
    free(tree);
    return found;
}

inline QStringList shownWindows(const QString &display, const QString &caption)
{
    const XConnection connection(display);
    return connection.isOpen() ? shownWindows(connection, QRegularExpression(caption))
                               : QStringList();
}

// The windows whose title matches the pattern, once at least one is shown; empty when none is
// after StartLimitMs. Each look follows news from the X server of a window made, shown or
// renamed: nothing is polled.
inline QStringList waitForWindows(const QString &display, const QString &caption)
{
    const XConnection connection(display);
    if (!connection.isOpen())
        return {};
    const QRegularExpression pattern(caption);
    xcb_connection_t *c = connection.get();
    // Listen first, then look: what changes in between is still heard.
    const uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, connection.root(), XCB_CW_EVENT_MASK, &rootEvents);
    QList<xcb_window_t> watched;
    for (QDeadlineTimer deadline(StartLimitMs); !deadline.hasExpired();) {
        QList<xcb_window_t> others;
        const QStringList found = shownWindows(connection, pattern, &others);
        if (!found.isEmpty())
            return found;
        // A window not shown yet, or not named so yet, tells when it is.
        const uint32_t windowEvents =
            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        for (const xcb_window_t window : std::as_const(others)) {
            if (!watched.contains(window)) {
                xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &windowEvents);
                watched.append(window);
            }
        }
        xcb_flush(c);
        xcb_generic_event_t *event = connection.waitForEvent(int(deadline.remainingTime()));
        if (!event)
            return {};
        free(event);
    }
    return {};
}

// Asks the window to close, as its title bar's close button does; true once the server has
// taken the request.
inline bool requestClose(const QString &display, const QString &window)
{
    const XConnection connection(display);
    return connection.isOpen() &&
           connection.sendProtocol(window, "WM_DELETE_WINDOW", XCB_CURRENT_TIME);
}

// Pings the window as a desktop does (_NET_WM_PING) and waits for its answer, which comes back
// to the root window; true once it has come.
inline bool answersPing(const QString &display, const QString &window)
{
    const XConnection connection(display);
    if (!connection.isOpen())
        return false;
    // The answer goes to those who watch the root window's structure, or redirect what is in it.
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_generic_error_t *error = xcb_request_check(
        connection.get(), xcb_change_window_attributes_checked(connection.get(), connection.root(),
                                                               XCB_CW_EVENT_MASK, &events));
    free(error);
    const uint32_t stamp = 0x5eed;
    if (error || !connection.sendProtocol(window, "_NET_WM_PING", stamp))
        return false;
    const xcb_atom_t ping = connection.atom("_NET_WM_PING");
    while (xcb_generic_event_t *event = connection.waitForEvent()) {
        const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
        const bool answer = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                            message->data.data32[0] == ping && message->data.data32[1] == stamp;
        free(event);
        if (answer)
            return true;
    }
    return false;
}

// Waits until the window is no longer shown (unmapped or destroyed); false when it still is
// after StartLimitMs. The X server tells of the change: nothing is polled.
inline bool waitForWindowGone(const QString &display, const QString &window)
{
    const XConnection connection(display);
    if (!connection.isOpen())
        return false;
    const xcb_window_t id = window.toUInt();
    // Listen first, then look: a change between the two is still heard.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection.get(), id, XCB_CW_EVENT_MASK, &mask);
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
        connection.get(), xcb_get_window_attributes(connection.get(), id), nullptr);
    bool gone = !attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    while (!gone) {
        xcb_generic_event_t *event = connection.waitForEvent();
        if (!event)
            return false;
        const uint8_t type = event->response_type & 0x7f;
        gone = type == XCB_UNMAP_NOTIFY || type == XCB_DESTROY_NOTIFY;
        free(event);
    }
    return true;
}

// A session bus with the accessibility bus on it, for the time of one test. Programs started
// with environment() on it are read by assistive technology.
class AccessibilityBus
{
public:
    static constexpr const char *Launcher = "/usr/libexec/at-spi-bus-launcher";

    explicit AccessibilityBus(QProcessEnvironment env) : m_env(std::move(env))
    {
        m_bus.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        if (!m_bus.waitForStarted(StartLimitMs))
            return;
        while (!m_bus.canReadLine() && m_bus.waitForReadyRead(StartLimitMs)) {
        }
        const QString address = QString::fromLatin1(m_bus.readLine().trimmed());
        if (address.isEmpty())
            return;
        m_env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, address);
        m_launcher.setProcessEnvironment(m_env);
        m_launcher.start(QString::fromLatin1(Launcher), {u"--launch-immediately"_s});
        if (!m_launcher.waitForStarted(StartLimitMs))
            return;
        m_env.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        m_running = true;
    }
    ~AccessibilityBus()
    {
        m_launcher.terminate();
        m_launcher.waitForFinished(StartLimitMs);
        m_bus.terminate();
        m_bus.waitForFinished(StartLimitMs);
    }
    bool isRunning() const { return m_running; }
    // The environment given, with the bus's address and accessibility switched on.
    QProcessEnvironment environment() const { return m_env; }

private:
    QProcessEnvironment m_env;
    QProcess m_bus;
    QProcess m_launcher;
    bool m_running = false;
};

} // namespace testing
