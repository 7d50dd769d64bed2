#pragma once

// The compute state store: this machine's saved connection to the platform as
// a compute node, and the clusters remembered per platform address and
// identity, in one file under ~/.tarvo (mode 0600: it holds the node's
// credential). Every call reads the file afresh; nothing is cached. A file
// that is there but cannot be read is files::FileNotReadable in every call.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pytext/ordered_json.hpp"

namespace tarvo_cli::compute::state {

// Identity keys of the clusters that belong to no organization.
inline constexpr std::string_view DEVELOPMENT_IDENTITY_KEY = "@development";
inline constexpr std::string_view MANAGED_IDENTITY_KEY = "@managed";

// The saved state file exists but cannot be read as state.
class StateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RememberedCluster {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> controller_credential;
};

std::filesystem::path state_file();

// The saved connection record, or absent when this machine is not connected
// (no file, or no record, or an empty one).
std::optional<pytext::ordered_json> load();

// Saves `record` as the connection; remembered clusters are kept.
void save(const pytext::ordered_json& record);

// Forgets the connection; remembered clusters are kept.
void delete_();

std::optional<RememberedCluster> remembered_cluster(std::string_view api_url, std::string_view identity_key);

void remember_cluster(std::string_view api_url, std::string_view identity_key, std::string_view cluster_id,
                      const std::optional<std::string>& cluster_name,
                      const std::optional<std::string>& controller_credential);

}  // namespace tarvo_cli::compute::state
