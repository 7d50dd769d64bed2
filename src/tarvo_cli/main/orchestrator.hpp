#pragma once

// Orchestrator projects: their types and their scaffolding.

#include <filesystem>
#include <string>
#include <vector>

namespace tarvo_cli::main::orchestrator {

// The orchestrator plug-in types: the controller type first, the teacher type second.
const std::vector<std::string>& get_types();

// Writes a new orchestrator project of `type` into a new folder named after
// `name` under `location`; returns it. Throws plugin_project::CreateError.
std::filesystem::path create(const std::string& type, const std::string& name, const std::string& description,
                             const std::string& location);

}  // namespace tarvo_cli::main::orchestrator
