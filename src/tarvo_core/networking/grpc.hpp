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

// Readies the gRPC library for this program: its own log lines go to the
// debug log instead of standard error, and the mutexes underneath skip the
// lock-order bookkeeping the distribution's build leaves on (a graph update
// on every lock, meant for debugging). Called by everything here that uses
// gRPC; idempotent.
void prepare_library();

// A plaintext channel to "host:port" with short reconnect back-off and a
// subchannel of its own, so one probe's failure never delays another.
std::shared_ptr<::grpc::Channel> open_channel(std::string_view address);

// Whether an HTTP/2 (gRPC) peer answers at the address within `timeout`.
// A refused connection answers false at once, without waiting out back-off.
// Throws std::invalid_argument for an address that is not host:port.
bool is_channel_available(std::string_view address, std::chrono::milliseconds timeout = std::chrono::seconds(2));

}  // namespace tarvo_core::networking::grpc
