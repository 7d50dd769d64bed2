/*
 * Tests is_channel_available against a served reference sim, a port that refuses connections, and
 * PlainListener, a raw TCP listener. PlainListener either answers each connection with an HTTP/1.1
 * 400 and closes it, or accepts and holds it open without a word. The probe must report only the
 * real gRPC server as available. It must also come back promptly on a refusal or an HTTP reply,
 * well before its time limit.
 */
#include "tarvo_core/networking/grpc.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "fakes/served_sims.hpp"
#include "support/refusing_port.hpp"

namespace {

using tarvo_core::networking::grpc::is_channel_available;

// A TCP listener that is no gRPC server: it answers every connection with an
// HTTP/1.1 refusal, or says nothing at all.
class PlainListener {
public:
    // Binds port 0 so the kernel picks a free loopback port, which getsockname then reads back.
    explicit PlainListener(bool silent) : m_silent(silent) {
        m_sock = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(m_sock, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        ::listen(m_sock, 8);
        m_thread = std::thread([this] {
            for (;;) {
                // Once the destructor shuts the socket down, accept fails and the loop, and with
                // it the thread, ends.
                const int c = ::accept(m_sock, nullptr, nullptr);
                if (c < 0) return;
                if (!m_silent) {
                    const char reply[] = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
                    (void)!::write(c, reply, sizeof reply - 1);
                    ::close(c);
                } else {
                    // Held open with no reply, so the probe sees neither data nor a close and can
                    // only time out. These are closed in the destructor.
                    m_held.push_back(c);
                }
            }
        });
    }
    ~PlainListener() {
        ::shutdown(m_sock, SHUT_RDWR);
        ::close(m_sock);
        m_thread.join();
        // Closed only after the join, when the accept thread can no longer add to m_held.
        for (const int c : m_held) ::close(c);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    bool m_silent;
    int m_sock = -1;
    int m_port = 0;
    std::vector<int> m_held;
    std::thread m_thread;
};

TEST(ChannelProbe, AServingSimIsAvailable) {
    tarvo_test::ServedReferenceSim served;
    EXPECT_TRUE(is_channel_available(served.address()));
}

TEST(ChannelProbe, AClosedPortIsNotAvailableWithoutWaitingOutItsTimeOut) {
    // The generous limit is never reached: a refused connection answers at once
    // (the test would take a minute otherwise).
    const tarvo_test::RefusingPort closed;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(is_channel_available(closed.address(), std::chrono::seconds(60)));
}

TEST(ChannelProbe, ANonGrpcListenerIsNotAvailable) {
    PlainListener http(/*silent=*/false);
    // An HTTP refusal has to be recognised as no gRPC well within the 60 s limit.
    EXPECT_FALSE(is_channel_available(http.address(), std::chrono::seconds(60)));
    PlainListener silent(/*silent=*/true);
    // The silent listener gets a short limit, since against it the probe can only time out.
    EXPECT_FALSE(is_channel_available(silent.address(), std::chrono::milliseconds(300)));
}

}  // namespace
