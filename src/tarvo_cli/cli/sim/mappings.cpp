/*
 * Answers `sim mappings` with the action and sensor spaces of a simulator and the mappings of
 * their values, printed as JSON. The simulator is either a container started from an image and
 * read on localhost:1337, or one already serving at an address. The gRPC client's get_mappings
 * answer is preferred; when that call fails or its answer lacks a space, each space is converted
 * locally instead and a warning goes to the error console.
 */
#include <optional>
#include <stdexcept>

#include "tarvo_cli/cli/kit/error_kind.hpp"
#include "tarvo_cli/cli/sim/containers_internal.hpp"
#include "tarvo_cli/flows/sim.hpp"
#include "tarvo_core/containers/docker.hpp"
#include "tarvo_core/networking/network_util.hpp"
#include "tarvo_core/networking/serializer_json.hpp"
#include "tarvo_core/networking/sim/sim_server_util.hpp"
#include "tarvo_core/projects/space_util.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::sim_commands {
namespace {

namespace docker = tarvo_core::containers::docker;
namespace networking = tarvo_core::networking;
using networking::serializer_json::compact;

constexpr double k_serving_timeout_s = 60;

// One space of the answer, its description as text; an error when the answer lacks it.
Json answered_space(const Json& answer, const char* key) {
    // The space comes back as compact text and the mappings pass through unchanged; an answer
    // missing either one throws, which sends _mappings to the fallback.
    if (!answer.is_object() || !answer.contains(key) || !answer[key].is_object())
        throw std::out_of_range("the answer has no '" + std::string(key) + "'");
    const Json& entry = answer[key];
    if (!entry.contains("space") || !entry.contains("mappings"))
        throw std::out_of_range("the answer's '" + std::string(key) + "' lacks its space or mappings");
    return {{"space", compact(entry["space"])}, {"mappings", entry["mappings"]}};
}

// The fallback form of one space has the same two keys, with the mappings derived from the space
// itself by convert_space_to_json.
Json converted_space(const Json& space) {
    return {{"space", compact(space)}, {"mappings", tarvo_core::projects::space_util::convert_space_to_json(space)}};
}

}  // namespace

void mappings(const OptionalText& image, const OptionalText& address) {
    const std::optional<Json> result = _mappings(image, address);
    // A container that would not start yields a null result; markup is off so the brackets of the
    // JSON are printed as they are.
    console().print(networking::serializer_json::SerializerJson().serialize(result.value_or(Json())),
                    {.markup = false, .soft_wrap = true});
}

std::optional<Json> _mappings(const OptionalText& image, const OptionalText& address) {
    // When both are given, the image is used and the address is ignored.
    if (!image && !address) throw std::invalid_argument("Either image or address must be provided");
    std::optional<flows::sim::QuestionContainer> container;
    std::string target;
    if (image) {
        try {
            // The sim port is published on 1337, the port that k_mappings_address points at; a
            // failure to start is reported and returns nothing instead of throwing.
            container.emplace(docker::start_container(*image, {{docker::k_sim_port, k_mappings_port}}));
        } catch (const std::exception&) {
            console().print("[red]Error: Could not start the container '" + term::escape(*image) + "'");
            return std::nullopt;
        }
        target = k_mappings_address;
        flows::sim::check_serving(target, k_serving_timeout_s);
    } else {
        target = *address;
    }
    // The target is split into host and port for the client, for example localhost:1337 gives host
    // localhost and port 1337.
    const auto where = networking::network_util::parse_address(target);
    const auto client = networking::sim::sim_server_util::create_client("grpc", "my-env-id", where.host, where.port);

    Json result;
    try {
        const Json answer = client->get_mappings();
        result = {{"action_space", answered_space(answer, "action_space")},
                  {"sensor_space", answered_space(answer, "sensor_space")}};
    } catch (const std::exception& error) {
        console_err().print(
            "[yellow]Warning: sim get_mappings() failed (" + term::escape(error_kind(error)) + ": " +
                term::escape(error.what()) +
                "); falling back to space-based conversion, so mapped names (name_mapped) will be missing.[/yellow]",
            {.soft_wrap = true});
        const Json action_space = client->action_space_info();
        const Json sensor_space = client->sensor_space_info();
        result = {{"action_space", converted_space(action_space)}, {"sensor_space", converted_space(sensor_space)}};
    }
    // Read in full, whichever way: only now may the container go.
    if (container) container->stop();
    return result;
}

}  // namespace tarvo_cli::cli::sim_commands
