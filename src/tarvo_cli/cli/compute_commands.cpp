/*
 * Builds the `compute` command table and answers whether a loopback IPv4 TCP port accepts
 * connections, by trying a plain connect.
 */
#include "tarvo_cli/cli/compute_commands.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "files/files.hpp"
#include "tarvo_cli/cli/command_table.hpp"

namespace tarvo_cli::cli::compute_commands {

// make_group gets only the heading; this function attaches no subcommand.
std::shared_ptr<CLI::App> cli() { return make_group("compute"); }

bool is_port_in_use(int port) {
    // Checked before the uint16_t cast, so 70000 cannot wrap to 4464.
    if (port < 0 || port > 65535) throw std::out_of_range("port must be 0-65535");
    const files::UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace tarvo_cli::cli::compute_commands
