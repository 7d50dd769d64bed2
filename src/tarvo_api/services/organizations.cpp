/*
 * Lists the user's organizations and lets the user pick one in the terminal. It also provides
 * label, which the other pickers use to build their menu lines.
 */
#include "tarvo_api/services/organizations.hpp"

#include "tarvo_api/interactive.hpp"

namespace tarvo_api::services::organizations {

std::vector<Organization> Organizations::list() const {
    return transport::read<std::vector<Organization>>(m_transport->call({.path = transport::path({"organizations"})}),
                                                      "the organization list");
}

Organization Organizations::cli_select() const {
    const std::vector<Organization> organizations = list();
    if (organizations.empty()) throw common::APIError("Your account belongs to no organization on the platform.");
    // A single organization is returned without a prompt, so the menu appears only when there are
    // two or more.
    if (organizations.size() == 1) return organizations.front();
    std::vector<std::string> labels;
    for (const Organization& organization : organizations)
        labels.push_back(label(organization.name, organization.uuid));
    return organizations[interactive::choose("Select an organization:", labels)];
}

std::string label(const std::string& name, const std::string& id) {
    // For example, label("", "ab12") gives "unnamed (uuid: ab12)" and label("Ops", "ab12") gives
    // "Ops (uuid: ab12)".
    return (name.empty() ? std::string("unnamed") : name) + " (uuid: " + id + ")";
}

}  // namespace tarvo_api::services::organizations
