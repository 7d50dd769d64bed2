#include "tarvo_core/settings.hpp"

#include <cstdlib>

namespace tarvo_core::settings {
namespace {

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::optional<std::string>(value) : std::nullopt;
}

std::string env_or(const char* name, const char* fallback) { return env(name).value_or(fallback); }

}  // namespace

std::string URL_API() {
    std::string url = env_or("TARVO_URL_API", k_default_url_api);
    while (url.size() > 1 && url.back() == '/') url.pop_back();
    return url;
}

std::string TARVO_ENV() { return env_or("TARVO_ENV", k_default_env); }

std::string LOG_LEVEL() { return env_or("TARVO_LOG_LEVEL", k_default_log_level); }

std::optional<std::string> NODE_IMAGES() { return env("TARVO_NODE_IMAGES"); }

std::optional<std::string> EMQX_IMAGE() { return env("TARVO_EMQX_IMAGE"); }

std::optional<std::string> HISTORIAN_IMAGE() { return env("TARVO_HISTORIAN_IMAGE"); }

std::string SIM_BASE_IMAGE() { return env("TARVO_SIM_BASE_IMAGE").value_or(k_default_sim_base_image); }

}  // namespace tarvo_core::settings
