#pragma once

// The replay of recorded episodes through a running simulator, and the join
// that decides what is replayed: the simulator's sensor and action slots
// matched with the dataset's columns on the node by the platform's name
// identity. Slot names are parsed into paths and walked; nothing the
// simulator sends is ever evaluated.
//
// Failures the user can act on are PublishReportError (sim_report_common.hpp);
// everything else (time-outs, simulator errors, a node answer or an action
// that lacks what the plan names) passes to the caller as it is.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tarvo_cli/flows/sim_report_common.hpp"
#include "tarvo_core/networking/sim/client.hpp"
#include "tarvo_core/orchestration/sensors/sensor.hpp"

namespace tarvo_cli::flows::sim_publication {

using SimClient = tarvo_core::networking::sim::client::SimClient;
using Key = tarvo_core::orchestration::sensors::sensor::Key;

// A simulator slot and the node column joined with it.
using SlotColumn = std::pair<std::string, std::string>;

// What the simulation report replays and reads; made once by plan_analysis.
struct Plan {
    // Every simulator sensor that joined a sensor column, in the simulator's order.
    const std::vector<SlotColumn> sensors;
    // Every simulator action with the action column that feeds it, in order.
    const std::vector<SlotColumn> actions;
    // The dataset's own names of the columns in `sensors`, in the same order.
    const std::vector<std::string> core;
};

// The platform's name identity: trimmed, lower case as Python lowers any
// script (utf8::lower), each run of white space one "_".
std::string normalized(std::string_view name);

// The keys of a slot name such as "['pos'][1]", outside first; none for "".
// PublishReportError when the name is not a run of bracketed keys;
// std::invalid_argument when a bracket holds no whole number or quoted text.
std::vector<Key> _path(std::string_view name);

// Sets the slot of `value` to `new_value` in place and returns `value`. A
// whole-number entry gets `new_value` rounded half to even (std::out_of_range
// beyond 64 bits, std::domain_error for a non-finite number); any other entry
// gets it as a floating-point number. std::out_of_range for a missing slot.
Json& set_slot(Json& value, std::string_view name, const Json& new_value);

// The finite number at the slot of an observation (a one-element list counts
// as its element); absent when there is none. Never throws.
std::optional<double> read_slot(const Json& obs, std::string_view name);

// The member of a slot mapping when it is a non-empty text.
std::optional<std::string> _field(const Json& mapping, std::string_view key);

// The names a slot mapping joins under, the platform's name first.
std::vector<std::string> mapping_names(const Json& mapping);

// Joins the simulator's mappings ({"sensors", "actions"}) with the node's
// columns (its "analysis-actions" answer). PublishReportError when an action
// has no column, no sensor has one, a joined variable has no slot name, or two
// sensors join one column.
Plan plan_analysis(const Json& mappings, const Json& columns);

// The simulator's sensor and action slot mappings: its own mappings, else
// those of its spaces. No time limit.
Json sim_mappings(SimClient& client);

// Replays one episode record of the node ({"episode", "n_rows", "actions"}):
// reset, then one step per later row with that row's recorded actions. Column
// -> the simulator's value at each row reached (null where unreadable). Each
// simulator call may take `call_timeout_s` seconds.
Json rollout_episode(SimClient& client, const Plan& plan, const Json& episode, double call_timeout_s);

}  // namespace tarvo_cli::flows::sim_publication
