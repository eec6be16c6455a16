#pragma once

// What an end-to-end test needs to run the real program: a virtual X server of its own, a
// temporary home with a country database and its alias file, xdotool for the user's hands and
// a session bus with the accessibility bus on it for a screen reader's eyes.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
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

// The windows whose caption matches, once at least one is shown.
inline QStringList waitForWindows(const QString &display, const QString &caption)
{
    const std::optional<QString> ids =
        xdotool(display, {u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--name"_s, caption});
    return ids ? ids->split(u'\n', Qt::SkipEmptyParts) : QStringList();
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
    // The next event, waited for up to StartLimitMs; nullptr after that. Free it.
    xcb_generic_event_t *waitForEvent() const
    {
        pollfd socket{.fd = xcb_get_file_descriptor(m_connection), .events = POLLIN, .revents = 0};
        for (QDeadlineTimer deadline(StartLimitMs); !deadline.hasExpired();) {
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
