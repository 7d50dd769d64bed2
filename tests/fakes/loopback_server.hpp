#pragma once

// An HTTP server on 127.0.0.1 for tests: a given port or an ephemeral one,
// serving from its own thread until it goes out of scope. Register handlers on
// server() before start().

#include <string>
#include <thread>

#include <httplib.h>

namespace tarvo_fakes {

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return m_server; }

    // Binds (port 0: any free one) and serves in the background; throws when the port is taken.
    void start(int port = 0);
    void stop();

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string url() const;

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = -1;
};

}  // namespace tarvo_fakes
