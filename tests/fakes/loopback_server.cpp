#include "fakes/loopback_server.hpp"

#include <chrono>
#include <stdexcept>

namespace tarvo_fakes {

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
