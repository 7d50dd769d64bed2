#include "tarvo_cli/main/sim.hpp"

#include <vector>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "pytext/str.hpp"
#include "tarvo_core/utils/docker.hpp"
#include "tarvo_core/utils/logger.hpp"

namespace tarvo_cli::main::sim {
namespace {

// Enough to see why a simulator stopped without burying the message above it.
constexpr std::size_t k_tail_lines = 20;

}  // namespace

void check_serving(std::string_view address, double timeout_s, const GiveUp& give_up) {
    tarvo_core::networking::sim::sim_server_util::check_serving(address, timeout_s, give_up);
}

std::string _tail(std::string_view log) {
    std::vector<std::string_view> lines = pytext::splitlines(pytext::rstrip(log));
    while (!lines.empty() && pytext::is_blank(lines.front())) lines.erase(lines.begin());
    const std::size_t first = lines.size() > k_tail_lines ? lines.size() - k_tail_lines : 0;
    std::string tail;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (!tail.empty()) tail += '\n';
        tail += pytext::rstrip(lines[i]);
    }
    return tail;
}

void QuestionContainer::stop() {
    if (m_stopped) return;
    m_stopped = true;
    tarvo_core::utils::docker::stop(m_id);
}

QuestionContainer::~QuestionContainer() {
    if (m_stopped) return;
    // The stop must get through after Ctrl-C; the request is put back for the caller.
    const int signal = exits::interrupt_signal();
    if (signal != 0) exits::clear_interrupt();
    try {
        stop();
    } catch (const std::exception& error) {
        tarvo_core::utils::logger::get_logger("tarvo_cli.main.sim")
            .warning("Could not stop the container " + m_id + ": " + error.what());
    } catch (...) {
        // A second Ctrl-C while stopping: the first one still ends the command.
    }
    if (signal != 0) exits::request_interrupt(signal);
}

}  // namespace tarvo_cli::main::sim
