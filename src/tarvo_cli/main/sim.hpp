#pragma once

// The simulator project module: what other modules need to start and watch a
// simulator project on this machine.

#include <string>
#include <string_view>
#include <utility>

#include "tarvo_core/networking/sim/sim_server_util.hpp"

namespace tarvo_cli::main::sim {

using GiveUp = tarvo_core::networking::sim::sim_server_util::GiveUp;
using NotServingError = tarvo_core::networking::sim::sim_server_util::NotServingError;

// Returns once the simulator at `address` ("host:port") serves. Throws
// NotServingError when it does not within `timeout_s` seconds, or as soon as
// `give_up` names a reason (its process ended, say); exits::Interrupted on Ctrl-C.
void check_serving(std::string_view address, double timeout_s = 60, const GiveUp& give_up = {});

// The closing part of a simulator's log worth showing after a failure: its
// last lines without trailing blanks; empty when it holds nothing to show.
std::string _tail(std::string_view log);

// A container started to answer one question: stopped exactly once, after
// the answer is read with stop(), or else when the handle goes, whichever
// way the question ended (an error or Ctrl-C included).
class QuestionContainer {
public:
    explicit QuestionContainer(std::string id) : m_id(std::move(id)) {}
    ~QuestionContainer();
    QuestionContainer(const QuestionContainer&) = delete;
    QuestionContainer& operator=(const QuestionContainer&) = delete;

    const std::string& id() const { return m_id; }

    // Stops it now; the engine's error, if any, is thrown. Once only.
    void stop();

private:
    std::string m_id;
    bool m_stopped = false;
};

}  // namespace tarvo_cli::main::sim
