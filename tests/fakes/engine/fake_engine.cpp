/*
 * Makes the HTTP fake reachable over a unix socket: start() runs the inherited HTTP server on
 * loopback, then listens on engine.sock in a temporary directory. For each unix connection,
 * accept_loop() opens a TCP connection to that server and hands both descriptors to a pump thread
 * that copies bytes each way. One atomic flag stops the acceptor and every pump; the destructor
 * sets it and joins those threads before it stops the HTTP server.
 */
#include "fakes/engine/fake_engine.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace tarvo_fakes {
namespace {

// Copies bytes both ways between the client's unix connection and the HTTP
// server until either side closes or the fake stops.
void pump(int a, int b, const std::atomic<bool>& stopping) {
    // Polls with a 50 ms timeout so the stop flag is checked at least that often even when no
    // bytes move; a ready descriptor that reads 0 or fails ends the relay, and both descriptors
    // are closed here, so the pump owns them.
    char buffer[65536];
    while (!stopping.load()) {
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        if (::poll(fds, 2, 50) <= 0) continue;
        bool closed = false;
        for (int i = 0; i < 2 && !closed; ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                closed = true;
                break;
            }
            for (ssize_t sent = 0; sent < n;) {
                // Loops over partial writes: the bytes read from one side go to the other, fds[1 -
                // i].
                const ssize_t w = ::write(fds[1 - i].fd, buffer + sent, static_cast<std::size_t>(n - sent));
                if (w <= 0) {
                    closed = true;
                    break;
                }
                sent += w;
            }
        }
        if (closed) break;
    }
    ::close(a);
    ::close(b);
}

}  // namespace

FakeEngine::FakeEngine() : HttpPeer("fake engine", Reply::json({{"message", "page not found"}}, 404)) {}

// Order matters: the flag stops the acceptor, which is joined before m_pumps is read so no thread
// is added during the joins; the pumps then exit within one poll timeout, and the HTTP server
// stops last, after no relay can reach it.
FakeEngine::~FakeEngine() {
    m_relay_stopping.store(true);
    if (m_acceptor.joinable()) m_acceptor.join();
    for (std::thread& t : m_pumps) t.join();
    if (m_listener >= 0) ::close(m_listener);
    stop();
}

void FakeEngine::start() {
    // The HTTP server starts first so port() is known before any connection is relayed.
    HttpPeer::start();
    const std::string path = socket_path();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, which memcpy copies.
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("fake engine: socket path too long");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0)
        throw std::runtime_error("fake engine: cannot listen on " + path);
    m_acceptor = std::thread([this] { accept_loop(); });
}

void FakeEngine::accept_loop() {
    while (!m_relay_stopping.load()) {
        pollfd fd{m_listener, POLLIN, 0};
        // The poll timeout lets the loop see the stop flag without a pending connection.
        if (::poll(&fd, 1, 50) <= 0) continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port()));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // When the HTTP server cannot be reached, the unix client is closed and dropped.
        if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            ::close(client);
            if (upstream >= 0) ::close(upstream);
            continue;
        }
        // Only the acceptor thread adds pumps, and the destructor reads the vector only after
        // joining it.
        m_pumps.emplace_back(pump, client, upstream, std::cref(m_relay_stopping));
    }
}

}  // namespace tarvo_fakes
