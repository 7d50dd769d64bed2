#pragma once

// Validating a simulator: its project started as a local process or built
// into an image and run as a container, or a simulator already serving at an
// address, checked against the simulator protocol's contract
// (tarvo_core::networking::sim::validator; docs/simulator-validation.md).
// Whatever a validation starts, it stops and removes before it returns, also
// when it fails or Ctrl-C ends it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "exits/error_text.hpp"
#include "pytext/ordered_json.hpp"
#include "tarvo_cli/flows/sim_validation.hpp"

namespace tarvo_cli::flows::sim {

using Json = pytext::ordered_json;

// What the checks hand the simulator and how far they run it.
struct ValidationOptions {
    Json env_init = Json::object();
    // Also run the simulator this many steps like training does.
    std::optional<long long> steps = std::nullopt;
};

// A validation could not be carried out for a reason it can name (the
// project cannot be started, the image cannot be built, nothing serves at
// the address); the text is meant for the user, and may quote the sim's
// output whole.
class SimValidationError : public exits::TextError {
public:
    using TextError::TextError;
};

// The verdict (no verdict: absent) and the checks' results by name.
using Verdict = std::pair<std::optional<bool>, Json>;

// Changes the text of the spinner the caller shows (markup).
using StatusText = std::function<void(const std::string& markup)>;

// Starts the project at `path` on a free local port, validates it and stops
// it; its output goes into the report as the log "sim".
Verdict validate_in_process(const std::string& path, const ValidationOptions& options,
                            sim_validation::SimValidationReport& report);

// Builds the project at `path` into an image on the base image
// sim_base_image (the engine of DOCKER_HOST), runs it as a container,
// validates it by its published port, and removes container and image; the
// build's and the container's output go into the report as "build" and "sim".
Verdict validate_in_docker(const std::string& path, const ValidationOptions& options,
                           sim_validation::SimValidationReport& report);

// Validates the simulator serving at `address`; `status` hears what is being
// checked.
Verdict validate_at(const std::string& address, const ValidationOptions& options, const StatusText& status = {});

// Warnings worth a look in the collected logs (name -> text): lines that
// speak of a warning, a deprecation, an error or a traceback, each once, as
// "<log name>: <line>".
std::vector<std::string> find_log_warnings(const nlohmann::ordered_map<std::string, std::string>& logs,
                                           const std::string& path);

// A warning of find_log_warnings as a screen shows it: its line as
// process::shown_line shows it, after the log's name.
std::string shown_log_warning(std::string_view warning);

// The checks with issues as plain text, in check order: "✗ <name>" for a
// blocking one, "! <name>" for a warning, its items indented below; "" when
// no check has an issue.
std::string summarize_issues(const Json& issues);

}  // namespace tarvo_cli::flows::sim
