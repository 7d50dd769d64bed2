#pragma once

// Filling the templates of the projects tarvo writes for the user.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_cli::main::project_template {

// The text of a TOML basic string (between its quotes).
std::string toml_escaped(std::string_view text);

// `text` with each "{{key}}" of `values` replaced in one pass, so a value
// holding a placeholder stays as typed. Placeholders of other keys stay.
std::string filled(std::string_view text, const std::vector<std::pair<std::string_view, std::string_view>>& values);

}  // namespace tarvo_cli::main::project_template
