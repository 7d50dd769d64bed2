/*
 * Starts, stops and removes the broker and historian containers through the engine client that
 * DOCKER_HOST names. The broker is reused when it exists and created only when starting it reports
 * it missing, while the historian is always removed and recreated so each start gets the current
 * image, output folder and broker. Both carry the managed label, with the broker's MQTT port and
 * the historian's host output folder recorded in labels too.
 */
#include "tarvo_core/containers/docker_historian.hpp"

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "tarvo_core/containers/docker.hpp"
#include "tarvo_core/containers/docker_engine.hpp"
#include "tarvo_core/containers/images.hpp"
#include "tarvo_core/settings.hpp"

namespace tarvo_core::containers::docker_historian {
namespace {

using docker_engine::Client;

// Where the historian sees the bound output folder, and where HISTORIAN_OUTPUT_DIR points it.
constexpr const char* k_output_in_container = "/data";

// Runs action on the historian, then the broker; a NotFound for one does not stop the other, while
// any other error ends the loop.
void for_both(const std::function<void(const char*)>& action) {
    for (const char* name : {CONTAINER_HISTORIAN_NAME, CONTAINER_EMQX_NAME}) {
        try {
            action(name);
        } catch (const docker_engine::NotFound&) {
        }
    }
}

}  // namespace

std::string emqx_image() { return settings::emqx_image().value_or("emqx/emqx:5.3.2"); }

std::string historian_image() { return settings::historian_image().value_or("tarvo/historian:" + images::get_tag()); }

void start_emqx() {
    const Client client = Client::from_env();
    try {
        client.start_container(CONTAINER_EMQX_NAME);  // no change when it runs already
        return;
    } catch (const docker_engine::NotFound&) {
    }
    // Reached only when the broker container does not exist: the image is made present, then a new
    // container is created with its ports published on engine-chosen host ports.
    const std::string image = emqx_image();
    docker::ensure_image(client, image, false);
    docker_engine::ContainerConfig config{.image = image};
    // The moniker-port label records which container port carries MQTT.
    config.labels = {{docker::k_label_managed, "1"}, {docker::k_label_moniker_port, k_emqx_mqtt_port}};
    config.ports = {{k_emqx_mqtt_port, 0}, {k_emqx_dashboard_port, 0}};
    docker::create_and_start(client, config, CONTAINER_EMQX_NAME);
}

void start_historian(std::string_view output_path, std::string_view broker_moniker) {
    namespace fs = std::filesystem;
    // Made absolute and normalized so the bind and the label hold the same full path, e.g.
    // "out/../runs" under /home/u gives /home/u/runs.
    const fs::path output = fs::absolute(fs::path(output_path)).lexically_normal();
    // A colon would split the engine's "host:container" bind text elsewhere.
    if (output.string().find(':') != std::string::npos)
        throw std::invalid_argument("the historian's output folder cannot contain ':': " + output.string());
    // Created before the container, so the bind has a folder to mount.
    fs::create_directories(output);

    const Client client = Client::from_env();
    try {
        // Any earlier historian is removed, running or not, so the name is free for the new one;
        // none existing is fine.
        client.remove_container(CONTAINER_HISTORIAN_NAME, true);
    } catch (const docker_engine::NotFound&) {
    }
    const std::string image = historian_image();
    docker::ensure_image(client, image, false);
    docker_engine::ContainerConfig config{.image = image};
    config.env = {"HISTORIAN_BROKER=" + std::string(broker_moniker),
                  std::string("HISTORIAN_OUTPUT_DIR=") + k_output_in_container};
    config.labels = {{docker::k_label_managed, "1"}, {docker::k_label_historian_output, output.string()}};
    // E.g. /home/u/runs:/data.
    config.binds = {output.string() + ":" + k_output_in_container};
    docker::create_and_start(client, config, CONTAINER_HISTORIAN_NAME);
}

void stop() {
    const Client client = Client::from_env();
    for_both([&](const char* name) { client.stop_container(name); });
}

void clean() {
    const Client client = Client::from_env();
    for_both([&](const char* name) { client.remove_container(name, true); });
}

}  // namespace tarvo_core::containers::docker_historian
