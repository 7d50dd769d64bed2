#pragma once

// The simulator protocol's contract, checked against a simulator that serves
// (docs/simulator-validation.md): init and make, spaces that parse and hold
// their own samples, reset, step and close answering within their deadlines
// with observations inside the sensor space, and on request a rollout like
// training runs. Each check gives {"issues": [...], "is_blocking": bool,
// "result": ...}; a check skipped because an earlier one failed has the one
// issue "Not called, ..." (see sim_validator_util for the mapping's form).

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tarvo_core/networking/sim/simulator.hpp"

namespace tarvo_core::networking::sim::validator {

// How long each call may take before the check fails.
struct Deadlines {
    std::chrono::duration<double> init{30};
    std::chrono::duration<double> make{60};
    std::chrono::duration<double> spaces{10};  // mappings and samples
    std::chrono::duration<double> reset{30};
    std::chrono::duration<double> step{10};
    std::chrono::duration<double> close{10};
};

// Told, as plain text, what is being checked now ("reset", "step 120 of 1000").
using Progress = std::function<void(std::string_view doing)>;
// Why the simulator can no longer answer ("it exited with status 3"), or nothing.
using Gone = std::function<std::optional<std::string>()>;

struct Outcome {
    bool is_success = false;  // no check has blocking issues
    Json issues;              // check name -> result, in check order
};

// Checks the simulator serving at `address` ("host:port"). `steps`: also run
// it that many steps with sampled actions, resetting when an episode ends.
// Failures of the simulator become issues; exits::Interrupted (Ctrl-C) passes.
Outcome check_protocol(const std::string& address, const Json& env_init, std::optional<long long> steps,
                       const Progress& progress = {}, const Gone& gone = {}, const Deadlines& deadlines = {});

}  // namespace tarvo_core::networking::sim::validator
