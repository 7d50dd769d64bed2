#include "tarvo_cli/cli/data/internal.hpp"

#include "exits/exits.hpp"
#include "pytext/shlex.hpp"
#include "tarvo_api/common.hpp"
#include "tarvo_cli/cli/kit/option_values.hpp"
#include "tarvo_cli/compute/state.hpp"
#include "tarvo_cli/platform/compute_check.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_cli/platform/portal.hpp"
#include "tarvo_cli/platform/stage_client.hpp"
#include "tarvo_core/logging/logger.hpp"
#include "term/prompt.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::data_commands {
namespace {

// Only the Ctrl-C paths log: they pass the interruption on, and the root application prints "Aborted!" after it.
const tarvo_core::logging::logger::Logger& logger() {
    static const auto instance = tarvo_core::logging::logger::get_logger("tarvo_cli.cli.data_commands");
    return instance;
}

}  // namespace

void unstage(const std::string& ref) { _unstage(ref); }

void _unstage(const std::string& ref) {
    const std::string_view node_url = platform::compute_check::COMPUTE_URL;
    const auto [api, org_id] = platform::context::connect();
    platform::compute_check::require_compute(node_url);

    std::string dataset_id;
    std::string label;
    try {
        const auto record = platform::portal::resolve_dataset(api, org_id, ref);
        const Json state = compute::state::load().value_or(Json::object());
        const Json connected = state.value("cluster_id", Json());
        if (!connected.is_string() || connected.get<std::string>() != record.clusterId) {
            throw exits::Failure{"'" + ref + "' lives on cluster " + record.clusterId + "; connect that node first."};
        }
        dataset_id = record.id;
        label = record.name;
    } catch (const platform::portal::PortalError& exc) {
        // The platform no longer lists it; the node may still hold a copy under that uuid.
        std::string reason;
        const std::optional<std::string> uuid = canonical_uuid(ref);
        if (!uuid) {
            reason = "badly formed hexadecimal UUID string";
        } else {
            try {
                if (!platform::stage_client::has_local_dataset(node_url, *uuid))
                    reason = "Dataset is not staged on this node";
            } catch (const platform::stage_client::StageClientError& error) {
                reason = error.what();
            }
        }
        if (!reason.empty()) throw exits::Failure{std::string(exc.what()) + " (" + reason + ")"};
        dataset_id = *uuid;
        label = *uuid;
    }

    term::confirm_or_abort(console(), "Remove staged dataset '" + term::escape(label) + "'?");

    // From here the two halves can come apart: every way out that may leave them so names the
    // command that finishes the removal.
    const std::string retry = "Retry with `tarvo data unstage " + pytext::shlex_quote(dataset_id) + "` on this node.";
    const auto pointer_unknown = [&](const std::string& what) {
        return what + "; the platform may have retired its pointer all the same, and the node data stays. " + retry;
    };
    try {
        api.datasets.delete_(org_id, dataset_id);
    } catch (const tarvo_api::common::APIConnectionError& error) {
        // No answer: whether the platform retired it is not known. A refusal passes on, both halves intact.
        throw exits::Failure{pointer_unknown("Could not retire the platform pointer: " + std::string(error.what()))};
    } catch (const exits::Interrupted&) {
        logger().error(pointer_unknown("Stopped while retiring the platform pointer"));
        throw;
    }
    try {
        platform::stage_client::delete_(node_url, dataset_id);
    } catch (const std::exception& error) {
        throw exits::Failure{"Retired the platform pointer, but could not delete node data: " +
                             std::string(error.what()) + ". " + retry};
    } catch (const exits::Interrupted&) {
        logger().error("Retired the platform pointer, but deleting the node data was stopped. " + retry);
        throw;
    }
    console().print("[green]Unstaged[/green] '" + term::escape(label) + "'.");
}

}  // namespace tarvo_cli::cli::data_commands
