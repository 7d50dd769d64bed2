#pragma once

// Read-only look-ups in the platform's records of datasets, simulators and
// simulator jobs, within the compute cluster this machine sees.

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/nocode.hpp"

namespace tarvo_cli::platform::portal {

using tarvo_api::contract::records::Dataset;
using tarvo_api::contract::records::Simulator;
using tarvo_api::contract::records::SimulatorJob;
using tarvo_api::contract::records::SimulatorVersion;
using tarvo_api::nocode::APINoCode;

// A dataset/lookup problem the user can act on. The message is a whole sentence.
class PortalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The simulator types of a data-driven simulator (one trained from a dataset).
inline constexpr std::array<std::string_view, 2> DDM_SIM_TYPES{"ddmSim", "ddm_sim"};

// The cluster whose datasets this machine sees: the connected node's, else the
// one it last registered for this platform address and organization.
std::string cluster_scope(const std::string& org_id);

// The one dataset of the scope whose name, or else uuid, is exactly `ref`.
Dataset resolve_dataset(const APINoCode& api, const std::string& org_id, const std::string& ref);

// The organization's trained data-driven simulators, newest first.
std::vector<Simulator> list_trained_ddm_sims(const APINoCode& api, const std::string& org_id);

// The simulator's trained build: its "DONE" version with the greatest number.
std::optional<SimulatorVersion> trained_version(const Simulator& sim);

// Finished clusterings (of one dataset, or of all) whose dataset is still staged, in the platform's order.
std::vector<SimulatorJob> list_clusterings(const APINoCode& api, const std::string& org_id,
                                           const std::optional<std::string>& dataset_uuid = std::nullopt);

}  // namespace tarvo_cli::platform::portal
