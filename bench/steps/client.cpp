// One side of the step round trip between two processes, for bench/sim_steps:
//   sim_steps_client grpc ADDRESS COUNT  steps the simulator served at ADDRESS
//   sim_steps_client tcp-serve           answers request/replies on loopback, prints its port
//   sim_steps_client tcp PORT COUNT      request/replies of a step's sizes to tcp-serve
// The timing modes print "p50_us p99_us steps_per_s" after a warm-up.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "loopback.hpp"
#include "tarvo_core/networking/grpc.hpp"
#include "tarvo_core/networking/sim/client.hpp"

namespace {

using Clock = std::chrono::steady_clock;

using bench_loopback::io_all;
using bench_loopback::k_reply_bytes;
using bench_loopback::k_request_bytes;
using bench_loopback::no_delay;
constexpr int k_warm_up = 1000;

// Does no work between reading a request and writing the reply: what is
// left is the kernel's loopback round trip and the wake-ups on both sides.
int tcp_serve() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = bench_loopback::address(0);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("can't listen on loopback");
    std::printf("%d\n", ntohs(addr.sin_port));
    std::fflush(stdout);
    const int peer = ::accept(listener, nullptr, nullptr);
    no_delay(peer);
    std::string in(k_request_bytes, '\0');
    std::string out(k_reply_bytes, 'r');
    while (io_all(peer, in.data(), in.size(), true) && io_all(peer, out.data(), out.size(), false)) {
    }
    ::close(peer);
    ::close(listener);
    return 0;
}

void report(const std::function<void()>& round_trip, int count) {
    for (int i = 0; i < k_warm_up; ++i) round_trip();
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(count));
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        round_trip();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(us.begin(), us.end());
    std::printf("%.1f %.1f %.0f\n", us[us.size() / 2], us[us.size() * 99 / 100], count / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "tcp-serve" && argc == 2) return tcp_serve();
        if (mode == "tcp" && argc == 4) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            no_delay(fd);
            const sockaddr_in addr = bench_loopback::address(std::stoi(argv[2]));
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
                throw std::runtime_error("can't connect to the echo");
            std::string out(k_request_bytes, 'q');
            std::string in(k_reply_bytes, '\0');
            report(
                [&] {
                    if (!io_all(fd, out.data(), out.size(), false) || !io_all(fd, in.data(), in.size(), true))
                        throw std::runtime_error("the echo went away");
                },
                std::stoi(argv[3]));
            ::close(fd);
            return 0;
        }
        if (mode == "grpc" && argc == 4) {
            namespace client = tarvo_core::networking::sim::client;
            // A loaded machine can be slow to finish the first handshake.
            if (!tarvo_core::networking::grpc::is_channel_available(argv[2], std::chrono::seconds(10)))
                throw std::runtime_error(std::string("no simulator answers at ") + argv[2]);
            // Never ends an episode: no force, full brake, no step limit in reach.
            auto sim = client::make("bench", "bench", "bench", argv[2], client::Json{{"max_steps", 1e15}});
            sim->init();
            sim->reset();
            const client::Json action = client::Json::array({0.0, 1.0});
            report([&] { sim->step(action); }, std::stoi(argv[3]));
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sim_steps_client: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: sim_steps_client grpc ADDRESS COUNT | tcp-serve | tcp PORT COUNT\n");
    return 2;
}
