#pragma once

// Helpers around served simulators: a client by host and port, waiting until
// a simulator serves, and measuring how fast one steps.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "exits/error_text.hpp"
#include "tarvo_core/networking/sim/client.hpp"

namespace tarvo_core::networking::sim::sim_server_util {

// The simulator did not come to serve in time, or its process ended first;
// the text may quote its output whole.
class NotServingError : public exits::TextError {
public:
    using TextError::TextError;
};

// A client for the simulator at host:port. Throws std::invalid_argument for
// an unknown protocol.
std::unique_ptr<client::SimClient> create_client(const std::string& protocol, const std::string& env_id,
                                                 const std::string& host, int port);

// Tells why waiting is pointless ("the sim exited with status 1"), or nothing.
using GiveUp = std::function<std::optional<std::string>()>;

// The pause after `failed_probes` probes found the simulator not serving yet:
// a few milliseconds at first, as most simulators start within a few dozen,
// doubling up to a cap that keeps a slow start from being polled hard.
std::chrono::milliseconds probe_pause(int failed_probes);

// Returns once the simulator at `address` serves; throws NotServingError when
// it does not within `timeout_s` seconds or `give_up` answers a reason.
// Throws exits::Interrupted on Ctrl-C.
void check_serving(std::string_view address, double timeout_s, const GiveUp& give_up = {});

// Samples per second: steps with random actions of the simulator's action
// space, resetting when an episode ends. `target` is a simulator project
// folder (started on a free local port for the run, then stopped) or the
// host:port of a running simulator.
double benchmark(const std::string& target, int samples = 1000);

}  // namespace tarvo_core::networking::sim::sim_server_util
