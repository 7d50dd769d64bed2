#pragma once

// The simulator client: one connection to a simulator serving the simulator
// protocol (proto/simulator.proto). Every call is one request and its reply,
// bounded by a time-out and interrupted by Ctrl-C. A call that runs over
// throws SimTimeoutError and leaves the client usable for the next call.
// A client makes one call at a time; it is not shared between threads.

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tarvo_core/networking/sim/simulator.hpp"

namespace tarvo_core::networking::sim::client {

using Json = pytext::ordered_json;

// A call failed: the simulator could not be reached, refused the request or
// failed while answering. The text says which, with the simulator's own words.
class SimError : public std::runtime_error {
public:
    SimError(const std::string& text, std::string kind) : std::runtime_error(text), m_kind(std::move(kind)) {}
    // A short name of the failure: "SimError", "TimeoutError", "ConnectionError", ...
    const std::string& kind() const { return m_kind; }

private:
    std::string m_kind;
};

// The simulator did not answer within the call's time-out.
class SimTimeoutError : public SimError {
public:
    explicit SimTimeoutError(const std::string& text) : SimError(text, "TimeoutError") {}
};

// The simulator answered that it does not offer the call (get_mappings of a
// simulator that keeps no names).
class SimUnimplementedError : public SimError {
public:
    explicit SimUnimplementedError(const std::string& text) : SimError(text, "NotImplementedError") {}
};

// A call's time limit; absent means the client's default.
using Timeout = std::optional<std::chrono::duration<double>>;

struct Options {
    std::string run_id;
    std::string sim_id;
    std::string env_id;
    std::string address;  // host:port
    Json env_init = Json::object();
    std::string protocol = "grpc";
    // Applies to every call that names no time-out of its own; absent: none.
    Timeout default_timeout = std::nullopt;
};

class SimClient {
public:
    // Opens the channel; connecting waits for the first call. Throws
    // std::invalid_argument for an unknown protocol or a malformed address.
    explicit SimClient(Options options);
    ~SimClient();
    SimClient(const SimClient&) = delete;
    SimClient& operator=(const SimClient&) = delete;

    // Hands the simulator env_init; keeps the spaces it answers.
    void init(Timeout timeout = std::nullopt);
    // Builds the simulator's environment from env_init.
    void make(Timeout timeout = std::nullopt);
    void close(Timeout timeout = std::nullopt);

    // {"sensor_space": {"space", "mappings"}, "action_space": {...}}.
    // Throws SimUnimplementedError when the simulator keeps no mappings.
    Json get_mappings(Timeout timeout = std::nullopt);
    Json sensor_space_info(Timeout timeout = std::nullopt);
    Json action_space_info(Timeout timeout = std::nullopt);
    // `count` random actions, drawn by the simulator.
    std::vector<Json> action_space_sample(unsigned count = 1, Timeout timeout = std::nullopt);

    // Observation and extra information.
    std::pair<Json, Json> reset(Timeout timeout = std::nullopt, const Json& options = Json::object());
    StepResult step(const Json& action, Timeout timeout = std::nullopt);

    // The spaces init() received (null before it).
    const Json& sensor_space() const { return m_sensor_space; }
    const Json& action_space() const { return m_action_space; }

    const Options& options() const { return m_options; }

    struct Impl;

private:
    Timeout limit(const Timeout& timeout) const;

    Options m_options;
    std::unique_ptr<Impl> m_impl;
    Json m_sensor_space;
    Json m_action_space;
};

// A client for the simulator at `address`; sim.client.make of the platform.
std::unique_ptr<SimClient> make(const std::string& run_id, const std::string& sim_id, const std::string& env_id,
                                const std::string& address, const Json& env_init = Json::object(),
                                const std::string& protocol = "grpc");

}  // namespace tarvo_core::networking::sim::client
