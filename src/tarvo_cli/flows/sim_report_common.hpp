#pragma once

// What the simulation report's flow (sim_publication.hpp) and its replay
// (sim_replay.hpp) share: the error the user can act on and the logger both
// write to. It sits below both, so neither includes the other for them.

#include "exits/error_text.hpp"
#include "pytext/ordered_json.hpp"
#include "tarvo_core/logging/logger.hpp"

namespace tarvo_cli::flows::sim_publication {

using Json = pytext::ordered_json;

// Why the report could not be made, as the user can act on it. Where it is
// made out of another failure, that failure is its nested exception. It may
// quote the sim's output whole.
class PublishReportError : public exits::TextError {
public:
    using TextError::TextError;
};

// The report's named logger; written at debug level only.
const tarvo_core::logging::logger::Logger& logger();

}  // namespace tarvo_cli::flows::sim_publication
