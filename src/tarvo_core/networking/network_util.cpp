/*
 * Parses simulator addresses and probes TCP ports. parse_address splits the host from the port.
 * is_port_opened uses it, resolves the host, and tries each resolved address with a non-blocking
 * connect under one shared deadline. get_free_port lets the kernel choose an unused loopback port
 * by binding port 0.
 */
#include "tarvo_core/networking/network_util.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "exits/interrupt.hpp"
#include "files/files.hpp"

namespace tarvo_core::networking::network_util {
namespace {

// Frees the getaddrinfo list on every return path of the probe.
struct AddrInfo {
    addrinfo* list = nullptr;
    ~AddrInfo() {
        if (list != nullptr) freeaddrinfo(list);
    }
};

// One non-blocking connect, waited for in short slices so Ctrl-C is noticed.
bool connects(const addrinfo& ai, std::chrono::steady_clock::time_point deadline) {
    // Non-blocking, so the connect can be waited on in slices; the socket closes when sock goes
    // out of scope.
    const files::UniqueFd sock(::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol));
    if (!sock) return false;
    if (::connect(sock.get(), ai.ai_addr, ai.ai_addrlen) == 0) return true;
    // EINPROGRESS means the attempt is under way; any other error fails only this address.
    if (errno != EINPROGRESS) return false;
    for (;;) {
        exits::check_interrupt();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{sock.get(), POLLOUT, 0};
        // Each wait lasts at most 50 ms, or less near the deadline. A poll interrupted by a signal
        // just loops back.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        int error = 0;
        socklen_t len = sizeof error;
        // Writability only means the attempt finished; SO_ERROR tells a success from a refusal.
        getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &error, &len);
        return error == 0;
    }
}

}  // namespace

std::string Address::text() const {
    // A colon in host means IPv6, which needs brackets: {"::1", 80} gives "[::1]:80".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

Address parse_address(std::string_view address) {
    const auto bad = [&] {
        return std::invalid_argument(std::string("'").append(address).append(
            "' is not a simulator address; expected host:port, e.g. localhost:1337"));
    };
    // Splitting at the last colon lets IPv6 hosts keep their colons; a colon at position 0 means
    // there is no host.
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos || colon == 0) throw bad();
    std::string_view host = address.substr(0, colon);
    const std::string_view port_text = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // Brackets are removed first, so a bracket still present, a space or a slash rejects the host.
    if (host.empty() || host.find_first_of("[] /") != std::string_view::npos) throw bad();
    int port = 0;
    // from_chars must consume the whole port text: "80x", "", "0" and "70000" all fail.
    const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (port_text.empty() || ec != std::errc{} || end != port_text.data() + port_text.size() || port < 1 ||
        port > 65535)
        throw bad();
    return Address{std::string(host), port};
}

int get_free_port() {
    const files::UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) throw std::runtime_error(std::string("cannot open a socket: ") + std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Binding to port 0 on loopback makes the kernel choose the port, which getsockname then reads
    // back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error(std::string("cannot find a free port: ") + std::strerror(errno));
    socklen_t len = sizeof addr;
    getsockname(sock.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

bool is_port_opened(std::string_view address, std::chrono::milliseconds timeout) {
    const Address parsed = parse_address(address);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    AddrInfo found;
    const std::string port = std::to_string(parsed.port);
    // A host that does not resolve counts as closed rather than as an error; a malformed address
    // still throws from parse_address.
    if (getaddrinfo(parsed.host.c_str(), port.c_str(), &hints, &found.list) != 0) return false;
    // One deadline covers every resolved address, so a slow first address leaves less time for the
    // rest.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (const addrinfo* ai = found.list; ai != nullptr; ai = ai->ai_next)
        if (connects(*ai, deadline)) return true;
    return false;
}

}  // namespace tarvo_core::networking::network_util
