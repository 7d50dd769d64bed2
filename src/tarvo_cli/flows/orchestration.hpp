#pragma once

// The orchestration module: the training targets a new orchestration project
// is made for, the project itself, and training an orchestration of the
// platform as a job on this machine's connected compute node.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_cli::flows::orchestration {

// "local", then "docker": a new list on every call.
std::vector<std::string> get_training_target_types();

// Writes a new orchestration project `name` under `location` from the
// template of the training target. Throws std::invalid_argument ("Invalid
// training target type") for any other type, before anything is made.
void create(const std::optional<std::string>& training_target_type, const std::string& name,
            const std::string& location = "./");

// Whether something accepts TCP connections on a port of 127.0.0.1.
using PortProbe = std::function<bool(int port)>;

// Asks the user for an orchestration of the platform and submits a training
// job of it to the cluster of this machine's compute node, with the members
// of the JSON object in `cfg_path` as the job's fields. Prints
// "Submitting job for orchestration '<name>'..." and "Job submitted: <id>".
void train_on_platform(const std::optional<std::string>& cfg_path, const PortProbe& is_port_in_use);

}  // namespace tarvo_cli::flows::orchestration
