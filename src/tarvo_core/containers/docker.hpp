#pragma once

// The container utilities the simulator and historian commands use: small
// functions on the engine client, each reaching the engine that DOCKER_HOST
// names. Containers tarvo starts carry the label "tarvo.managed".

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pytext/ordered_json.hpp"
#include "tarvo_core/containers/docker_engine.hpp"

namespace tarvo_core::containers::docker {

using Json = pytext::ordered_json;

// The port a simulator serves on inside its container.
inline constexpr const char* k_sim_port = "1337/tcp";

// Labels of the containers tarvo starts.
inline constexpr const char* k_label_managed = "tarvo.managed";
inline constexpr const char* k_label_sim = "tarvo.sim";                    // the simulator's repository
inline constexpr const char* k_label_version = "tarvo.sim.version";        // its image tag
inline constexpr const char* k_label_moniker_port = "tarvo.moniker_port";  // the port clients use
inline constexpr const char* k_label_historian_output = "tarvo.historian_output";

// The image reference of a simulator: a bare name is one of the platform's
// ("sim-mujoco" is "tarvo/sim-mujoco"); a name with a "/" is used as it is.
std::string sim_image_ref(std::string_view image);

// The local simulator images ("tarvo/<name>"), one record per tag:
// {"name": "<name>:<tag>", "last_updated": creation time}.
std::vector<Json> sim_list_images();

// Starts a simulator container from `image` (pulled first when it is not
// here), its port published on a free port of 127.0.0.1, and returns the
// container's id. The historian choice reaches the simulator as
// IS_HISTORIAN_ENABLED=1 or 0 (and TARVO_HISTORIAN_BROKER when the broker
// runs). `show_output` prints what is done on the way.
std::string sim_start(std::string_view image, bool enable_historian, bool show_output = true);

// Puts a container's log on the terminal (standard output and error as the
// container wrote them), following it while it grows when `stream`.
void sim_logs(std::string_view name, bool stream = false);

// Stops a container; one that tarvo started is removed too.
void stop(std::string_view name);

// The running simulator containers: {"id", "name", "image", "env" (a list of
// "NAME=value"), "ports" (text), "version"}.
std::vector<Json> sim_list_running();

// What is known of a container: {"id", "name", "image", "status", "ports",
// "moniker", "historian_output"}, the last three only when they apply. The
// moniker is the host:port clients connect to: "localhost:<published port>"
// from this machine, or with `is_docker_host` "<container address>:<port>"
// from other containers. A container that does not exist gives
// {"name": name_or_id, "status": "not found"}.
Json get_info_container(std::string_view name_or_id, bool is_docker_host = false);

// Whether `info`, an answer of get_info_container, is that of a container that does not exist.
bool is_not_found(const Json& info);

// Starts a container from `image` (pulled first when it is not here) with
// container ports published on the same ports of 127.0.0.1 ({"1337/tcp": 1337})
// and returns its id. Throws when it cannot start; nothing is left behind then.
std::string start_container(std::string_view image, const std::map<std::string, int>& ports = {});

// --- shared by the historian utilities

// The image here, pulled when it is not. Throws DockerException when the pull fails.
void ensure_image(const docker_engine::Client& client, std::string_view ref, bool show_output);

// Creates and starts a container; one that fails to start, or whose making or start a Ctrl-C cut
// short, is removed again.
std::string create_and_start(const docker_engine::Client& client, const docker_engine::ContainerConfig& config,
                             std::string_view name);

}  // namespace tarvo_core::containers::docker
