#pragma once

// The core settings. Each is read from the environment when called, never
// cached, so that nothing is read before a command runs.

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
std::string LOG_LEVEL();

// The compute node's image set replacing the built-in one: TARVO_NODE_IMAGES,
// comma-separated as given; absent when unset or empty.
std::optional<std::string> NODE_IMAGES();

// The images of the local broker and historian: TARVO_EMQX_IMAGE and
// TARVO_HISTORIAN_IMAGE; absent when unset or empty (the built-in ones apply).
std::optional<std::string> EMQX_IMAGE();
std::optional<std::string> HISTORIAN_IMAGE();

// The image `sim validate --docker` builds a simulator project on:
// TARVO_SIM_BASE_IMAGE, else the platform's simulator image.
inline constexpr const char* k_default_sim_base_image = "tarvo/sim-base:latest";
std::string SIM_BASE_IMAGE();

// Inside a cluster training job: the job controller's address
// (TARVO_CONTROLLER_URL, without a trailing "/"); absent when unset or empty.
std::optional<std::string> CONTROLLER_URL();

// The job token the controller knows the job by: TARVO_JOB_TOKEN, else the
// first line of the file TARVO_JOB_TOKEN_FILE names (a mounted secret, by
// default k_default_job_token_file); absent when neither holds one.
inline constexpr const char* k_default_job_token_file = "/var/run/secrets/tarvo/job-token";
std::optional<std::string> JOB_TOKEN();

// Seconds between two heartbeats of a training job: TARVO_HEARTBEAT_SECONDS
// (a whole number of at least 1), else 30.
int HEARTBEAT_SECONDS();

}  // namespace tarvo_core::settings
