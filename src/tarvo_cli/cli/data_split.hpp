#pragma once

// `data split`: rules saved on a staged dataset on the compute node, and the
// split dataset written from them, in which a new episode starts wherever a
// rule holds between two adjacent rows. The node keeps the rules and
// evaluates them; the source dataset is never changed.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tarvo_cli/cli/data_commands.hpp"

namespace tarvo_cli::cli::data_commands {

// `tarvo data split REF [--when RULE]... | [--remove N]... | [--list] | [--name NAME]`.
void split(const SplitArgs& args);

// The request parameters of the one action the options ask for: "add" (`when`), "remove"
// (`remove`), "list" (`list_rules`) or "apply" (`name`, or no option at all). An empty
// `name` counts as not given; more than one action is a usage error.
nlohmann::ordered_json _split_action(const std::vector<std::string>& when, const std::vector<long long>& remove,
                                     bool list_rules, const std::optional<std::string>& name);

// Runs the action on the dataset `ref` names, asking for a name when the node needs one, and reports the answer.
void _split(const std::string& ref, const std::vector<std::string>& when, const std::vector<long long>& remove,
            bool list_rules, const std::optional<std::string>& name);

// What the node answered, for the dataset named `dataset_name`; `removed` repeats the numbers asked to remove.
void _render_split(const nlohmann::ordered_json& answer, const std::string& dataset_name,
                   const std::vector<long long>& removed, bool list_rules);

}  // namespace tarvo_cli::cli::data_commands
