#pragma once

// Plug-in projects: folders whose pyproject.toml describes a plug-in.

#include <optional>
#include <string>

namespace tarvo_core::utils::plugin_util {

// The plug-in's type: the text `type` of the table [tool.tarvo] in the
// pyproject.toml at `path`; absent when the table or the text is missing.
// Throws std::runtime_error when the file cannot be read or is not TOML.
std::optional<std::string> get_type(const std::string& path);

}  // namespace tarvo_core::utils::plugin_util
