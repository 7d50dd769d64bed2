#pragma once

// What a simulator is to the simulator protocol: the interface a C++
// simulator implements to be served (server.hpp), and the values it answers.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "pytext/ordered_json.hpp"

namespace tarvo_core::networking::sim {

using Json = pytext::ordered_json;

// Who is calling: sent with every request.
struct Caller {
    std::string run_id;
    std::string sim_id;
    std::string env_id;
};

struct StepResult {
    Json observation;
    double reward = 0.0;
    bool terminated = false;
    bool truncated = false;
    Json info = Json::object();
};

// Thrown by a simulator for a request it cannot take (a malformed action, a
// step before reset); the client sees it as an invalid-argument failure.
class SimRequestError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A simulator served over the protocol. The server calls one method at a time.
class Simulator {
public:
    virtual ~Simulator() = default;

    // The settings (env_init) a client hands over before it uses the simulator.
    virtual void init(const Caller& caller, const Json& env_init) {
        (void)caller;
        (void)env_init;
    }
    // Builds the environment from the settings; reset() makes it when needed.
    virtual void make(const Caller& caller, const Json& env_init) { init(caller, env_init); }

    virtual Json sensor_space() const = 0;
    virtual Json action_space() const = 0;

    // Observation and extra information (a mapping).
    virtual std::pair<Json, Json> reset(const Json& options) = 0;
    virtual StepResult step(const Json& action) = 0;
    virtual void close() {}

    // The answer of get_mappings, or nothing when the simulator keeps no
    // names of its own (clients then convert its spaces).
    virtual std::optional<Json> mappings() const { return std::nullopt; }
};

}  // namespace tarvo_core::networking::sim
