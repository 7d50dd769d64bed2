/*
 * Creates simulator projects from embedded template files and cleans up after local simulator
 * runs. create copies each template file into a new folder. It leaves out the Dockerfile for
 * non-Docker projects and fills the name and description into pyproject.toml and README.md. _tail
 * cuts a log down to its last k_tail_lines lines for failure messages. QuestionContainer stops its
 * container at most once, either when stop() is called or from the destructor through _clean_up,
 * which runs the step with Ctrl-C set aside and turns a failure into a logged warning.
 */
#include "tarvo_cli/flows/sim.hpp"

#include <vector>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "files/files.hpp"
#include "pytext/str.hpp"
#include "tarvo_cli/flows/sim_template.hpp"
#include "tarvo_core/containers/docker.hpp"
#include "tarvo_core/logging/logger.hpp"
#include "tarvo_core/projects/module_util.hpp"

namespace tarvo_cli::flows::sim {
namespace {

namespace module_util = tarvo_core::projects::module_util;

// Enough to see why a simulator stopped without burying the message above it.
constexpr std::size_t k_tail_lines = 20;

}  // namespace

std::filesystem::path create(const std::string& name, const std::string& description, const std::string& location,
                             bool is_docker) {
    std::filesystem::path folder = module_util::new_project_folder(name, location, "a sim");
    for (const files::EmbeddedFile& file : sim_template::files()) {
        // Without Docker the Dockerfile is not written at all, so the project folder holds one
        // file fewer.
        if (file.name == "Dockerfile" && !is_docker) continue;
        std::string content(file.content);
        // Only these two files get the name and description filled in; every other template file
        // is written byte for byte.
        if (file.name == "pyproject.toml" || file.name == "README.md")
            content = module_util::filled_file(file.name, content, name, description);
        module_util::write_new(folder / file.name, content);
    }
    return folder;
}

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
    // The flag is set before the engine call, so a stop that throws is not tried again by the
    // destructor.
    m_stopped = true;
    tarvo_core::containers::docker::stop(m_id);
}

QuestionContainer::~QuestionContainer() {
    if (m_stopped) return;
    // A destructor must not throw, so the engine's error goes through _clean_up and is only
    // logged.
    _clean_up("stop the container " + m_id, [this] { stop(); });
}

void _clean_up(const std::string& what, const std::function<void()>& clean_up) {
    // The clean-up must get through after Ctrl-C; the request is put back for the caller.
    const exits::InterruptSetAside set_aside;
    try {
        clean_up();
    } catch (const std::exception& error) {
        tarvo_core::logging::logger::get_logger("tarvo_cli.main.sim")
            .warning("Could not " + what + ": " + error.what());
    } catch (...) {
        // A second Ctrl-C while cleaning up: the first one still ends the command.
    }
}

}  // namespace tarvo_cli::flows::sim
