/*
 * Binds a TCP socket to a loopback port and never listens on it, so connections to that port are
 * refused for as long as the socket is held.
 */
#include "support/refusing_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tarvo_test {

RefusingPort::RefusingPort(bool reusable) : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // Each failure throws with the step and errno's text, so a test that cannot get a port stops
    // at construction.
    const auto fail = [](const char* what) {
        return std::runtime_error(std::string("refusing port: cannot ") + what + ": " + std::strerror(errno));
    };
    if (!m_socket) throw fail("open a socket");
    const int on = 1;
    if (reusable && ::setsockopt(m_socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        throw fail("let the address be reused");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname then
    // reports.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw fail("bind 127.0.0.1");
    socklen_t length = sizeof address;
    if (::getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw fail("read the port bound");
    m_port = ntohs(address.sin_port);
}

std::string RefusingPort::address() const { return "127.0.0.1:" + std::to_string(m_port); }

}  // namespace tarvo_test
