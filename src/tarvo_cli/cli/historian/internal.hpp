#pragma once

// Inside the `historian` group: its console, then each command's entry and
// the pieces its tests reach, in group order. The containers themselves are
// tarvo_core::containers::docker_historian's.

#include <optional>
#include <string>

#include "pytext/ordered_json.hpp"
#include "term/console.hpp"
#include "term/table.hpp"

namespace tarvo_cli::cli::historian_commands {

using Json = pytext::ordered_json;

// The group's console, on standard output: everything the group prints.
const term::Console& console();

// ---- historian clean

void clean();

// ---- historian stop

void stop();

// ---- historian status

// Looks both containers up, then prints the moniker lines asked for and the
// table. With `return_str`, the first moniker asked for is printed alone and
// returned (absent when the container has none); otherwise nothing is returned.
std::optional<std::string> status(bool moniker_historian = false, bool moniker_emqx = false,
                                  bool is_docker_host = false, bool return_str = false);
// The table of the broker's and the sink's information.
term::Table _status_table(const Json& emqx, const Json& historian);

// ---- historian start

// Starts the broker, then the sink writing into `output_path` (the working
// folder when absent) and shows the status. A failure is logged in red and
// raised again; what was started stays.
void start(const std::optional<std::string>& output_path);

}  // namespace tarvo_cli::cli::historian_commands
