#pragma once

// The core settings. Each is read from the environment when called, never
// cached, so that nothing is read before a command runs.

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
std::string LOG_LEVEL();

}  // namespace tarvo_core::settings
