#include "fakes/loopback_server.hpp"

#include <sys/socket.h>

#include <chrono>
#include <stdexcept>

namespace tarvo_fakes {

LoopbackServer::LoopbackServer() {
    // The library's default is SO_REUSEPORT, with which a second server of the
    // same user (another test process, a simulator server on a port probed as
    // free) binds a port that is taken and the two share its connections.
    // SO_REUSEADDR only lets a port be bound again while old connections linger.
    m_server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start(int port) {
    if (port == 0) {
        m_port = m_server.bind_to_any_port("127.0.0.1");
    } else {
        m_port = m_server.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (m_port < 0) throw std::runtime_error("test server: cannot bind 127.0.0.1:" + std::to_string(port));
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop() {
    if (!m_thread.joinable()) return;
    m_server.stop();
    m_thread.join();
}

std::string LoopbackServer::url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

}  // namespace tarvo_fakes
