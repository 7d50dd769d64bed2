#pragma once

// The historian pair: an MQTT broker container and the historian sink that
// records what simulators publish to it into an output folder.

#include <string>
#include <string_view>

namespace tarvo_core::containers::docker_historian {

// Names of our own, so that a user's containers are never touched.
inline constexpr const char* CONTAINER_EMQX_NAME = "tarvo-emqx";
inline constexpr const char* CONTAINER_HISTORIAN_NAME = "tarvo-historian";

// The broker's MQTT port and its dashboard's, inside its container.
inline constexpr const char* k_emqx_mqtt_port = "1883/tcp";
inline constexpr const char* k_emqx_dashboard_port = "18083/tcp";

// The images: TARVO_EMQX_IMAGE and TARVO_HISTORIAN_IMAGE, else the defaults
// (the broker's public image; the sink of this build's tag).
std::string emqx_image();
std::string historian_image();

// Starts the broker (creating it when it does not exist), its ports
// published on free ports of 127.0.0.1.
void start_emqx();

// (Re)creates and starts the sink, writing into `output_path` (made when
// missing), connected to the broker at `broker_moniker` (host:port as seen
// from containers).
void start_historian(std::string_view output_path, std::string_view broker_moniker);

// Stops the sink and the broker; missing ones are skipped.
void stop();

// Removes both containers; missing ones are skipped.
void clean();

}  // namespace tarvo_core::containers::docker_historian
