#pragma once

// A loopback port that refuses every connection for as long as this lives:
// bound and never listened on. A port given up instead is free for any
// program on a shared machine to take the moment it is, and to answer on;
// one held bound, without SO_REUSEADDR, no other socket can take.
//
//   tarvo_test::RefusingPort closed;
//   EXPECT_THROW(http::send({.url = closed.url() + "/x"}), http::TransportError);

#include <string>

#include "files/files.hpp"

namespace tarvo_test {

class RefusingPort {
public:
    RefusingPort() : RefusingPort(false) {}
    // One that a server of the test's own may still come to listen on, as
    // long as it reuses addresses too (gRPC's do): bound with SO_REUSEADDR, it
    // refuses until then. For a test that starts a server late on a port it
    // named beforehand; a program that only picks a free port never lands on it.
    static RefusingPort until_a_server_listens() { return RefusingPort(true); }

    int port() const { return m_port; }
    // "127.0.0.1:<port>"
    std::string address() const;
    // "http://127.0.0.1:<port>"
    std::string url() const { return "http://" + address(); }

private:
    explicit RefusingPort(bool reusable);

    files::UniqueFd m_socket;
    int m_port = 0;
};

}  // namespace tarvo_test
