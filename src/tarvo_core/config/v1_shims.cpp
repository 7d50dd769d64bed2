#include "tarvo_core/config/v1_shims.hpp"

#include <stdexcept>

namespace tarvo_core::config::v1_shims {

pytext::ordered_json normalize_training_cm(const pytext::ordered_json& configuration) {
    if (!configuration.is_object()) throw std::invalid_argument("The training configuration must be a JSON object");
    pytext::ordered_json normalized = configuration;
    if (normalized.contains("agent") && normalized.value("orchestration", pytext::ordered_json()).is_null()) {
        normalized["orchestration"] = normalized["agent"];
        normalized.erase("agent");
    }
    return normalized;
}

}  // namespace tarvo_core::config::v1_shims
