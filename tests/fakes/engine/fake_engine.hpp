#pragma once

// A fake container engine for what a real one cannot be made to do on
// demand (an error in the middle of a stream, a stream that stalls), reached
// over a temporary unix socket as an engine is. It knows no operation of its
// own: a test routes the ones it needs, in the vocabulary of every fake peer
// (fakes/http_peer.hpp); paths carry the API version:
//
//   fake.route("GET", "/v1.41/images/{name}/json", "images.inspect", [](const Request& r) { ... });

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fakes/http_peer.hpp"
#include "support/temp_dir.hpp"

namespace tarvo_fakes {

class FakeEngine : public HttpPeer {
public:
    FakeEngine();
    ~FakeEngine() override;

    void start();

    std::string socket_path() const { return (m_dir.path() / "engine.sock").string(); }
    std::string docker_host() const { return "unix://" + socket_path(); }

private:
    void accept_loop();

    tarvo_test::TempDir m_dir;
    int m_listener = -1;
    std::atomic<bool> m_relay_stopping{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_pumps;
};

}  // namespace tarvo_fakes
