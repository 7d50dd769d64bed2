#pragma once

// Plain TCP on loopback, the floor the simulator protocol's benchmarks compare with.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace bench_loopback {

// Sized like a step's messages on the wire.
constexpr std::size_t k_request_bytes = 64;
constexpr std::size_t k_reply_bytes = 160;

// Reads or writes all of `size` bytes; false when the peer is gone.
inline bool io_all(int fd, char* data, std::size_t size, bool reading) {
    while (size > 0) {
        const ssize_t n = reading ? ::read(fd, data, size) : ::write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline void no_delay(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

inline sockaddr_in address(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    return addr;
}

}  // namespace bench_loopback
