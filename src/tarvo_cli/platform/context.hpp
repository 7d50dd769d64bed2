#pragma once

// What the dataset, simulator and clustering commands start from: the
// platform client and the organization to work in, a dataset named by the
// user, a project chosen by the user, and the clusterings still usable.
// Failures the user can act on are logged and end the command (status 1);
// errors of the platform client (no sign-in, no answer) pass through.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/nocode.hpp"

namespace tarvo_cli::platform::context {

using tarvo_api::contract::records::Dataset;
using tarvo_api::contract::records::SimulatorJob;
using tarvo_api::nocode::APINoCode;

// The organization of the connected node when it is linked to one; else the
// one the user picks (one alone is taken without asking).
std::string resolve_org(const APINoCode& api);

// The platform client every command uses: signed in with the saved session,
// on the settings' address (TARVO_URL_API, read now).
APINoCode platform();

struct Connection {
    APINoCode api;
    std::string org_id;
};

// A platform client on the settings' address and its organization.
Connection connect();

// A platform client on the settings' address and the organization the user
// picks, whatever node is connected (one alone is taken without asking).
Connection pick_organization();

// The one dataset of this machine's cluster named or identified by `ref`.
Dataset resolve_dataset(const APINoCode& api, const std::string& org_id, const std::string& ref);

// The id of the project the user picks among the organization's.
std::string select_project(const APINoCode& api, const std::string& org_id, std::string_view title);

// Finished clusterings whose dataset is still staged (of one dataset, or of all).
std::vector<SimulatorJob> list_clusterings(const APINoCode& api, const std::string& org_id,
                                           const std::optional<std::string>& dataset_uuid = std::nullopt);

}  // namespace tarvo_cli::platform::context
