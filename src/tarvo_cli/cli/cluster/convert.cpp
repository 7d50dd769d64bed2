/*
 * Turns a finished clustering into scenarios of a project. The user picks a clustering, and the
 * project comes from --project or a prompt. A "cluster_convert" job is then submitted with the
 * clustering's id and waited on, and the platform is asked to publish that job's scenarios into
 * the project. The answer must hold the "created" and "skipped" lists before any of it is printed;
 * a refused publication or an answer without both lists ends the command with a red failure. Each
 * created scenario is printed with its name and id, each skipped name with the reason, and then
 * the count of created ones.
 */
#include "exits/exits.hpp"
#include "pytext/json.hpp"
#include "tarvo_api/common.hpp"
#include "tarvo_cli/cli/cluster/internal.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_cli/platform/ml_jobs.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::cluster_commands {
namespace {

// Whether the platform's answer holds the two lists the report is made of.
bool well_formed(const Json& published) {
    if (!published.is_object()) return false;
    const auto created = published.find("created");
    const auto skipped = published.find("skipped");
    if (created == published.end() || !created->is_array() || skipped == published.end() || !skipped->is_array())
        return false;
    // Only the created entries are checked for a name and an id; skipped entries are printed
    // through json_str, so a value of any type passes.
    for (const Json& scenario : *created)
        if (!scenario.is_object() || !scenario.contains("name") || !scenario.contains("id")) return false;
    return true;
}

}  // namespace

// Forwards unchanged to _convert.
void convert(const OptionalText& project) { _convert(project); }

void _convert(const OptionalText& project) {
    const auto [api, org_id] = platform::context::connect();
    const SimulatorJob clustering = _pick_clustering(api, org_id, "Select a clustering to convert:");
    // An empty --project is treated like an absent one, so it leads to the project prompt.
    const std::string project_id =
        project && !project->empty()
            ? *project
            : platform::context::select_project(api, org_id, "Publish the scenarios to which use case (project)?");

    // The job gets only the clustering's id; the project is used later, when the scenarios are
    // published.
    const std::string job_id = platform::ml_jobs::submit_job(api, org_id, "cluster_convert",
                                                             {.params = Json{{"clustering_job_id", clustering.id}}});
    platform::ml_jobs::wait_job(api, org_id, job_id, "cluster_convert", "Projecting clusters into scenarios...");

    Json published;
    try {
        // Publication is asked only after the wait above returns, and it names the job, not the
        // clustering.
        published = api.simulator_jobs.publish_scenarios(org_id, job_id, project_id);
    } catch (const tarvo_api::common::APIStatusError& error) {
        // Only an API status error becomes a red failure carrying the platform's detail; other
        // exceptions pass up unchanged.
        throw exits::Failure{error.detail, exits::Channel::red};
    }
    if (!well_formed(published)) {
        throw exits::Failure{
            "The platform's answer to the scenario publication lists no created and skipped scenarios.",
            exits::Channel::red};
    }

    // Names and ids are escaped so that any markup they contain prints as literal text.
    for (const Json& scenario : published["created"]) {
        console().print("  published '" + term::escape(pytext::json_str(scenario["name"])) +
                        "' (uuid: " + term::escape(pytext::json_str(scenario["id"])) + ")");
    }
    for (const Json& name : published["skipped"]) {
        console().print("  [yellow]skipped[/yellow] '" + term::escape(pytext::json_str(name)) +
                        "': the project already has it");
    }
    // The count is of created scenarios only; skipped ones are left out of it.
    console().print("[green]Done. Published " + std::to_string(published["created"].size()) + " scenario(s).[/green]");
}

}  // namespace tarvo_cli::cli::cluster_commands
