#pragma once

// Plug-in projects on this machine: the folder `agent new`, `orchestrator new`
// and `perceptor new` write from a template.

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "files/embedded.hpp"

namespace tarvo_cli::flows::plugin_project {

// The project could not be created; nothing was left behind.
class CreateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder name for a project called `name`: each run of characters other
// than letters, digits, "_", "." and "-" becomes "-", and leading dots and
// dashes go, so it is one folder name that cannot climb out of its location;
// `kind` when nothing is left.
std::string folder_name(std::string_view name, std::string_view kind);

// Writes the project `template_files` (their "{{name}}", "{{description}}" and
// "{{type}}" filled; TOML-escaped in pyproject.toml) into the new folder
// folder_name(name, kind) under `location` ("~" expanded, made when missing).
// The project is built in a folder beside it and renamed into place whole;
// an existing folder is never written into. Returns the project folder.
// Throws CreateError when the folder exists.
std::filesystem::path create(std::span<const files::EmbeddedFile> template_files, std::string_view kind,
                             const std::string& type, const std::string& name, const std::string& description,
                             const std::string& location);

}  // namespace tarvo_cli::flows::plugin_project
