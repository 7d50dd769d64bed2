/*
 * Reads each core setting from the environment at the moment it is called. env treats an empty
 * variable as unset, and set keeps an empty value as set. Address settings lose their trailing
 * slashes. The job token falls back from its variable to the first line of a file.
 */
#include "tarvo_core/settings.hpp"

#include <cstdlib>
#include <exception>
#include <string_view>

#include "files/files.hpp"

namespace tarvo_core::settings {
namespace {

// An empty value counts the same as an unset one, so the caller's default applies.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::optional<std::string>(value) : std::nullopt;
}

std::string env_or(const char* name, const char* fallback) { return env(name).value_or(fallback); }

// Set at all, even to nothing.
std::optional<std::string> set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

std::string URL_API() {
    std::string url = env_or("TARVO_URL_API", k_default_url_api);
    while (url.size() > 1 && url.back() == '/') url.pop_back();
    return url;
}

std::string TARVO_ENV() { return env_or("TARVO_ENV", k_default_env); }

std::string log_level() { return env_or("TARVO_LOG_LEVEL", k_default_log_level); }

std::optional<std::string> node_images() { return env("TARVO_NODE_IMAGES"); }

std::optional<std::string> emqx_image() { return env("TARVO_EMQX_IMAGE"); }

std::optional<std::string> historian_image() { return env("TARVO_HISTORIAN_IMAGE"); }

// An empty TARVO_SIM_BASE_IMAGE also falls back to the default image.
std::string sim_base_image() { return env("TARVO_SIM_BASE_IMAGE").value_or(k_default_sim_base_image); }

std::optional<std::string> controller_url() {
    std::optional<std::string> url = env("TARVO_CONTROLLER_URL");
    while (url && url->size() > 1 && url->back() == '/') url->pop_back();
    return url;
}

std::optional<std::string> job_token() {
    // A non-empty variable wins even when the token file exists.
    if (std::optional<std::string> token = env("TARVO_JOB_TOKEN")) return token;
    std::string text;
    try {
        // The file is TARVO_JOB_TOKEN_FILE when that is non-empty, otherwise the default path. Any
        // read failure means there is no token.
        text = files::read_file(env_or("TARVO_JOB_TOKEN_FILE", k_default_job_token_file));
    } catch (const std::exception&) {
        return std::nullopt;  // no mounted token
    }
    std::string_view line(text);
    // Only the first line counts, and only trailing spaces and tabs are dropped, so "abc
    // \t\r\nxyz" gives "abc".
    line = line.substr(0, line.find_first_of("\r\n"));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line.empty() ? std::nullopt : std::optional<std::string>(line);
}

int heartbeat_seconds() {
    const std::optional<std::string> text = env("TARVO_HEARTBEAT_SECONDS");
    if (!text) return 30;
    try {
        std::size_t used = 0;
        // The whole text must parse: "15s" stops at used 2 of 3 and gives 30. "0" and values out
        // of int range also give 30.
        const int seconds = std::stoi(*text, &used);
        if (used == text->size() && seconds >= 1) return seconds;
    } catch (const std::exception&) {
        // Not a number: the default applies.
    }
    return 30;
}

// Uses set rather than env, so a variable set to "" arrives as an empty string, not as absent.
TrainingEnvironment training_environment() {
    return {.redis_url = set("REDIS_URL"),
            .sim_observations_topic = set("TARVO_SIM_OBSERVATIONS_TOPIC"),
            .agent_actions_topic = set("TARVO_AGENT_ACTIONS_TOPIC"),
            .sim_input_topic = set("TARVO_SIM_INPUT_TOPIC"),
            .perceptor_input_topic = set("TARVO_PERCEPTOR_INPUT_TOPIC"),
            .perceptor_output_topic = set("TARVO_PERCEPTOR_OUTPUT_TOPIC"),
            .episode_topic = set("TARVO_EPISODE_TOPIC"),
            .pause_topic = set("TARVO_PAUSE_TOPIC"),
            .resume_topic = set("TARVO_RESUME_TOPIC"),
            .consumer_group = set("TARVO_CONSUMER_GROUP"),
            .sim_address = set("SIM_ADDRESS"),
            .environment_name = set("ENVIRONMENT_NAME"),
            .environment_namespace = set("NAMESPACE"),
            .agent_to_train = set("TARVO_AGENT_TO_TRAIN"),
            .cluster_container_mode = set("TARVO_CLUSTER_CONTAINER_MODE"),
            .enable_auto_scale = set("TARVO_ENABLE_AUTO_SCALE"),
            .sim_env_init_json = set("TARVO_SIM_ENV_INIT_JSON")};
}

}  // namespace tarvo_core::settings
