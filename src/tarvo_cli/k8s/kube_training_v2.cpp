// The V2 trainer target of the training entry: most fields from the
// environment first, then the configuration's target.v2, then defaults.

#include <stdexcept>

#include "pytext/json.hpp"
#include "pytext/str.hpp"
#include "tarvo_cli/k8s/kube_training.hpp"
#include "tarvo_core/settings.hpp"

namespace tarvo_cli::k8s::kube_training {
namespace {

using Variable = std::optional<std::string>;

// A section: an empty object when it has no content, else it must be an object.
Json section(const Json& parent, const char* name) {
    // A value that pytext::truthy rejects counts as absent and gives an empty object; any other
    // value that is not an object throws.
    Json value = parent.value(name, Json());
    if (!pytext::truthy(value)) return Json::object();
    if (!value.is_object()) throw std::invalid_argument(std::string("\"") + name + "\" must be an object");
    return value;
}

// Rows taking the variable whenever it is set, else the V2 value whenever present.
Json set_or_present(const Variable& value, const Json& v2, const char* key, const char* fallback) {
    // A set variable wins even when it is empty: with the variable set to "", the row is "" rather
    // than the V2 value or the fallback.
    if (value) return *value;
    // A present V2 key is taken as it is, even when it is null.
    if (v2.contains(key)) return v2[key];
    return fallback;
}

// Rows skipping every candidate without content; the last one taken as it is.
Json first_with_content(const Variable& value, const Json& v2, const char* key, const Json& last,
                        const char* last_key) {
    // An empty variable and a V2 value without content are both skipped; the last section's value
    // may be null when its key is missing.
    if (value && !value->empty()) return *value;
    if (pytext::truthy(v2.value(key, Json()))) return v2[key];
    return last.value(last_key, Json());
}

// A switch: only "1" or "true" (any case) in the variable turns it on; else the V2 value decides.
Json switch_of(const Variable& variable, const Json& v2, const char* key) {
    // An unset variable reads as "". "TRUE" turns the switch on, but "0" or "false" cannot turn it
    // off: with the variable "false" and V2 true, the result is true.
    const std::string value = pytext::ascii_lower(variable.value_or(""));
    if (value == "1" || value == "true") return true;
    return v2.value(key, Json(false));
}

}  // namespace

TrainerTargetV2Config _build_v2_config(const Json& cm, const Orchestration*, const std::string& job_id) {
    if (!cm.is_object()) throw std::invalid_argument("The training configuration must be a JSON object");
    const Json target = cm.value("target", Json::object());
    if (!target.is_object()) throw std::invalid_argument("\"target\" must be an object");
    const Json v2 = section(target, "v2");
    const Json job = section(target, "kubernetes_job");
    const Json orchestration = section(cm, "orchestration");
    // The environment is read once here for every row; _sim_env_init_from_cm_and_env reads it
    // again on its own.
    const tarvo_core::settings::TrainingEnvironment set = tarvo_core::settings::training_environment();
    const Json cluster_container_mode = switch_of(set.cluster_container_mode, v2, "cluster_container_mode");

    TrainerTargetV2Config config;
    config.redis_url = set_or_present(set.redis_url, v2, "redis_url", "redis://localhost:6379");
    config.sim_observation_topic =
        set_or_present(set.sim_observations_topic, v2, "sim_observation_topic", "tarvo.sim.observations");
    config.agent_action_topic =
        set_or_present(set.agent_actions_topic, v2, "agent_action_topic", "tarvo.skill.actions");
    config.sim_input_topic = set_or_present(set.sim_input_topic, v2, "sim_input_topic", "tarvo.sim.input");
    config.perceptor_input_topic =
        set_or_present(set.perceptor_input_topic, v2, "perceptor_input_topic", "tarvo.perceptor.input");
    config.perceptor_output_topic =
        set_or_present(set.perceptor_output_topic, v2, "perceptor_output_topic", "tarvo.perceptor.output");
    config.episode_topic = set_or_present(set.episode_topic, v2, "episode_topic", "tarvo.episodes");
    config.pause_topic = set_or_present(set.pause_topic, v2, "pause_topic", "tarvo.pause");
    config.resume_topic = set_or_present(set.resume_topic, v2, "resume_topic", "tarvo.resume");
    config.consumer_group = set_or_present(set.consumer_group, v2, "consumer_group", "tarvo-training-group");
    // The order is the variable, then v2.sim_address, then kubernetes_job.sim_address.
    config.sim_address = first_with_content(set.sim_address, v2, "sim_address", job, "sim_address");
    // No variable applies here: a kubernetes_job image with content wins over v2.sim_image.
    config.sim_image = pytext::truthy(job.value("image", Json())) ? job["image"] : v2.value("sim_image", Json());
    config.sim_node_local = v2.value("sim_node_local", Json(false));
    config.perceptor_node_local = v2.value("perceptor_node_local", Json(false));
    config.agent_node_local = v2.value("agent_node_local", Json(false));
    // Set to true no matter what the configuration or environment says.
    config.episode_manager_local = true;
    // An empty job_id becomes null instead of "".
    config.kubernetes_job_id = job_id.empty() ? Json() : Json(job_id);
    config.enable_auto_scale = switch_of(set.enable_auto_scale, v2, "enable_auto_scale");
    config.cluster_container_mode = cluster_container_mode;
    config.environment_name =
        first_with_content(set.environment_name, v2, "environment_name", orchestration, "environment_name");
    config.environment_namespace =
        first_with_content(set.environment_namespace, v2, "environment_namespace", job, "namespace");
    config.connection_urls = v2.value("connection_urls", Json());
    config.agent_to_train =
        first_with_content(set.agent_to_train, v2, "agent_to_train", orchestration, "agent_to_train");
    const std::optional<Json> env_init = _sim_env_init_from_cm_and_env(cm);
    // With no init content from either source, the field is null.
    config.sim_env_init = env_init ? *env_init : Json();
    return config;
}

// Copies env.init key by key, then lays the variable's keys over it, so the variable wins per key:
// init {"a":1,"b":2} with the variable '{"b":3}' gives {"a":1,"b":3}.
std::optional<Json> _sim_env_init_from_cm_and_env(const Json& cm) {
    Json result = Json::object();
    const Json env = section(cm, "env");
    // An init that is not an object is ignored without an error.
    const Json init = env.value("init", Json());
    if (init.is_object())
        for (const auto& [key, value] : init.items()) result[key] = value;
    // A variable holding only white space counts as unset.
    const std::string text(pytext::strip(tarvo_core::settings::training_environment().sim_env_init_json.value_or("")));
    if (!text.empty()) {
        // Malformed JSON makes json_loads throw, and that exception propagates.
        const Json overlay = pytext::json_loads(text);
        if (!overlay.is_object()) throw std::invalid_argument("TARVO_SIM_ENV_INIT_JSON must be a JSON object");
        for (const auto& [key, value] : overlay.items()) result[key] = value;
    }
    // Both sources empty gives std::nullopt rather than an empty object.
    if (result.empty()) return std::nullopt;
    return result;
}

}  // namespace tarvo_cli::k8s::kube_training
