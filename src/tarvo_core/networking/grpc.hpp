#pragma once

// gRPC channels to simulators, and the probe that tells whether one answers.
// Callers outside the simulator layer never see a gRPC type.

#include <chrono>
#include <memory>
#include <string_view>

namespace grpc {
class Channel;
}

namespace tarvo_core::networking::grpc {

// Readies the gRPC library for this program: runs the static initialisers of
// gRPC, protobuf and the generated protocol code that tarvo's link sets aside
// from start-up, sends gRPC's own log lines to the debug log instead of
// standard error, and has the mutexes underneath skip the lock-order
// bookkeeping the distribution's build leaves on (a graph update on every
// lock, meant for debugging). Nothing of gRPC or protobuf may run before it:
// everything here that uses them calls it first; idempotent.
void prepare_library();

// Prepares the library on construction: the first member of anything that
// holds gRPC or protobuf objects, so they are built after it.
struct LibraryUse {
    LibraryUse() { prepare_library(); }
};

// A plaintext channel to "host:port" with short reconnect back-off and a
// subchannel of its own, so one probe's failure never delays another.
std::shared_ptr<::grpc::Channel> open_channel(std::string_view address);

// Whether an HTTP/2 (gRPC) peer answers at the address within `timeout`.
// A refused connection answers false at once, without waiting out back-off.
// Throws std::invalid_argument for an address that is not host:port.
bool is_channel_available(std::string_view address, std::chrono::milliseconds timeout = std::chrono::seconds(2));

}  // namespace tarvo_core::networking::grpc
