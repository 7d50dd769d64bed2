#include "tarvo_core/networking/sim/sim_server_util.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "fakes/served_sims.hpp"
#include "files/files.hpp"

namespace {

using namespace tarvo_core::networking::sim;
using Json = tarvo_core::networking::sim::Json;

// A loopback port held bound, and never listened on, with SO_REUSEADDR: it
// refuses connections, and no other program's pick of a free port lands on
// it, until a server that reuses addresses too, as gRPC's do, listens on it.
class ReservedPort {
public:
    ReservedPort() : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int on = 1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (!m_socket || ::setsockopt(m_socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            ::bind(m_socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot hold a loopback port");
        m_port = ntohs(address.sin_port);
    }

    int port() const { return m_port; }
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    files::UniqueFd m_socket;
    int m_port = 0;
};

TEST(Benchmark, MeasuresARunningSimByAddress) {
    tarvo_test::ServedReferenceSim served(Json{{"max_steps", 7}});  // several episodes end on the way
    EXPECT_GT(sim_server_util::benchmark(served.address(), 50), 0.0);
}

TEST(Benchmark, StartsAProjectForTheRunAndStopsIt) {
    EXPECT_GT(sim_server_util::benchmark(TARVO_REFERENCE_SIM_PROJECT, 50), 0.0);
}

TEST(Benchmark, AProjectThatCannotServeFailsWithItsOutput) {
    auto project = tarvo_test::SimProjectDir::serving({"sh", "-c", "echo missing dependency >&2; exit 1"});
    try {
        sim_server_util::benchmark(project.path().string(), 10);
        FAIL() << "no failure";
    } catch (const sim_server_util::NotServingError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("is not serving: its process ended with exit status 1\nmissing dependency"),
                  std::string::npos)
            << text;
    }
}

TEST(CheckServing, ProbesAfterPausesThatStartShortAndGrowToACap) {
    const std::pair<int, int> pauses_ms[] = {{0, 2},  {1, 4},  {2, 8},   {3, 16},   {4, 32},
                                             {5, 50}, {6, 50}, {40, 50}, {1000, 50}};
    for (const auto& [failed, pause] : pauses_ms)
        EXPECT_EQ(sim_server_util::probe_pause(failed), std::chrono::milliseconds(pause)) << failed << " failed";
}

// Probes that found nothing listening do not keep the next ones from finding
// the sim. Its port is held until it serves, never free for another to take.
TEST(CheckServing, FindsASimThatStartsServingWhileItWaits) {
    const ReservedPort port;
    std::optional<tarvo_test::ServedReferenceSim> served;
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        served.emplace(Json::object(), port.port());
    });
    EXPECT_NO_THROW(sim_server_util::check_serving(port.address(), 30));
    late.join();
    EXPECT_EQ(served->address(), port.address());
}

TEST(CheckServing, RefusesAMalformedAddress) {
    EXPECT_THROW(sim_server_util::check_serving("localhost", 1), std::invalid_argument);
}

}  // namespace
