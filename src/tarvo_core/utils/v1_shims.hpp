#pragma once

// Training configurations of the first format, read in the current one.

#include <nlohmann/json.hpp>

namespace tarvo_core::utils::v1_shims {

// `configuration` (an object) with its orchestration under "orchestration":
// the older name "agent" is moved there when "orchestration" is missing or
// null. Throws std::invalid_argument for anything but an object.
nlohmann::ordered_json normalize_training_cm(const nlohmann::ordered_json& configuration);

}  // namespace tarvo_core::utils::v1_shims
