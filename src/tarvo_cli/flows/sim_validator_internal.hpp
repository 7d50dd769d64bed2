#pragma once

// Inside the simulator validations: what the local and the container roads
// share. Not for other modules.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "process/line_reader.hpp"
#include "tarvo_cli/flows/sim_validator.hpp"
#include "tarvo_core/networking/sim/project.hpp"

namespace term {
class Console;
}

namespace tarvo_cli::flows::sim {

// How long a started simulator may take to serve.
inline constexpr double k_start_timeout_s = 60;
// The newest output kept of a simulator or a build (bytes).
inline constexpr std::size_t k_log_kept = 1 << 20;
// A line the reader cut is then at least as long as what is kept: nothing before it is shown.
static_assert(k_log_kept <= process::k_line_kept);

// The validations' spinners and notes, on standard output.
const term::Console& _console();

// Why the simulator can no longer answer, or nothing.
using Gone = std::function<std::optional<std::string>()>;

// Output gathered from another thread; the newest k_log_kept bytes kept,
// from the start of a line unless the line there is longer than that: then
// its last bytes.
class ProcessOutput {
public:
    // One line, without its end; `cut` when its start was dropped already.
    void add(std::string_view line, bool cut = false);
    // A piece of output as it came, ends of lines included.
    void append(std::string_view chunk);
    // What is kept, after "[earlier output dropped]" when anything was.
    std::string text() const;

private:
    void keep_newest();  // with m_lock held

    mutable std::mutex m_lock;
    std::string m_text;
    bool m_dropped = false;
    bool m_starts_in_a_line = false;  // m_text begins with the end of a line whose start was dropped
};

// The project's serve command; a project that declares none is a SimValidationError.
tarvo_core::networking::sim::project::ServeCommand _serve_command(const std::string& path);

// Waits until `address` serves; SimValidationError, with the end of
// `output()`, when it does not in time or `gone` names a reason first.
void _wait_serving(const std::string& address, const Gone& gone, const std::function<std::string()>& output);

// The protocol's checks against `address`, `status` told what runs.
Verdict _check(const std::string& address, const ValidationOptions& options, const StatusText& status,
               const Gone& gone);

}  // namespace tarvo_cli::flows::sim
