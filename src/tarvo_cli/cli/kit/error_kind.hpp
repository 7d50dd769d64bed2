#pragma once

// The short name of an error's kind, as the error lines of the container
// commands (sim, historian) show it.

#include <exception>
#include <string>

namespace tarvo_cli::cli {

// "NotFound" for a simulator's error, "TimeoutError", "invalid_argument": the
// type's name without its namespaces.
std::string error_kind(const std::exception& error);

}  // namespace tarvo_cli::cli
