/*
 * Runs the protocol benchmark. It takes the simulator address as given, or starts a container and
 * waits for its simulator to answer. It then creates a client, calls init and reset, and counts
 * step exchanges for the running time, logging the count at info level. Every std::exception is
 * caught and logged as an error, so the command ends normally. A container started here is stopped
 * only when the run fails.
 */
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "tarvo_cli/cli/benchmark/internal.hpp"
#include "tarvo_core/containers/docker.hpp"
#include "tarvo_core/logging/logger.hpp"
#include "tarvo_core/networking/sim/client.hpp"
#include "tarvo_core/networking/sim/sim_server_util.hpp"

namespace tarvo_cli::cli::benchmark_commands {
namespace {

namespace docker = tarvo_core::containers::docker;
namespace sim_client = tarvo_core::networking::sim::client;
namespace sim_server_util = tarvo_core::networking::sim::sim_server_util;
using Json = pytext::ordered_json;

constexpr const char* k_default_address = "localhost:1337";
constexpr double k_serving_timeout_s = 60;

std::string address_of(const Json& info) {
    const auto moniker = info.find("moniker");
    // A container's info without a "moniker" falls back to the local address. A moniker that is
    // not a string throws, and protocol logs that throw as an error.
    if (moniker == info.end()) return k_default_address;
    if (!moniker->is_string()) throw std::invalid_argument("the container's moniker is not an address");
    return moniker->get<std::string>();
}

// The sample-and-step exchanges completed while the time lasts; the clock is read once before each.
long long steps_within(sim_client::SimClient& client, long long running_time_s) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start_time = Clock::now();
    const std::chrono::duration<double> running_time{static_cast<double>(running_time_s)};
    long long iterations = 0;
    // The clock is checked only before each exchange, so the last exchange may finish after the
    // time is up. A running time of 0 or less yields 0 steps.
    while (Clock::now() - start_time < running_time) {
        const std::vector<Json> a = client.action_space_sample();
        if (a.empty()) throw std::out_of_range("the simulator sampled no action");
        // Only the first sampled action is stepped.
        client.step(a.front());
        ++iterations;
    }
    return iterations;
}

}  // namespace

void protocol(const ProtocolArgs& args) {
    const auto logger = tarvo_core::logging::logger::get_logger(k_logger_name);
    // This holds the container's name only when protocol started one; the catch below uses it to
    // decide whether to stop a container.
    std::optional<std::string> started;
    try {
        logger.debug("Starting Simulator: " + args.sim_name);
        std::string address;
        if (args.sim_address) {
            address = *args.sim_address;
        } else {
            started = docker::sim_start(args.sim_name, false, false);
            address = address_of(docker::get_info_container(*started));
            // A container just started needs a moment before its simulator answers.
            sim_server_util::check_serving(address, k_serving_timeout_s, [&]() -> std::optional<std::string> {
                // A missing status reads as empty. The check reports nothing while the status is
                // "running", and otherwise returns a message naming the status.
                const std::string status = docker::get_info_container(*started).value("status", "");
                if (status == "running") return std::nullopt;
                return "the simulator's container is " + status;
            });
        }
        logger.debug("Creating Client for Simulator: " + args.sim_name + " on " + address);
        const std::unique_ptr<sim_client::SimClient> c = sim_client::make(
            "run-benchmark", "sim-benchmark", args.env_name, address, Json{{"render_mode", "rgb_array"}});
        c->init();
        c->reset();
        logger.debug("Running benchmark");
        // The step count is the only record written at info level.
        logger.info(std::to_string(steps_within(*c, args.running_time_s)));
    } catch (const std::exception& error) {
        logger.error(error.what());
        // A simulator started for a run that failed is of no use to anyone.
        if (started) {
            // The stop is tried on its own, so a failure to stop is logged and never leaves
            // protocol.
            try {
                docker::stop(*started);
            } catch (const std::exception& stop_error) {
                logger.error(stop_error.what());
            }
        }
    }
}

}  // namespace tarvo_cli::cli::benchmark_commands
