#pragma once

// The trainer configuration of a cluster training job: the top level of its
// training configuration, with the few members tarvo reads checked.

#include <optional>
#include <stdexcept>
#include <string>

#include "pytext/ordered_json.hpp"

namespace tarvo_core::config::trainer_config {

using Json = pytext::ordered_json;

// A member tarvo needs is missing or of the wrong kind.
class ConfigError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct TrainerSection {
    // How many training cycles to run; absent when the configuration leaves it open.
    std::optional<long long> training_cycles;
};

struct Meta {
    Json org_id;  // where the trained orchestration is filed; null when not given
    Json project_id;
};

struct TrainerConfig {
    std::string active_working_directory;
    TrainerSection trainer;
    Meta meta;
    Json entries;  // every top-level entry, as given

    // Each top-level entry of `entries` (an object) as a field. Throws
    // ConfigError when active_working_directory is missing or not a text,
    // trainer is missing or not an object, training_cycles is neither null
    // nor a whole number of at least 0, or meta is present but not an object.
    static TrainerConfig from(const Json& entries);
};

}  // namespace tarvo_core::config::trainer_config
