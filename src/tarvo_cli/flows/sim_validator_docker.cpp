#include <unistd.h>

#include <random>

#include "pytext/json.hpp"
#include "tarvo_cli/flows/sim.hpp"
#include "tarvo_cli/flows/sim_validator_internal.hpp"
#include "tarvo_core/containers/build_context.hpp"
#include "tarvo_core/containers/docker.hpp"
#include "tarvo_core/containers/docker_engine.hpp"
#include "tarvo_core/networking/serializer_json.hpp"
#include "tarvo_core/settings.hpp"
#include "term/status.hpp"
#include "term/text.hpp"

namespace tarvo_cli::flows::sim {
namespace {

namespace docker = tarvo_core::containers::docker;
namespace docker_engine = tarvo_core::containers::docker_engine;
namespace project = tarvo_core::networking::sim::project;

// The port the simulator serves on inside its container.
constexpr int k_container_port = 1337;
// The build's own Dockerfile, beside (never over) the project's files.
constexpr const char* k_dockerfile = ".tarvo-validate.Dockerfile";
constexpr const char* k_platform = "linux/amd64";

// The image: the base, the project's files in /sim, its serve command.
std::string dockerfile(const std::string& base, const std::vector<std::string>& argv) {
    // The platform arguments every engine passes, declared so none is left unused.
    return "FROM " + base + "\nARG TARGETPLATFORM\nARG TARGETOS\nARG TARGETARCH\nWORKDIR /sim\nCOPY . /sim\nEXPOSE " +
           std::to_string(k_container_port) + "\nCMD " + pytext::json_dumps(Json(argv)) + "\n";
}

// A name of its own for this run's image.
std::string image_tag() {
    std::random_device random;
    return "localhost/tarvo-validate:" + std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000);
}

std::string event_text(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// Why the container can no longer answer, or nothing while it runs.
std::optional<std::string> container_gone(const docker_engine::Client& client, const std::string& id) {
    const Json state = client.inspect_container(id).value("State", Json::object());
    if (state.value("Running", false)) return std::nullopt;
    return "its container exited with status " + event_text(state.value("ExitCode", Json()));
}

// The container's output, its newest k_log_kept bytes (a sim may write a line
// for every step): so far while it runs, to the end once it has ended.
std::string container_log(const docker_engine::Client& client, const std::string& id) {
    ProcessOutput log;
    const auto take = [&](docker_engine::LogStream, std::string_view chunk) { log.append(chunk); };
    if (container_gone(client, id))
        client.stream_ended_container_logs(id, take);
    else
        client.stream_container_logs(id, false, take);
    return log.text();
}

// Removes this run's image; a build cut short once the engine made it may not have tagged it yet.
void remove_image(const docker_engine::Client& client, const std::string& tag) {
    try {
        client.remove_image(tag, true);
    } catch (const docker_engine::NotFound&) {
    }
}

// Whether the engine names the image a build made ({"aux": {"ID": "sha256:..."}}).
bool names_the_image(const Json& event) {
    const auto aux = event.find("aux");
    return aux != event.end() && aux->is_object() && aux->contains("ID");
}

// Builds the image; the build's output goes to `log`. SimValidationError when the build fails.
// `made` is set once the engine made the image under `tag`, so that a build cut short after
// that is cleaned up too; a failed build leaves it unset, since the tag may then name an
// image that was there before.
void build(const docker_engine::Client& client, const std::string& path, const std::string& tag,
           const std::vector<std::string>& argv, ProcessOutput& log, bool& made) {
    const std::string base = tarvo_core::settings::sim_base_image();
    docker::ensure_image(client, base, false);
    // On disk while it is sent, and removed once the build is over, however it ends.
    const tarvo_core::containers::build_context::Archive context =
        tarvo_core::containers::build_context::tar_folder(path, {{k_dockerfile, dockerfile(base, argv)}});
    std::optional<std::string> error;
    client.build_image(context.path(), {.tag = tag, .dockerfile = k_dockerfile, .platform = k_platform},
                       [&](const Json& event) {
                           if (event.contains("stream")) {
                               std::string text = event_text(event["stream"]);
                               while (!text.empty() && text.back() == '\n') text.pop_back();
                               log.add(text);
                           }
                           if (event.contains("error")) {
                               error = event_text(event["error"]);
                               log.add(*error);
                               made = false;
                           } else if (!error && names_the_image(event)) {
                               made = true;
                           }
                       });
    made = !error;
    if (error) throw SimValidationError("The sim's image could not be built: " + *error);
}

}  // namespace

Verdict validate_in_docker(const std::string& path, const ValidationOptions& options,
                           sim_validation::SimValidationReport& report) {
    const project::ServeCommand command = _serve_command(path);
    const std::vector<std::string> argv = project::expand(command.argv, "0.0.0.0", k_container_port);
    try {
        const docker_engine::Client client = docker_engine::Client::from_env();
        // Nothing is made, so nothing is cleaned up, when no engine is there.
        if (!client.answers())
            throw SimValidationError("No container engine answers at unix://" + client.socket_path() +
                                     "; --no-docker runs the sim as a local process");
        const std::string tag = image_tag();
        ProcessOutput build_log;
        bool image_made = false;
        std::optional<std::string> container;
        // Runs once the work below is over, whichever way it ended: the logs
        // go into the report, then what this run made is removed, the
        // container first, then the image; nothing it did not make.
        struct CleanUp {
            const docker_engine::Client& client;
            const std::string& tag;
            const ProcessOutput& build_log;
            const bool& image_made;
            const std::optional<std::string>& container;
            sim_validation::SimValidationReport& report;
            ~CleanUp() {
                report.add_log("build", build_log.text());
                if (container) {
                    _clean_up("read the sim's log", [&] { report.add_log("sim", container_log(client, *container)); });
                    _clean_up("remove the container " + *container, [&] { client.remove_container(*container, true); });
                }
                if (image_made) _clean_up("remove the image " + tag, [&] { remove_image(client, tag); });
            }
        } clean_up{client, tag, build_log, image_made, container, report};

        term::Status spinner(_console(), "Building the sim's image...");
        build(client, path, tag, argv, build_log, image_made);

        spinner.update("Starting the sim's container...");
        std::vector<std::string> env;
        for (const auto& [name, value] : project::serve_environment("0.0.0.0", k_container_port, options.env_init))
            env.push_back(name + "=" + value);
        container = docker::create_and_start(
            client,
            {.image = tag,
             .env = env,
             .labels = {{docker::k_label_managed, "1"}, {docker::k_label_moniker_port, docker::k_sim_port}},
             .ports = {{docker::k_sim_port, 0}}},
            "");
        const Json info = docker::get_info_container(*container);
        if (!info.contains("moniker") || !info["moniker"].is_string())
            throw SimValidationError("The sim's container publishes no port to reach it at");
        const std::string address = info["moniker"].get<std::string>();
        const Gone gone = [&] { return container_gone(client, *container); };
        _wait_serving(address, gone, [&] { return container_log(client, *container); });
        return _check(
            address, options, [&](const std::string& text) { spinner.update(text); }, gone);
    } catch (const docker_engine::DockerException& e) {
        throw SimValidationError(std::string("The container engine failed: ") + e.what());
    }
}

}  // namespace tarvo_cli::flows::sim
