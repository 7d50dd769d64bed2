#pragma once

#include "pytext/ordered_json.hpp"

// Training configurations of the first format, read in the current one.

namespace tarvo_core::config::v1_shims {

// `configuration` (an object) with its orchestration under "orchestration":
// the older name "agent" is moved there when "orchestration" is missing or
// null. Throws std::invalid_argument for anything but an object.
pytext::ordered_json normalize_training_cm(const pytext::ordered_json& configuration);

}  // namespace tarvo_core::config::v1_shims
