#pragma once

// The JSON value of every document whose key order shows: objects keep their
// members in the order they were read or inserted.

#include <nlohmann/json.hpp>

namespace pytext {

using ordered_json = nlohmann::ordered_json;

}  // namespace pytext
