#include "tarvo_core/config/trainer_config.hpp"

#include "pytext/json.hpp"

namespace tarvo_core::config::trainer_config {

TrainerConfig TrainerConfig::from(const Json& entries) {
    if (!entries.is_object()) throw ConfigError("The training configuration must be a JSON object");
    TrainerConfig config;
    config.entries = entries;
    if (!entries.contains("active_working_directory") || !entries["active_working_directory"].is_string())
        throw ConfigError("The training configuration needs \"active_working_directory\", a folder's path");
    config.active_working_directory = entries["active_working_directory"].get<std::string>();
    if (!entries.contains("trainer") || !entries["trainer"].is_object())
        throw ConfigError("The training configuration needs \"trainer\", an object");
    const Json cycles = entries["trainer"].value("training_cycles", Json());
    if (!cycles.is_null()) {
        if (!cycles.is_number_integer() || cycles.get<long long>() < 0)
            throw ConfigError("\"trainer\".\"training_cycles\" must be a whole number of at least 0, not " +
                              pytext::json_dumps(cycles));
        config.trainer.training_cycles = cycles.get<long long>();
    }
    if (entries.contains("meta") && !entries["meta"].is_null()) {
        if (!entries["meta"].is_object()) throw ConfigError("\"meta\" must be an object");
        config.meta.org_id = entries["meta"].value("org_id", Json());
        config.meta.project_id = entries["meta"].value("project_id", Json());
    }
    return config;
}

}  // namespace tarvo_core::config::trainer_config
