#pragma once

// The one front end of `agent validate`, `orchestrator validate` and
// `perceptor validate`: the validator under a spinner, the issues in red on
// standard error, the success line, and the agent report filled.

#include <string>
#include <vector>

#include "tarvo_core/projects/validate_util.hpp"
#include "term/console.hpp"

namespace tarvo_cli::flows::agent_validation {
class AgentValidationReport;
}

namespace tarvo_cli::cli::plugin_checks {

// Standard output: the spinner, the skip line and the success line.
const term::Console& console();
// Standard error: the issue lines.
const term::Console& console_err();

// Validates the plug-in project in `path`, of one of `allowed_types`. With
// `mock_sim`, the validator may run it against the mock the supplier gives
// (the spinner steps aside while the supplier runs); with `report`, the
// outcome is written into it too. Returns only when the plug-in is valid;
// otherwise ends with exit status 1 once the issues are printed.
void validate_plugin(const std::string& path, const std::vector<std::string>& allowed_types,
                     const tarvo_core::projects::validate_util::MockSimSupplier& mock_sim = {},
                     flows::agent_validation::AgentValidationReport* report = nullptr);

}  // namespace tarvo_cli::cli::plugin_checks
