#pragma once

// Inside the simulator validations: what the local and the container roads
// share. Not for other modules.

#include <functional>
#include <optional>
#include <string>

#include "tarvo_cli/flows/sim_output.hpp"
#include "tarvo_cli/flows/sim_validator.hpp"
#include "tarvo_core/networking/sim/project.hpp"

namespace term {
class Console;
}

namespace tarvo_cli::flows::sim {

// How long a started simulator may take to serve.
inline constexpr double k_start_timeout_s = 60;

// The validations' spinners and notes, on standard output.
const term::Console& _console();

// Why the simulator can no longer answer, or nothing.
using Gone = std::function<std::optional<std::string>()>;

// The project's serve command; a project that declares none is a SimValidationError.
tarvo_core::networking::sim::project::ServeCommand _serve_command(const std::string& path);

// Waits until `address` serves; SimValidationError, with the end of
// `output()`, when it does not in time or `gone` names a reason first.
void _wait_serving(const std::string& address, const Gone& gone, const std::function<std::string()>& output);

// The protocol's checks against `address`, `status` told what runs.
Verdict _check(const std::string& address, const ValidationOptions& options, const StatusText& status,
               const Gone& gone);

}  // namespace tarvo_cli::flows::sim
