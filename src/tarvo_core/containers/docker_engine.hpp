#pragma once

// A client of the container engine's HTTP API (the Docker Engine API) over
// its unix socket: images (inspect, list, tag, streamed pull) and containers
// (create, start, stop, remove, logs, list, inspect). Each call is one
// request of its own, so one client may serve many threads at once.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pytext/ordered_json.hpp"

namespace tarvo_core::containers::docker_engine {

using Json = pytext::ordered_json;

// Every failure of the engine client: the engine cannot be reached, or its
// answer cannot be used.
class DockerException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The engine refused a request. `explanation` is the engine's own message
// (possibly empty).
class APIError : public DockerException {
public:
    APIError(long status_code, std::string explanation, const std::string& what);
    long status_code() const { return m_status; }
    const std::string& explanation() const { return m_explanation; }

private:
    long m_status;
    std::string m_explanation;
};

// The engine has no such image or container.
class NotFound : public APIError {
public:
    using APIError::APIError;
};

// A streamed call that the caller's `cancelled` stopped.
class Cancelled : public DockerException {
public:
    using DockerException::DockerException;
};

// A local image: its inspect record and the references that point at it.
struct Image {
    Json attrs;
    std::vector<std::string> tags;
    std::string id() const;
};

struct PullOptions {
    std::string platform = {};  // "linux/amd64"; the engine's own when empty
    // Polled while the stream runs, also while it is silent; true stops the pull.
    std::function<bool()> cancelled = {};
};

// One pull event: a JSON object of the engine's pull stream, such as
// {"status":"Downloading","id":"…","progressDetail":{…}} or {"error":"…"}.
using PullEventHandler = std::function<void(const Json& event)>;

struct BuildOptions {
    std::string tag;            // the name the image gets ("repository:tag")
    std::string dockerfile;     // its path inside the context; "Dockerfile" when empty
    std::string platform = {};  // "linux/amd64"; the engine's own when empty
    std::function<bool()> cancelled = {};
};

// One build event, as the engine streams them: {"stream": "Step 1/4 ..."},
// {"aux": {"ID": "sha256:..."}}, {"error": "...", "errorDetail": {...}}.
using BuildEventHandler = std::function<void(const Json& event)>;

struct ContainerConfig {
    std::string image;
    std::vector<std::string> cmd = {};  // the image's own when empty
    std::vector<std::string> env = {};  // "NAME=value"
    std::map<std::string, std::string> labels = {};
    // Container port ("1337/tcp") to host port; 0 lets the engine pick a free one.
    std::map<std::string, int> ports = {};
    // The host address published ports listen on.
    std::string host_ip = "127.0.0.1";
    std::vector<std::string> binds = {};  // "host path:container path[:ro]"
    bool auto_remove = false;             // the engine removes the container once it stops
};

enum class LogStream { out, err };

class Client {
public:
    // A client of the engine listening on `socket_path`.
    explicit Client(std::string socket_path);

    // The engine that DOCKER_HOST names ("unix:///path"), else the default
    // socket /var/run/docker.sock. Throws DockerException for any other kind of host.
    static Client from_env();

    const std::string& socket_path() const { return m_socket; }

    // Whether an engine answers on the socket at all (its ping); an answer
    // that is an error still counts.
    bool answers() const;

    // --- images
    // Throws NotFound when no local image carries `ref`.
    Image inspect_image(std::string_view ref) const;
    // The local images tagged under `repository`, with any tag, in the engine's order.
    std::vector<Image> list_images(std::string_view repository) const;
    // Afterwards repository:tag names the image `ref` names; its other tags stay.
    void tag_image(std::string_view ref, std::string_view repository, std::string_view tag) const;
    // Pulls repository:tag, handing each event to `on_event` as it arrives,
    // error events included (the caller decides what they mean). An exception
    // thrown by `on_event` stops the pull and comes out of this call.
    void pull(std::string_view repository, std::string_view tag, const PullOptions& options,
              const PullEventHandler& on_event) const;

    // Builds an image from `context`, a tar archive holding the Dockerfile and
    // the files it copies, read from disk as it is sent; each event goes to
    // `on_event` (error events included: the caller decides what they mean).
    void build_image(const std::filesystem::path& context, const BuildOptions& options,
                     const BuildEventHandler& on_event) const;
    // Removes the image `ref` names (with `force`, also when containers use it).
    void remove_image(std::string_view ref, bool force = false) const;

    // --- containers
    // Creates a container (`name` may be empty) and returns its id, also when a stop is requested
    // meanwhile, as long as the engine answers within a few seconds.
    std::string create_container(const ContainerConfig& config, std::string_view name = {}) const;
    void start_container(std::string_view id) const;
    // Stops a running container, killing it after `timeout`; a stopped one is left as it is.
    void stop_container(std::string_view id, std::chrono::seconds timeout = std::chrono::seconds(10)) const;
    void remove_container(std::string_view id, bool force = false) const;
    Json inspect_container(std::string_view id) const;
    // The engine's container list records; `filters` as the engine takes them
    // ({"label": ["tarvo.sim"]}), all states when `all`.
    std::vector<Json> list_containers(const Json& filters = Json::object(), bool all = false) const;
    // The container's whole log so far, both streams in order.
    std::string container_logs(std::string_view id) const;
    // Streams the log, following it as it grows when `follow`, until the
    // container ends or `cancelled` says so (then Cancelled is thrown).
    void stream_container_logs(std::string_view id, bool follow,
                               const std::function<void(LogStream, std::string_view)>& on_output,
                               const std::function<bool()>& cancelled = {}) const;
    // The log of a container that has ended, to its end: the engine may still
    // be writing the last lines when it reports the end, so the log is
    // followed until the engine closes it, for about a second from its first
    // bytes at most (until then, as long as any call to the engine).
    void stream_ended_container_logs(std::string_view id,
                                     const std::function<void(LogStream, std::string_view)>& on_output) const;

private:
    std::string m_socket;
};

}  // namespace tarvo_core::containers::docker_engine
