// The simulator protocol's cost: the round trip of one `step` between the
// client and the reference simulator served on loopback, against the floor a
// plain request/reply over a loopback TCP socket sets, measured in the same run
// and interleaved so both see the same machine. Reports medians and the ratio.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "paired.hpp"
#include "reference_sim/reference_sim.hpp"
#include "steps/loopback.hpp"
#include "tarvo_core/networking/sim/client.hpp"
#include "tarvo_core/networking/sim/server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

using bench_loopback::io_all;
using bench_loopback::no_delay;

// Answers each fixed-size request with a fixed-size reply, like a server that
// does no work: the kernel's loopback round trip and two context switches.
class TcpEcho {
public:
    TcpEcho(std::size_t request, std::size_t reply) : m_request(request), m_reply(reply) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = bench_loopback::address(0);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        ::listen(m_listener, 1);
        m_thread = std::thread([this] {
            const int c = ::accept(m_listener, nullptr, nullptr);
            no_delay(c);
            std::string in(m_request, '\0');
            std::string out(m_reply, 'r');
            while (io_all(c, in.data(), in.size(), true) && io_all(c, out.data(), out.size(), false)) {
            }
            ::close(c);
        });
        m_client = ::socket(AF_INET, SOCK_STREAM, 0);
        no_delay(m_client);
        ::connect(m_client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    ~TcpEcho() {
        ::shutdown(m_client, SHUT_RDWR);
        ::close(m_client);
        m_thread.join();
        ::close(m_listener);
    }
    void round_trip() {
        std::string out(m_request, 'q');
        std::string in(m_reply, '\0');
        io_all(m_client, out.data(), out.size(), false);
        io_all(m_client, in.data(), in.size(), true);
    }

private:
    std::size_t m_request;
    std::size_t m_reply;
    int m_listener = -1;
    int m_client = -1;
    std::thread m_thread;
};

void BM_StepRoundTripVsTcp(benchmark::State& state) {
    // Never ends an episode: no force, full brake, no step limit in reach.
    reference_sim::ReferenceSim sim(reference_sim::Json{{"max_steps", 1e15}});
    tarvo_core::networking::sim::server::SimServer server(sim, "127.0.0.1", 0);
    server.start();
    auto client = tarvo_core::networking::sim::client::make("bench", "bench", "bench", server.address());
    client->init();
    client->reset();
    const reference_sim::Json action = reference_sim::Json::array({0.0, 1.0});
    // Sized like the step's messages on the wire.
    TcpEcho tcp(bench_loopback::k_request_bytes, bench_loopback::k_reply_bytes);
    for (int i = 0; i < 1000; ++i) {  // warm both paths
        client->step(action);
        tcp.round_trip();
    }

    std::vector<double> grpc_us;
    std::vector<double> tcp_us;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(client->step(action));
        auto t1 = Clock::now();
        tcp.round_trip();
        auto t2 = Clock::now();
        grpc_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        tcp_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    bench_paired::report(state, "step_median_us", grpc_us, "tcp_median_us", tcp_us);
}
// Five runs, their medians aggregated: the figures move with the load of the machine.
BENCHMARK(BM_StepRoundTripVsTcp)
    ->Iterations(5000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
