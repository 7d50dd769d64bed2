#pragma once

// Addresses and plain TCP probes for the simulator connection layer.

#include <chrono>
#include <string>
#include <string_view>

namespace tarvo_core::networking::network_util {

// A host and a port, as in "localhost:1337". An IPv6 host keeps its brackets
// in `text()` and loses them in `host`.
struct Address {
    std::string host;
    int port = 0;

    std::string text() const;
};

// Reads "host:port" (the port after the last colon; "[::1]:80" for IPv6).
// Throws std::invalid_argument naming the expected form.
Address parse_address(std::string_view address);

// A TCP port on this machine that nothing listens on right now.
int get_free_port();

// Whether something accepts TCP connections at the address within `timeout`.
bool is_port_opened(std::string_view address, std::chrono::milliseconds timeout = std::chrono::seconds(1));

}  // namespace tarvo_core::networking::network_util
