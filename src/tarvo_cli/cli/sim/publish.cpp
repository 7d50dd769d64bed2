#include <filesystem>
#include <stdexcept>
#include <string>

#include "exits/exits.hpp"
#include "process/shown_line.hpp"
#include "pytext/json.hpp"
#include "tarvo_cli/cli/sim/internal.hpp"
#include "tarvo_cli/flows/sim_publication.hpp"
#include "tarvo_cli/platform/compute_check.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_core/logging/logger.hpp"
#include "tarvo_core/projects/plugin_util.hpp"

namespace tarvo_cli::cli::sim_commands {
namespace {

namespace fs = std::filesystem;
namespace plugin_util = tarvo_core::projects::plugin_util;
namespace sim_publication = flows::sim_publication;
using tarvo_api::contract::records::Simulator;
using tarvo_api::nocode::APINoCode;

// What the upload leaves for the report.
struct Published {
    Simulator sim;
    std::string bundle_sha256;
    Json build;  // the platform's answer: a mapping, or null
};

// Packs and uploads. The package's folder goes when this returns or throws,
// and with it the archive; nothing else is removed.
Published upload(const APINoCode& api, const std::string& organization_id, const fs::path& path_abs,
                 const tarvo_core::logging::logger::Logger& logger) {
    const plugin_util::Package package = plugin_util::package(path_abs);
    std::optional<Simulator> sim = api.sims.get_by_name(organization_id, package.plugin_name);
    logger.info("Publishing the simulator...");
    // A sim of that name takes the build as it is: its description stays.
    if (!sim) sim = api.sims.create(organization_id, package.plugin_name, package.plugin_description);
    const std::string sim_type = _sim_type(package.plugin_type);
    std::string bundle_sha256 = sim_publication::sha256_file(package.tar_gz);
    Json build = api.sims.create_impl(organization_id, sim->id, package.tar_gz, sim_type);
    logger.info("Simulator published successfully!");
    return {std::move(*sim), std::move(bundle_sha256), std::move(build)};
}

}  // namespace

void publish(const PublishArgs& args) {
    const Json env_init = _env_init_object(args.env_init);
    if (args.project && !args.dataset) throw exits::UsageError{"--project only applies with --dataset", "--project"};
    _publish(args.path_option.value_or(args.path), args.dataset, args.episodes, args.project, env_init);
}

Json _env_init_object(const std::string& text) {
    Json value;
    try {
        value = pytext::json_loads(text);
    } catch (const std::exception& error) {  // a parse error, or nesting beyond the reader's bounds
        throw exits::UsageError{"not valid JSON (" + pytext::json_error_text(error) + ")", "--env-init"};
    }
    if (!value.is_object()) throw exits::UsageError{"must be a JSON object", "--env-init"};
    return value;
}

std::string _sim_type(const std::string& plugin_type) {
    if (plugin_type == "sim") return "zip";
    std::string out = plugin_type;
    for (auto at = out.find("sim-"); at != std::string::npos; at = out.find("sim-", at)) out.erase(at, 4);
    return out;
}

void _publish(const fs::path& path, const OptionalText& dataset, long long episodes, const OptionalText& project,
              const Json& env_init) {
    const auto logger = tarvo_core::logging::logger::get_logger(k_logger_name);
    const fs::path path_abs = fs::absolute(path);
    // With a dataset the sim is published where the connected node keeps its datasets.
    const auto [api, organization_id] = dataset ? platform::context::connect() : platform::context::pick_organization();

    logger.info("Preparing to publish the simulator...");
    const Published published = upload(api, organization_id, path_abs, logger);
    if (!dataset) return;

    const std::string build_id = tarvo_api::services::sims::implementation_id(published.build);
    if (build_id.empty()) {
        throw exits::Failure{"The platform did not return the published build; no report made.", exits::Channel::log};
    }
    try {
        // The report runs the project folder: the archive is gone by now.
        const auto outcome = sim_publication::publish_report(
            platform::compute_check::COMPUTE_URL, api, organization_id, published.sim.id, published.sim.name, build_id,
            path_abs, published.bundle_sha256, *dataset,
            {.project_id = project, .max_episodes = episodes, .env_init = env_init});
        if (outcome == sim_publication::ReportOutcome::failed) throw exits::Exit{1};
    } catch (const sim_publication::PublishReportError& error) {
        // Of a sim's long line in the failure, the screen shows the end.
        throw exits::Failure{"❌  The sim is published, but its simulation report could not be made: " +
                                 process::shown_lines(error.message()),
                             exits::Channel::log};
    }
}

}  // namespace tarvo_cli::cli::sim_commands
