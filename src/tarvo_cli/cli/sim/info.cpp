/*
 * Answers `sim info`: it either reaches a simulator at a given address or starts one from a named
 * container, then probes the port and the gRPC channel and reads both spaces through a sim client.
 * The sensor space is also converted into sensor entries, and _info_report turns the whole result
 * into console markup with every value escaped. The client is closed after printing, and a
 * container started here is stopped last.
 */
#include <optional>
#include <stdexcept>

#include "exits/exits.hpp"
#include "tarvo_cli/cli/sim/containers_internal.hpp"
#include "tarvo_cli/flows/sim.hpp"
#include "tarvo_core/containers/docker.hpp"
#include "tarvo_core/logging/logger.hpp"
#include "tarvo_core/networking/grpc.hpp"
#include "tarvo_core/networking/network_util.hpp"
#include "tarvo_core/networking/serializer_json.hpp"
#include "tarvo_core/networking/sim/client.hpp"
#include "tarvo_core/projects/space_util.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::sim_commands {
namespace {

namespace docker = tarvo_core::containers::docker;
namespace networking = tarvo_core::networking;

// How long a container started for the question may take to serve.
constexpr double k_serving_timeout_s = 60;

// Booleans appear in the report as True and False, the same spelling the help texts use.
const char* python_bool(bool value) { return value ? "True" : "False"; }

// The address clients reach a container at; an error when it publishes none.
std::string moniker_of(const std::string& id) {
    // A missing or non-string moniker ends the command with the Failure below rather than yielding
    // an empty address.
    const Json info = docker::get_info_container(id);
    const auto moniker = info.find("moniker");
    if (moniker == info.end() || !moniker->is_string())
        throw exits::Failure{"Error: the container " + id + " publishes no address to reach the sim at"};
    return moniker->get<std::string>();
}

}  // namespace

void info(const std::string& address, const std::string& name, const std::string& env_id) {
    // An empty string counts as not given, so at least one of address and name must be non-empty;
    // env_id may be empty.
    if (address.empty() && name.empty()) throw std::invalid_argument("Either address or sim must be provided");
    std::optional<flows::sim::QuestionContainer> container;
    std::string target = address;
    // A name takes priority over an address: when both are given, target is replaced by the
    // started container's moniker, so the new container is read and the address is ignored.
    if (!name.empty()) {
        container.emplace(docker::sim_start(name, false));
        target = moniker_of(container->id());
        // check_serving gets the 60 s budget before any probe runs, so the probes and the client
        // below are not aimed at a container still starting.
        flows::sim::check_serving(target, k_serving_timeout_s);
    }
    tarvo_core::logging::logger::get_logger("tarvo_cli.cli.sim_commands")
        .debug("Getting sim info for '" + target + "' and '" + env_id + "'");

    SimInfo found{.address = target, .env_id = env_id};
    found.port_opened = networking::network_util::is_port_opened(target);
    found.channel_available = networking::grpc::is_channel_available(target);
    // The client must be initialised before its spaces are read, and it is closed only after the
    // report has been printed.
    const auto client = networking::sim::client::make("cli", "cli", env_id, target, Json::object());
    client->init();
    found.sensor_space = client->sensor_space();
    found.action_space = client->action_space();
    found.sensors = tarvo_core::projects::space_util::convert_space_to_json(found.sensor_space);
    console().print(_info_report(found));
    client->close();
    if (container) container->stop();
}

std::string _info_report(const SimInfo& found) {
    using networking::serializer_json::compact;
    std::string text = "\n    [bold]Simulator Info[/bold]\n    - [bold]Address: [/bold] " +
                       term::escape(found.address) + "\n    - [bold]Env ID: [/bold] " + term::escape(found.env_id) +
                       "\n    - [bold]Is Port Opened? [/bold] " + python_bool(found.port_opened) +
                       "\n    - [bold]Is Channel Available? [/bold] " + python_bool(found.channel_available) +
                       "\n\n    [bold]Space Info[/bold]\n    - [bold]Sensor Space: [/bold] " +
                       term::escape(compact(found.sensor_space)) + "\n    - [bold]Action Space: [/bold] " +
                       term::escape(compact(found.action_space)) + "\n\n    [bold]Sensors[/bold]\n    ";
    if (found.sensors.is_array()) {
        for (const Json& sensor : found.sensors) {
            // A sensor that is not an object, or that lacks "name", gets a null name, which is
            // shown through compact instead of being left out.
            const Json name = sensor.is_object() ? sensor.value("name", Json()) : Json();
            const std::string shown = name.is_string() ? name.get<std::string>() : compact(name);
            text += "\tSensor(\"" + term::escape(shown) + "\", \"\")\n";
        }
    }
    return text;
}

}  // namespace tarvo_cli::cli::sim_commands
