#pragma once

// A fake container engine for what a real one cannot be made to do on
// demand (an error in the middle of a stream, a stream that stalls): an HTTP
// server whose handlers the test registers, reached over a temporary unix
// socket as an engine is.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fakes/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace tarvo_fakes {

class FakeEngine {
public:
    FakeEngine() = default;
    ~FakeEngine();
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    // Register handlers before start(); paths carry the API version ("/v1.41/...").
    httplib::Server& server() { return m_http.server(); }
    void start();

    std::string socket_path() const { return (m_dir.path() / "engine.sock").string(); }
    std::string docker_host() const { return "unix://" + socket_path(); }

    // True once the fake is being torn down: a handler that stalls polls it.
    bool stopping() const { return m_stopping.load(); }

private:
    void accept_loop();

    tarvo_test::TempDir m_dir;
    LoopbackServer m_http;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_pumps;
};

}  // namespace tarvo_fakes
