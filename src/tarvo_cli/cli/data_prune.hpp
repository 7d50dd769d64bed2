#pragma once

// `data prune`: the compute node screens a staged dataset for outliers and
// reports what it would drop; the user applies, adjusts the parameters and
// screens again, or cancels. Applying writes a pruned copy as a new staged
// dataset under a name the node accepts; the source is never changed.

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tarvo_cli/cli/data_commands.hpp"

namespace tarvo_cli::cli::data_commands {

// Column name -> "sensor" or "action".
using Roles = std::map<std::string, std::string, std::less<>>;

// `tarvo data prune REF [--window N] [--threshold X] [--keep PCT] [--name NAME] [--columns LIST]`.
void prune(const PruneArgs& args);

// The roles of a dataset's column-role sidecar; a name that is both is a sensor.
Roles _prune_roles(const nlohmann::ordered_json& sidecar);

// The whole flow. Options left out are not sent: the node uses its defaults and reports them.
void _prune(const std::string& ref, std::optional<long long> window, std::optional<double> threshold,
            std::optional<double> keep, const std::optional<std::string>& name,
            const std::optional<std::string>& columns);

// Asks the three numeric parameters again, offering the ones the last preview `used`:
// a mapping of "window", "threshold" and "keep_pct".
nlohmann::ordered_json _type_prune_params(const nlohmann::ordered_json& used);

// What one preview found: parameters, outliers per column, skipped columns and the episodes to drop.
void _render_prune_report(const nlohmann::ordered_json& result, const Roles& roles);

}  // namespace tarvo_cli::cli::data_commands
