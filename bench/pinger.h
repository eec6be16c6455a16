#pragma once

// A desktop's ping (_NET_WM_PING) sent to a window over and over from a thread and X connection
// of its own, each answer's wait measured, for the time the owner runs.

#include <xcb/xcb.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

class Pinger
{
public:
    using Clock = std::chrono::steady_clock;
    struct Ping
    {
        Clock::time_point sent;
        Clock::duration wait;
    };

    // Pings window every interval from now on, each ping once the one before has been answered.
    Pinger(xcb_window_t window, std::chrono::milliseconds interval)
        : m_window(window), m_interval(interval), m_thread([this] { run(); })
    {
    }
    Pinger(const Pinger &) = delete;
    Pinger &operator=(const Pinger &) = delete;
    ~Pinger()
    {
        m_stop = true;
        m_thread.join();
    }
    // Sends no more pings; the one on its way is still waited for, so the window's owner must
    // answer it until finished() is true.
    void stop() { m_stop = true; }
    bool finished() const { return m_finished; }
    // The pings answered so far.
    std::vector<Ping> pings() const
    {
        const std::lock_guard lock(m_mutex);
        return m_pings;
    }

private:
    void run()
    {
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            m_finished = true;
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        // The answer goes to the root window, for those who watch what is in it.
        const uint32_t events =
            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &events);
        const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
        const xcb_atom_t ping = atom(connection, "_NET_WM_PING");
        for (uint32_t stamp = 1; !m_stop; ++stamp) {
            const Clock::time_point sent = Clock::now();
            xcb_client_message_event_t message;
            std::memset(&message, 0, sizeof message);
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = m_window;
            message.type = protocols;
            message.data.data32[0] = ping;
            message.data.data32[1] = stamp;
            message.data.data32[2] = m_window;
            xcb_send_event(connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char *>(&message));
            xcb_flush(connection);
            bool answered = false;
            while (!answered) {
                xcb_generic_event_t *event = xcb_wait_for_event(connection);
                if (!event)
                    break;
                const auto *reply = reinterpret_cast<const xcb_client_message_event_t *>(event);
                answered = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                           reply->data.data32[0] == ping && reply->data.data32[1] == stamp;
                std::free(event);
            }
            if (!answered)
                break;
            {
                const std::lock_guard lock(m_mutex);
                m_pings.push_back({sent, Clock::now() - sent});
            }
            std::this_thread::sleep_until(sent + m_interval);
        }
        xcb_disconnect(connection);
        m_finished = true;
    }

    static xcb_atom_t atom(xcb_connection_t *connection, const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    const xcb_window_t m_window;
    const std::chrono::milliseconds m_interval;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    mutable std::mutex m_mutex;
    std::vector<Ping> m_pings;
    std::thread m_thread;
};

} // namespace bench
