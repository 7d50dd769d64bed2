/*
 * Scaffolds orchestration projects from the template of their training target, and submits a
 * platform orchestration as a training job to the local compute node's cluster. train_on_platform
 * first requires a running node: its cluster id comes from the saved compute state, and its port
 * must answer. It then reads the optional job config, has the user pick an orchestration, and
 * submits the config's members with clusterId added. The console is one shared instance, built on
 * first use.
 */
#include "tarvo_cli/flows/orchestration.hpp"

#include <algorithm>
#include <stdexcept>

#include "pytext/json.hpp"
#include "pytext/ordered_json.hpp"
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/compute/state.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_cli/template/template.hpp"
#include "tarvo_core/config/json_file.hpp"
#include "tarvo_core/projects/module_util.hpp"
#include "term/console.hpp"

namespace tarvo_cli::flows::orchestration {
namespace {

using Json = pytext::ordered_json;

// The compute node's service port.
constexpr int k_node_port = 8000;

const term::Console& console() {
    static const term::Console instance;
    return instance;
}

// The cluster of the running local compute node; a plain error when there is none.
std::string running_cluster_id(const PortProbe& is_port_in_use) {
    // The saved node state may be absent or may not be an object; either gives a null cluster id,
    // which the check below refuses.
    const std::optional<Json> node = compute::state::load();
    const Json cluster_id = node && node->is_object() ? node->value("cluster_id", Json()) : Json();
    // Both must hold: a cluster id that pytext::truthy accepts, and something listening on port
    // 8000. Recorded state for a node that has stopped is therefore refused.
    if (!pytext::truthy(cluster_id) || !is_port_in_use(k_node_port))
        throw std::runtime_error("No local compute node is running. Start one with `tarvo compute connect`.");
    return pytext::json_str(cluster_id);
}

}  // namespace

std::vector<std::string> get_training_target_types() { return {"local", "docker"}; }

void create(const std::optional<std::string>& training_target_type, const std::string& name,
            const std::string& location) {
    if (training_target_type == "local")
        tarvo_core::projects::module_util::scaffold(name, "", location, templates::orchestration_local());
    else if (training_target_type == "docker")
        tarvo_core::projects::module_util::scaffold(name, "", location, templates::orchestration_docker());
    else
        throw std::invalid_argument("Invalid training target type");
}

void train_on_platform(const std::optional<std::string>& cfg_path, const PortProbe& is_port_in_use) {
    const std::string cluster_id = running_cluster_id(is_port_in_use);
    // With no cfg_path the config is an empty object, so the job carries only clusterId.
    const Json cfg = cfg_path
                         ? tarvo_core::config::json_file::read(*cfg_path, "--cfg takes a platform job config JSON file")
                         : Json::object();

    const tarvo_api::nocode::APINoCode api = platform::context::platform();
    // The config file is read, and its read errors thrown, before the user is asked to pick; its
    // shape is checked only after the pick.
    const auto [org_id, project_id, picked] = api.projects.orchestrations.cli_select();

    // An array or scalar is refused with its dump: a file holding [1] gives "... not [1]". The
    // empty default object always passes.
    if (!cfg.is_object())
        throw std::runtime_error("The platform job config " + cfg_path.value_or("") +
                                 " must hold a JSON object of the job's fields, not " + pytext::json_dumps(cfg));
    Json options = cfg;
    // clusterId replaces any member of that name in the config.
    options["clusterId"] = cluster_id;

    const term::PrintOptions plain{.markup = false};
    console().print("Submitting job for orchestration '" + pytext::json_str(picked.value("name", Json())) + "'...",
                    plain);
    // The orchestration is addressed by its id; its name appears only in the message.
    const Json job = api.jobs.submit(org_id, project_id, pytext::json_str(picked["id"]), options);
    console().print("Job submitted: " + pytext::json_str(job["jobId"]), plain);
}

}  // namespace tarvo_cli::flows::orchestration
