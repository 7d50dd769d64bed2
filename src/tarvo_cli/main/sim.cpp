/*
 * Creates a simulator project folder from embedded template files and supplies helpers for running
 * simulators: a readiness check that forwards to the core server utility, the closing lines of a
 * simulator's log for error messages, and a container handle that is stopped once. The folder name
 * is checked first, then the target must be absent or an empty directory. Only then are the
 * template files written, with the name and description filled into pyproject.toml and README.md.
 * The container's destructor stops it through _clean_up, which lifts a pending Ctrl-C so the stop
 * can run, then puts that Ctrl-C back.
 */
#include "tarvo_cli/main/sim.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "files/files.hpp"
#include "pytext/str.hpp"
#include "tarvo_cli/main/project_template.hpp"
#include "tarvo_cli/main/sim_template.hpp"
#include "tarvo_core/utils/docker.hpp"
#include "tarvo_core/utils/logger.hpp"

namespace tarvo_cli::main::sim {
namespace {

// Enough to see why a simulator stopped without burying the message above it.
constexpr std::size_t k_tail_lines = 20;

// Writes a new file; one that exists is never replaced.
void write_new(const std::filesystem::path& path, const std::string& content) {
    // The "x" flag makes the open itself fail with EEXIST when the file exists, so checking and
    // creating happen in one step.
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr) {
        if (errno == EEXIST) throw CreateError(path.string() + " already exists; choose another name or location");
        throw std::system_error(errno, std::generic_category(), "could not write " + path.string());
    }
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // errno is saved right after fwrite because fclose may overwrite it; when the write fell
    // short, its own error is the one reported.
    const int write_error = errno;
    // fclose runs even after a short write, so the handle is released; a failure while closing
    // also counts as a failed write.
    if (std::fclose(file) != 0 || !written)
        throw std::system_error(written ? errno : write_error, std::generic_category(),
                                "could not write " + path.string());
}

// A name that makes one folder: not empty, no "/", not "." or "..", no NUL.
void check_folder_name(const std::string& name) {
    // The two-character string holds both "/" and NUL; a plain "/\0" literal would end at the NUL
    // and search for "/" only.
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        throw CreateError("'" + name + "' can't be the name of a sim: it must be a folder name, without '/'");
}

}  // namespace

std::filesystem::path create(const std::string& name, const std::string& description, const std::string& location,
                             bool is_docker) {
    check_folder_name(name);
    // An empty location means the current directory; the name is appended after files::expand_user
    // has processed the location.
    std::filesystem::path folder = files::expand_user(location.empty() ? "." : location) / name;
    std::error_code error;
    // symlink_status makes a dangling symlink count as existing; an existing empty directory is
    // reused, and anything else stops the command before a file is written.
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, error)) &&
        !(std::filesystem::is_directory(folder, error) && std::filesystem::is_empty(folder, error)))
        throw CreateError(folder.string() + " already exists; choose another name or location");
    // Creates missing parents too, and does nothing when the folder is an existing empty
    // directory.
    std::filesystem::create_directories(folder);
    for (const files::EmbeddedFile& file : sim_template::files()) {
        if (file.name == "Dockerfile" && !is_docker) continue;
        std::string content(file.content);
        // pyproject.toml gets TOML-escaped values; README.md gets the raw name and description.
        if (file.name == "pyproject.toml")
            content = project_template::filled(content, {{"name", project_template::toml_escaped(name)},
                                                         {"description", project_template::toml_escaped(description)}});
        else if (file.name == "README.md")
            content = project_template::filled(content, {{"name", name}, {"description", description}});
        // A template file that already exists makes write_new throw CreateError instead of
        // overwriting it.
        write_new(folder / file.name, content);
    }
    return folder;
}

void check_serving(std::string_view address, double timeout_s, const GiveUp& give_up) {
    tarvo_core::networking::sim::sim_server_util::check_serving(address, timeout_s, give_up);
}

std::string _tail(std::string_view log) {
    std::vector<std::string_view> lines = pytext::splitlines(pytext::rstrip(log));
    while (!lines.empty() && pytext::is_blank(lines.front())) lines.erase(lines.begin());
    // Example: 25 non-blank lines give first = 5, keeping the last 20; "\n\nA\nB  \n\n" becomes
    // "A\nB", with leading blank lines dropped and each line right-trimmed.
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
    // The flag is set before the engine call, so a stop that throws is not retried by the
    // destructor.
    m_stopped = true;
    tarvo_core::utils::docker::stop(m_id);
}

QuestionContainer::~QuestionContainer() {
    if (m_stopped) return;
    // Going through _clean_up means no exception leaves the destructor; a failed stop is only
    // logged.
    _clean_up("stop the container " + m_id, [this] { stop(); });
}

void _clean_up(const std::string& what, const std::function<void()>& clean_up) {
    // The clean-up must get through after Ctrl-C; the request is put back for the caller.
    const int signal = exits::interrupt_signal();
    if (signal != 0) exits::clear_interrupt();
    try {
        clean_up();
    } catch (const std::exception& error) {
        // The failure is logged rather than thrown, so an error the caller is already handling is
        // not replaced.
        tarvo_core::utils::logger::get_logger("tarvo_cli.main.sim").warning("Could not " + what + ": " + error.what());
    } catch (...) {
        // A second Ctrl-C while cleaning up: the first one still ends the command.
    }
    // The interrupt is requested again only after the clean-up, so the command still ends as
    // Ctrl-C asked.
    if (signal != 0) exits::request_interrupt(signal);
}

}  // namespace tarvo_cli::main::sim
