/*
 * Loads an orchestration from the given JSON path and draws it.
 */
#include "tarvo_cli/cli/orchestration/commands.hpp"
#include "tarvo_core/orchestration/orchestration.hpp"

namespace tarvo_cli::cli::orchestration_commands {

void visualize(const std::string& json_path) { tarvo_core::orchestration::Orchestration::load(json_path).draw(); }

}  // namespace tarvo_cli::cli::orchestration_commands
