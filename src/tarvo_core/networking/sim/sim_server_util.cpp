/*
 * Starts, waits for and measures simulators served over the simulator protocol. create_client
 * turns a host and port into client options. check_serving polls an address until it answers, the
 * deadline passes or a give-up callback gives a reason, pausing between tries by probe_pause.
 * benchmark starts a project folder on a free port, waits for it through check_serving, times
 * random steps through a client, then stops the process it started.
 */
#include "tarvo_core/networking/sim/sim_server_util.hpp"

#include <filesystem>
#include <mutex>
#include <vector>

#include "exits/interrupt.hpp"
#include "process/shown_line.hpp"
#include "pytext/pytext.hpp"
#include "tarvo_core/networking/grpc.hpp"
#include "tarvo_core/networking/network_util.hpp"
#include "tarvo_core/networking/sim/server.hpp"
#include "tarvo_core/projects/space_util.hpp"

namespace tarvo_core::networking::sim::sim_server_util {
namespace {

// The pause doubles from here per failed probe: 2, 4, 8, 16 and 32 ms for 0 to 4 failures; from 5
// on, the doubled 64 ms is capped at 50 ms.
constexpr auto k_first_probe_pause = std::chrono::milliseconds(2);
constexpr auto k_longest_probe_pause = std::chrono::milliseconds(50);
constexpr double k_start_timeout_s = 60;
// The last lines a failed start shows of the simulator's output, each as a screen shows it.
constexpr std::size_t k_tail_lines = 20;

}  // namespace

std::unique_ptr<client::SimClient> create_client(const std::string& protocol, const std::string& env_id,
                                                 const std::string& host, int port) {
    client::Options options;
    options.env_id = env_id;
    options.address = network_util::Address{host, port}.text();
    options.protocol = protocol;
    return std::make_unique<client::SimClient>(std::move(options));
}

std::chrono::milliseconds probe_pause(int failed_probes) {
    auto pause = k_first_probe_pause;
    // Doubling stops once the cap is reached, so a large failed_probes count neither loops long
    // nor overflows the duration.
    for (int n = 0; n < failed_probes && pause < k_longest_probe_pause; ++n) pause *= 2;
    return std::min(pause, k_longest_probe_pause);
}

void check_serving(std::string_view address, double timeout_s, const GiveUp& give_up) {
    network_util::parse_address(address);
    // A negative timeout counts as zero, which still allows one probe before the deadline check.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(std::max(0.0, timeout_s)));
    for (int failed = 0;; ++failed) {
        // Each probe may wait the time left, but at least 100 ms and at most 1 s, so a probe near
        // or past the deadline still gets 100 ms to connect.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A channel of its own each time: one that has failed to connect
        // waits out gRPC's reconnection back-off before it tries again.
        if (grpc::is_channel_available(
                address, std::clamp(left, std::chrono::milliseconds(100), std::chrono::milliseconds(1000))))
            return;
        // Asked only after a failed probe, so a simulator that answers is accepted even when
        // give_up would report a reason.
        if (give_up) {
            if (const auto reason = give_up())
                throw NotServingError("The sim at '" + std::string(address) + "' is not serving: " + *reason);
        }
        if (std::chrono::steady_clock::now() >= deadline)
            throw NotServingError("The sim at '" + std::string(address) + "' did not serve within " +
                                  pytext::float_str(timeout_s) + " s");
        exits::interruptible_sleep(probe_pause(failed));
    }
}

double benchmark(const std::string& target, int samples) {
    // Declared before the process, whose reader thread appends to them until it is stopped.
    std::mutex output_lock;
    std::vector<std::string> output;
    std::unique_ptr<project::SimProcess> process;
    std::string address = target;
    std::error_code ec;
    // Through ec, a path that cannot be inspected counts as no folder, and `target` is then used
    // as an address as it stands.
    if (std::filesystem::is_directory(target, ec)) {
        const int port = network_util::get_free_port();
        address = "localhost:" + std::to_string(port);
        process = server::make_in_process(target, "localhost", port, Json::object(), [&](const ::process::Line& line) {
            std::lock_guard guard(output_lock);
            output.push_back(::process::shown_line(line.text, line.cut));
            if (output.size() > k_tail_lines) output.erase(output.begin());
        });
        try {
            // An exit status of the started process ends the wait at once instead of after the
            // full 60 s.
            check_serving(address, k_start_timeout_s, [&]() -> std::optional<std::string> {
                if (const auto status = process->returncode())
                    return "its process ended with exit status " + std::to_string(*status);
                return std::nullopt;
            });
        } catch (const NotServingError& e) {
            // Stopped before its output is read, so the reader thread no longer appends; the kept
            // tail then follows the error text, one line each.
            process->stop();
            std::string text = e.what();
            for (const std::string& line : output) text += "\n" + line;
            throw NotServingError(text);
        }
    }
    auto sim = client::make("benchmark", "benchmark", "benchmark", address);
    sim->init();
    const auto space = projects::space_util::Space::from_json(sim->action_space());
    sim->reset();
    // The clock starts after init, the space query and the first reset; resets after an episode
    // ends fall inside the timed loop.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < samples; ++i) {
        const StepResult result = sim->step(space.sample());
        if (result.terminated || result.truncated) sim->reset();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (process) process->stop();
    // A run with no measurable time gives 0 instead of dividing by it; 1000 samples in 2 s give
    // 500.
    return seconds > 0 ? samples / seconds : 0.0;
}

}  // namespace tarvo_core::networking::sim::sim_server_util
