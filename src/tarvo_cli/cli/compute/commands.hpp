#pragma once

// The `compute` command group: this machine started as a compute node of the
// platform (`connect`) and stopped again (`disconnect`).
//
// Each command is declared by a `declare_<word>` function that adds it, with
// its options and help, to a group table and calls the entry it is given once
// they parse. The entries live in compute/<word>.cpp (compute/internal.hpp).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tarvo_cli/cli/kit/group_heading.hpp"

namespace CLI {
class App;
}

namespace tarvo_cli::cli::compute_commands {

using OptionalText = std::optional<std::string>;

// The local compute node's HTTP API, without a trailing slash.
inline constexpr std::string_view COMPUTE_API_URL = "http://localhost:8000";

// The ports the node's stack publishes, with their labels, in this order.
inline constexpr std::pair<int, std::string_view> REQUIRED_PORTS[] = {
    {8000, "compute service"},
    {8888, "SeaweedFS filer"},
};

// The group word and its help line.
inline constexpr GroupHeading k_heading{"compute", ""};

// The `compute` command table.
std::shared_ptr<CLI::App> cli();

// The connect command's values. `managed` and `development` are absent when
// not given, "" when given alone, else the path of a grants CSV.
struct ConnectArgs {
    OptionalText name;
    OptionalText organization_id;
    OptionalText managed;
    bool no_update = false;
    OptionalText development;
};
void declare_connect(CLI::App& group, std::function<void(const ConnectArgs& args)> entry);
void declare_disconnect(CLI::App& group, std::function<void()> entry);

// Whether something accepts TCP connections on 127.0.0.1 at `port` (IPv4
// only; nothing is sent, no time-out of its own). A socket that cannot be
// made is a std::system_error; a port outside 0-65535 std::out_of_range.
bool is_port_in_use(int port);

}  // namespace tarvo_cli::cli::compute_commands
