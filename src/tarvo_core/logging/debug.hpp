#pragma once

// Facts about this build, for reports and bug reports.

#include <string>
#include <utility>
#include <vector>

namespace tarvo_core::logging::debug {

// The client's version, e.g. "0.1.0".
std::string get_tarvo_cli_version();

// The core layer's version; it is built with the client, so the two agree.
std::string get_tarvo_core_version();

// The compiler that built this binary, e.g. "GCC 12.2.0": what a language
// runtime's version says elsewhere.
std::string get_runtime_version();

// What `tarvo debug` prints: versions, the machine, the settings, whether a
// session is saved; name and value of each, in display order. Never a secret.
std::vector<std::pair<std::string, std::string>> get_debug_info();

}  // namespace tarvo_core::logging::debug
