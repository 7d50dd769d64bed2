// The compute group's local probes against real sockets on loopback.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <stdexcept>
#include <string>

#include "files/files.hpp"
#include "support/refusing_port.hpp"
#include "tarvo_cli/cli/compute/commands.hpp"

namespace {

using tarvo_cli::cli::compute_commands::is_port_in_use;

// A listening socket on `family`'s loopback address and a port the kernel picks.
struct Listener {
    // Owns the socket, which is closed when the Listener is destroyed.
    files::UniqueFd fd;
    // Filled from getsockname after bind, since the kernel picks it.
    int port = 0;

    // A null fd means socket() failed. The constructor throws so a test never probes an unbound
    // port.
    explicit Listener(int family) : fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (!fd) throw std::runtime_error("socket");
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof v4;
        } else {
            // Without V6ONLY, a dual-stack IPv6 socket could also accept IPv4, and the IPv6-only
            // test would then see the port in use.
            const int only_v6 = 1;
            ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only_v6, sizeof only_v6);
            auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = in6addr_loopback;
            length = sizeof v6;
        }
        // Binding port 0 leaves the choice of port to the kernel. getsockname then reads the
        // chosen port back in network byte order.
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd.get(), 4) != 0)
            throw std::runtime_error("bind");
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&storage), &length);
        port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(storage).sin_port
                                       : reinterpret_cast<sockaddr_in6&>(storage).sin6_port);
    }
};

TEST(ComputeProbes, APortIsInUseOnlyWhileSomethingListensOnTheIpv4Loopback) {
    const Listener v4(AF_INET);
    EXPECT_TRUE(is_port_in_use(v4.port));
    // Where nothing listens, held bound: a port given up may be listened on by another program at once.
    const tarvo_test::RefusingPort closed;
    EXPECT_FALSE(is_port_in_use(closed.port()));
}

// The probe looks only at the IPv4 loopback, so a listener held only on the IPv6 loopback reads as
// free.
TEST(ComputeProbes, AListenerOnlyOnTheIpv6LoopbackIsNotSeen) {
    Listener v6(AF_INET6);
    EXPECT_FALSE(is_port_in_use(v6.port));
}

// Ports below 0 or above 65535 throw instead of answering false.
TEST(ComputeProbes, APortOutsideTheTcpRangeIsTheCallersError) {
    for (const int port : {-1, 65536}) EXPECT_THROW(is_port_in_use(port), std::out_of_range) << port;
}

}  // namespace
