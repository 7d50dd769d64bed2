#pragma once

// The simulator project module: what other modules need to start and watch a
// simulator project on this machine.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "tarvo_core/networking/sim/sim_server_util.hpp"
#include "tarvo_core/projects/module_util.hpp"

namespace tarvo_cli::flows::sim {

using GiveUp = tarvo_core::networking::sim::sim_server_util::GiveUp;
using NotServingError = tarvo_core::networking::sim::sim_server_util::NotServingError;

// A project could not be created where it was asked for; nothing was written.
using CreateError = tarvo_core::projects::module_util::ScaffoldError;

// Writes a new simulator project in the folder `name` under `location` (a
// leading "~" expanded): pyproject.toml, the simulator, its server and the
// protocol's stubs, a README, and a Dockerfile when `is_docker`. Returns the
// project folder. Throws CreateError when the name is no folder name or the
// folder exists and holds anything.
std::filesystem::path create(const std::string& name, const std::string& description, const std::string& location,
                             bool is_docker);

// Returns once the simulator at `address` ("host:port") serves. Throws
// NotServingError when it does not within `timeout_s` seconds, or as soon as
// `give_up` names a reason (its process ended, say); exits::Interrupted on Ctrl-C.
void check_serving(std::string_view address, double timeout_s = 60, const GiveUp& give_up = {});

// The closing part of a simulator's log worth showing after a failure: its
// last lines without trailing blanks; empty when it holds nothing to show.
std::string _tail(std::string_view log);

// Runs `clean_up` even after Ctrl-C (the request is put back afterwards);
// a failure is logged as the warning "Could not <what>: <error>" and goes no
// further, and a second Ctrl-C ends it.
void _clean_up(const std::string& what, const std::function<void()>& clean_up);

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

}  // namespace tarvo_cli::flows::sim
