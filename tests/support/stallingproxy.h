#pragma once

// A stand-in for the test server that stops answering when told.

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing {

// A loopback stand-in for the server: it passes connections on to the real one until told to
// stall; from then on it accepts connections and holds everything sent either way, as a
// server that stopped answering or a network that dropped every packet would. It can also
// stall only the connections open at that moment, as a network that lost one connection's
// packets does, while new connections pass; or only what the server sends on them, as when
// the answer is what was lost.
class StallingProxy
{
public:
    explicit StallingProxy(quint16 serverPort) : m_serverPort(serverPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t size = sizeof(address);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            qFatal("cannot listen on loopback");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~StallingProxy()
    {
        m_stopping = true;
        m_thread.join();
        for (const Pair &pair : m_pairs) {
            ::close(pair.client);
            ::close(pair.server);
        }
        ::close(m_listener);
    }

    quint16 port() const { return m_port; }
    // Holds everything on every connection, new ones too; false passes everything again.
    // Each of these returns once the proxy acts so: what is sent afterwards is held.
    void setStalled(bool stalled) { hold(stalled ? Held::Both : Held::Nothing, stalled); }
    // Holds everything on the connections open now; new ones pass.
    void stallOpenConnections() { hold(Held::Both, false); }
    // Holds what the server sends on the connections open now; the rest passes, unless
    // newOnesToo holds everything on new connections, as of a server that cannot be reached.
    void stallAnswers(bool newOnesToo = false) { hold(Held::Answers, newOnesToo); }

private:
    static sockaddr_in loopback(quint16 port)
    {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    enum class Held { Nothing, Both, Answers };

    struct Pair
    {
        int client;
        int server;
        unsigned number; // in the order accepted
        // What was read from one side and not yet taken by the other, which may be slow to
        // read: the proxy never waits for a side, so that it always hears the test.
        std::string toServer = {};
        std::string toClient = {};
    };

    // Holds that on the connections open now, and everything on new ones if newOnesToo.
    void hold(Held held, bool newOnesToo)
    {
        std::unique_lock lock(m_mutex);
        m_held = held;
        m_heldBefore = m_accepted;
        m_newHeld = newOnesToo;
        const unsigned asked = ++m_asked;
        m_acted.wait(lock, [&] { return m_seen >= asked; });
    }

    void run()
    {
        while (!m_stopping) {
            std::vector<pollfd> polled{{m_listener, POLLIN, 0}};
            std::unique_lock lock(m_mutex);
            const Held opened = m_held;
            const unsigned heldBefore = m_heldBefore;
            const bool newHeld = m_newHeld;
            m_seen = m_asked;
            lock.unlock();
            m_acted.notify_all();
            // One entry per direction of each connection: it waits to read when nothing of
            // that direction is pending, else to write it on.
            for (const Pair &pair : m_pairs) {
                const Held held = pair.number < heldBefore ? opened
                                  : newHeld                ? Held::Both
                                                           : Held::Nothing;
                const bool fromClient = held != Held::Both;
                const bool fromServer = held == Held::Nothing;
                polled.push_back(direction(pair.client, pair.server, pair.toServer, fromClient));
                polled.push_back(direction(pair.server, pair.client, pair.toClient, fromServer));
            }
            if (::poll(polled.data(), polled.size(), 20) <= 0)
                continue;
            if (polled.front().revents & POLLIN)
                accept();
            for (size_t i = 1; i < polled.size(); ++i) {
                if (!polled.at(i).revents)
                    continue;
                Pair &pair = m_pairs.at((i - 1) / 2);
                const bool toServer = (i - 1) % 2 == 0;
                // A side that closed while held closes the other: nothing held passes.
                const bool closedWhileHeld = polled.at(i).events == 0;
                if (pair.client >= 0 &&
                    (closedWhileHeld || !pass(toServer ? pair.client : pair.server,
                                              toServer ? pair.server : pair.client,
                                              toServer ? pair.toServer : pair.toClient))) {
                    ::close(pair.client);
                    ::close(pair.server);
                    pair.client = pair.server = -1;
                }
            }
            std::erase_if(m_pairs, [](const Pair &pair) { return pair.client < 0; });
        }
    }

    // What to wait for on one direction, from one socket to the other: while it is held, only
    // for the first to close; else to read when nothing is pending, or to write what is.
    static pollfd direction(int from, int to, const std::string &pending, bool passes)
    {
        if (!passes)
            return {from, 0, 0};
        return pending.empty() ? pollfd{from, POLLIN, 0} : pollfd{to, POLLOUT, 0};
    }

    void accept()
    {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(m_serverPort);
        if (::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
            qFatal("the proxy cannot reach the server");
        m_pairs.push_back({client, server, m_accepted.load()});
        ++m_accepted;
    }

    // Reads what came (when nothing is pending) and passes on as much as the other side takes
    // now; false once either side has closed or failed.
    static bool pass(int from, int to, std::string &pending)
    {
        if (pending.empty()) {
            char buffer[65536];
            const ssize_t size = ::read(from, buffer, sizeof(buffer));
            if (size <= 0)
                return false;
            pending.assign(buffer, size_t(size));
        }
        const ssize_t sent =
            ::send(to, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        pending.erase(0, size_t(sent));
        return true;
    }

    quint16 m_serverPort;
    quint16 m_port = 0;
    int m_listener = -1;
    std::vector<Pair> m_pairs;
    std::mutex m_mutex;
    std::condition_variable m_acted;
    // What the connections accepted before that number hold, and whether the ones accepted
    // since hold everything.
    Held m_held = Held::Nothing;
    unsigned m_heldBefore = 0;
    bool m_newHeld = false;
    unsigned m_asked = 0; // how many times the test said what to hold
    unsigned m_seen = 0;  // of which the proxy acts on the last one
    std::atomic<unsigned> m_accepted = 0;
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
};

} // namespace testing
