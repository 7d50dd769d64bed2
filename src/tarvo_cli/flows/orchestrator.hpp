#pragma once

// Orchestrator projects: their types, their scaffolding and their publication.

#include <filesystem>
#include <string>
#include <vector>

namespace tarvo_cli::flows::orchestrator {

// The orchestrator plug-in types: the controller type first, the teacher type second.
const std::vector<std::string>& get_types();

// Writes a new orchestrator project of `type` into a new folder named after
// `name` under `location`; returns it. Throws plugin_project::CreateError.
std::filesystem::path create(const std::string& type, const std::string& name, const std::string& description,
                             const std::string& location);

// Packs the orchestrator project in `path` and uploads it into the project
// (see plugin_publication::publish); tells the user on standard output.
void publish(const std::string& path, const std::string& organization_id, const std::string& project_id);

}  // namespace tarvo_cli::flows::orchestrator
