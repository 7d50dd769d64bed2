#pragma once

// The terminal pickers of the dataset commands: plain functions that block
// until the user answers. Leaving a picker without an answer (Escape, the end
// of piped input) raises exits::Abort; Ctrl-C raises exits::Interrupted.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_cli::platform::interactive {

// One of `options`, starting on the first; the chosen option's text. No options is an error.
std::string select_one(const std::vector<std::string>& options, std::string_view title);

// The same, for the chosen option's position: what callers use whose options may read alike.
std::size_t select_index(const std::vector<std::string>& options, std::string_view title);

// Any of `options`, none ticked at first; the chosen texts in option order (empty when none).
std::vector<std::string> select_many(const std::vector<std::string>& options, std::string_view title);

// A role for every column in one grid, each starting on its entry of `default_roles` (the first
// role when it has none or one not offered); no two columns end with the same role of `unique_roles`.
std::map<std::string, std::string> select_field_roles(const std::vector<std::string>& columns,
                                                      const std::vector<std::string>& role_options,
                                                      const std::map<std::string, std::string>& default_roles,
                                                      const std::set<std::string>& unique_roles);

}  // namespace tarvo_cli::platform::interactive
