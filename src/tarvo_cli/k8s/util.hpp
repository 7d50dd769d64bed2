#pragma once

// Helpers of the cluster training entry.

#include <string>
#include <vector>

#include "pytext/ordered_json.hpp"

namespace tarvo_cli::k8s::util {

// Stores `value` at the path `keys` inside `mapping`, making the objects on
// the way that are missing or null. Throws std::invalid_argument when a value
// on the way is something else, or `keys` is empty.
void set_nested_key(pytext::ordered_json& mapping, const std::vector<std::string>& keys, pytext::ordered_json value);

}  // namespace tarvo_cli::k8s::util
