#pragma once

// The `compute` command group: this machine started as a compute node of the
// platform (`connect`) and stopped again (`disconnect`).

#include <memory>
#include <string_view>

namespace CLI {
class App;
}

namespace tarvo_cli::cli::compute_commands {

// The local compute node's HTTP API, without a trailing slash.
inline constexpr std::string_view COMPUTE_API_URL = "http://localhost:8000";

// The `compute` command table.
std::shared_ptr<CLI::App> cli();

// Whether something accepts TCP connections on 127.0.0.1 at `port` (IPv4
// only; nothing is sent, no time-out of its own). A socket that cannot be
// made is a std::system_error; a port outside 0-65535 std::out_of_range.
bool is_port_in_use(int port);

}  // namespace tarvo_cli::cli::compute_commands
