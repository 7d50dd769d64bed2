/*
 * Builds the platform client and the organization that commands work in, and wraps portal look-ups
 * so that a PortalError ends the command with its message. resolve_org prefers an organization
 * linked in the saved compute state and asks the user only when there is none. connect and
 * pick_organization differ only in whether that saved link is consulted.
 */
#include "tarvo_cli/platform/context.hpp"

#include "exits/exits.hpp"
#include "pytext/json.hpp"
#include "tarvo_api/services/organizations.hpp"
#include "tarvo_cli/compute/state.hpp"
#include "tarvo_cli/platform/interactive.hpp"
#include "tarvo_cli/platform/portal.hpp"
#include "tarvo_core/settings.hpp"

namespace tarvo_cli::platform::context {
namespace {

// Being noreturn lets a function whose catch block ends here need no return statement after it.
[[noreturn]] void end_with(const std::string& message) { throw exits::Failure{message}; }

}  // namespace

std::string resolve_org(const APINoCode& api) {
    // A node linked to an organization keeps its datasets there.
    const auto record = compute::state::load();
    // The id must be present and accepted by pytext::truthy; otherwise the user is asked to pick.
    if (record && record->contains("organization_id") && pytext::truthy((*record)["organization_id"])) {
        return pytext::json_str((*record)["organization_id"]);
    }
    return api.organizations.cli_select().uuid;
}

// The settings' address is read on each call, not cached.
APINoCode platform() { return APINoCode(tarvo_core::settings::URL_API()); }

Connection connect() {
    APINoCode api = platform();
    // The organization is resolved with the new client, because asking the user goes through that
    // client.
    std::string org_id = resolve_org(api);
    return {std::move(api), std::move(org_id)};
}

Connection pick_organization() {
    APINoCode api = platform();
    // Ignores any organization linked in the compute state.
    std::string org_id = api.organizations.cli_select().uuid;
    return {std::move(api), std::move(org_id)};
}

Dataset resolve_dataset(const APINoCode& api, const std::string& org_id, const std::string& ref) {
    try {
        return portal::resolve_dataset(api, org_id, ref);
    } catch (const portal::PortalError& error) {
        end_with(error.what());
    }
}

std::string select_project(const APINoCode& api, const std::string& org_id, std::string_view title) {
    const auto projects = api.projects.list(org_id);
    // Stops before the picker, which would otherwise throw invalid_argument on an empty list.
    if (projects.empty()) end_with("This organization has no project yet. Create one in the web app first.");
    std::vector<std::string> labels;
    for (const auto& project : projects) {
        labels.push_back(tarvo_api::services::organizations::label(project.name, project.id));
    }
    // The chosen position indexes back into projects, so two projects with identical labels still
    // resolve to the right id.
    return projects[interactive::select_index(labels, title)].id;
}

std::vector<SimulatorJob> list_clusterings(const APINoCode& api, const std::string& org_id,
                                           const std::optional<std::string>& dataset_uuid) {
    try {
        return portal::list_clusterings(api, org_id, dataset_uuid);
    } catch (const portal::PortalError& error) {
        end_with(error.what());
    }
}

}  // namespace tarvo_cli::platform::context
