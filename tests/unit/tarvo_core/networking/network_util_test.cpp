/*
 * Tests parse_address, get_free_port and is_port_opened. bound_socket gives the tests raw loopback
 * sockets, both to check that a port is bindable and to open a listener on demand.
 */
#include "tarvo_core/networking/network_util.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

using namespace tarvo_core::networking::network_util;

// A TCP socket bound to the loopback port (0: any free one); -1 when the port is taken.
int bound_socket(int port) {
    // Neither the socket call nor the bind sets SO_REUSEADDR, so a port already bound elsewhere
    // makes the bind fail.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // On a failed bind the descriptor is closed so it does not leak, and -1 reports that the port
    // is taken.
    if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return sock;
    ::close(sock);
    return -1;
}

TEST(ParseAddress, ReadsHostAndPort) {
    const struct {
        const char* text;
        const char* host;
        int port;
        const char* round_trip;
    } cases[] = {
        {"localhost:1337", "localhost", 1337, "localhost:1337"},
        {"127.0.0.1:80", "127.0.0.1", 80, "127.0.0.1:80"},
        {"[::1]:50051", "::1", 50051, "[::1]:50051"},
        {"sim.example:65535", "sim.example", 65535, "sim.example:65535"},
    };
    for (const auto& c : cases) {
        const Address a = parse_address(c.text);
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
        // text() has to rebuild the input exactly, which makes it the inverse of parse_address for
        // valid input.
        EXPECT_EQ(a.text(), c.round_trip) << c.text;
    }
}

TEST(ParseAddress, RefusesWhatIsNotHostAndPortNamingTheForm) {
    // Missing port, empty port, empty host, non-digit port, port 0, port above 65535, a space in
    // the host, and a negative port.
    for (const char* text : {"localhost", "localhost:", ":1337", "localhost:13a7", "localhost:0", "localhost:70000",
                             "local host:1337", "localhost:-1"}) {
        try {
            parse_address(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const std::invalid_argument& e) {
            // Each rejection has to name the expected form with its example, not only fail.
            EXPECT_NE(std::string(e.what()).find("expected host:port, e.g. localhost:1337"), std::string::npos);
        }
    }
}

TEST(FreePort, IsBindable) {
    const int port = get_free_port();
    ASSERT_GT(port, 0);
    // Binding proves the port was free when checked; -1 would mean it was taken.
    const int sock = bound_socket(port);
    EXPECT_GE(sock, 0);
    ::close(sock);
}

TEST(PortProbe, TellsAListenerFromAClosedPort) {
    // One socket, bound and then listened on: its port is never free for another program to take.
    const int sock = bound_socket(0);
    ASSERT_GE(sock, 0);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string port = std::to_string(ntohs(addr.sin_port));
    // Bound but not yet listening: a connect is refused, so the port counts as not opened.
    EXPECT_FALSE(is_port_opened("127.0.0.1:" + port));

    ASSERT_EQ(::listen(sock, 4), 0);
    EXPECT_TRUE(is_port_opened("127.0.0.1:" + port));
    // "localhost" has to resolve to the loopback listener too.
    EXPECT_TRUE(is_port_opened("localhost:" + port));
    ::close(sock);
}

}  // namespace
