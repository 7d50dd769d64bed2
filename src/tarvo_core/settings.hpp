#pragma once

// The core settings. Each is read from the environment when called, never
// cached, so that nothing is read before a command runs. URL_API() and
// TARVO_ENV() keep the names the platform's documents give them.

#include <optional>
#include <string>

namespace tarvo_core::settings {

inline constexpr const char* k_default_url_api = "https://api.tarvo.dev";
inline constexpr const char* k_default_env = "production";
inline constexpr const char* k_default_log_level = "info";

// The platform API address: TARVO_URL_API, without a trailing "/".
std::string URL_API();

// The deployment environment: TARVO_ENV.
std::string TARVO_ENV();

// The lowest log level shown: TARVO_LOG_LEVEL (debug, info, warning, error).
std::string log_level();

// The compute node's image set replacing the built-in one: TARVO_NODE_IMAGES,
// comma-separated as given; absent when unset or empty.
std::optional<std::string> node_images();

// The images of the local broker and historian: TARVO_EMQX_IMAGE and
// TARVO_HISTORIAN_IMAGE; absent when unset or empty (the built-in ones apply).
std::optional<std::string> emqx_image();
std::optional<std::string> historian_image();

// The image `sim validate --docker` builds a simulator project on:
// TARVO_SIM_BASE_IMAGE, else the platform's simulator image.
inline constexpr const char* k_default_sim_base_image = "tarvo/sim-base:latest";
std::string sim_base_image();

// Inside a cluster training job: the job controller's address
// (TARVO_CONTROLLER_URL, without a trailing "/"); absent when unset or empty.
std::optional<std::string> controller_url();

// The job token the controller knows the job by: TARVO_JOB_TOKEN, else the
// first line of the file TARVO_JOB_TOKEN_FILE names (a mounted secret, by
// default k_default_job_token_file); absent when neither holds one.
inline constexpr const char* k_default_job_token_file = "/var/run/secrets/tarvo/job-token";
std::optional<std::string> job_token();

// Seconds between two heartbeats of a training job: TARVO_HEARTBEAT_SECONDS
// (a whole number of at least 1), else 30.
int heartbeat_seconds();

// What a cluster training job's environment sets for its trainer target; each
// absent when unset (set but empty is still set: the target's rules decide).
struct TrainingEnvironment {
    std::optional<std::string> redis_url;               // REDIS_URL
    std::optional<std::string> sim_observations_topic;  // TARVO_SIM_OBSERVATIONS_TOPIC
    std::optional<std::string> agent_actions_topic;     // TARVO_AGENT_ACTIONS_TOPIC
    std::optional<std::string> sim_input_topic;         // TARVO_SIM_INPUT_TOPIC
    std::optional<std::string> perceptor_input_topic;   // TARVO_PERCEPTOR_INPUT_TOPIC
    std::optional<std::string> perceptor_output_topic;  // TARVO_PERCEPTOR_OUTPUT_TOPIC
    std::optional<std::string> episode_topic;           // TARVO_EPISODE_TOPIC
    std::optional<std::string> pause_topic;             // TARVO_PAUSE_TOPIC
    std::optional<std::string> resume_topic;            // TARVO_RESUME_TOPIC
    std::optional<std::string> consumer_group;          // TARVO_CONSUMER_GROUP
    std::optional<std::string> sim_address;             // SIM_ADDRESS
    std::optional<std::string> environment_name;        // ENVIRONMENT_NAME
    std::optional<std::string> environment_namespace;   // NAMESPACE
    std::optional<std::string> agent_to_train;          // TARVO_AGENT_TO_TRAIN
    std::optional<std::string> cluster_container_mode;  // TARVO_CLUSTER_CONTAINER_MODE
    std::optional<std::string> enable_auto_scale;       // TARVO_ENABLE_AUTO_SCALE
    std::optional<std::string> sim_env_init_json;       // TARVO_SIM_ENV_INIT_JSON
};
TrainingEnvironment training_environment();

}  // namespace tarvo_core::settings
