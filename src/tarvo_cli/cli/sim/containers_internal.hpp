#pragma once

// Inside the `sim` group, for its container commands: what they share, then
// each command's entry, twin and the pieces its tests reach, in group order.
// Each command is implemented in its own sim/<word>.cpp.

#include <optional>
#include <string>
#include <vector>

#include "pytext/ordered_json.hpp"
#include "tarvo_cli/cli/sim/commands.hpp"
#include "tarvo_cli/cli/sim/containers.hpp"
#include "term/console.hpp"
#include "term/table.hpp"

namespace tarvo_cli::cli::sim_commands {

using Json = pytext::ordered_json;

// ---- sim start

void start(const std::string& sim_container, bool enable_historian, bool stream, bool show_name);

// ---- sim logs

void logs(const std::string& sim_id, bool stream);

// ---- sim stop

void stop(const OptionalText& sim_id);

// ---- sim status

void status(const OptionalText& sim_name, bool moniker);
// The table of every running simulator container; a failure is printed as one
// error line on standard error and the command still ends normally.
void status_all();
// Whether a running simulator's environment entries turn the historian on.
bool _historian_enabled(const Json& record);
// The status table of `rows`: one {"name", "image", "moniker", "ports", "historian", "version"} each.
term::Table _status_table(const std::vector<Json>& rows);

// ---- sim info

void info(const std::string& address, const std::string& name, const std::string& env_id);

// What `sim info` found at a simulator.
struct SimInfo {
    std::string address;
    std::string env_id;
    bool port_opened = false;
    bool channel_available = false;
    Json sensor_space;
    Json action_space;
    Json sensors;  // the sensor space converted: entries with a "name"
};

// The report of `sim info`, as markup with every value escaped.
std::string _info_report(const SimInfo& found);

// ---- sim mappings

void mappings(const OptionalText& image, const OptionalText& address);
// The spaces and the mappings of their values, or nothing when the container
// could not start (a red line was printed).
std::optional<Json> _mappings(const OptionalText& image, const OptionalText& address);

// The port the container of `sim mappings --image` publishes, and the address it is read at.
inline constexpr int k_mappings_port = 1337;
inline constexpr const char* k_mappings_address = "localhost:1337";

}  // namespace tarvo_cli::cli::sim_commands
