/*
 * Validates a simulator either started here as a local process on a free port or already serving
 * at an address, and shapes the logs and check results into text. validate_in_process reads the
 * project's serve command, starts the process with its output collected, waits through
 * _wait_serving until it answers, runs the protocol checks through _check, then stops it. A guard
 * object hands the collected output to the report however the run ends. Errors from the project
 * layer are rethrown as SimValidationError with the same text. find_log_warnings,
 * shown_log_warning and summarize_issues turn logs and results into the lines a screen or report
 * shows.
 */
#include "tarvo_cli/flows/sim_validator.hpp"

#include <memory>
#include <set>
#include <string_view>

#include "process/shown_line.hpp"
#include "pytext/json.hpp"
#include "pytext/str.hpp"
#include "tarvo_cli/flows/sim.hpp"
#include "tarvo_cli/flows/sim_validator_internal.hpp"
#include "tarvo_core/networking/network_util.hpp"
#include "tarvo_core/networking/sim/project.hpp"
#include "tarvo_core/networking/sim/server.hpp"
#include "tarvo_core/networking/sim/validator.hpp"
#include "term/console.hpp"
#include "term/status.hpp"
#include "term/text.hpp"

namespace tarvo_cli::flows::sim {
namespace {

namespace networking = tarvo_core::networking;
namespace project = tarvo_core::networking::sim::project;

// Warnings listed before the rest are only counted.
constexpr std::size_t k_log_warnings_listed = 20;
// Words that mark a log line worth a look, in lower case.
constexpr std::string_view k_warning_words[] = {"warning", "deprecat", "error", "traceback", "exception"};

// Matches substrings of the lower-cased line, so "DeprecationWarning" and "RuntimeError" both
// count, and so does any word that merely contains one of the listed words.
bool worth_a_look(std::string_view line) {
    const std::string lower = pytext::ascii_lower(line);
    for (const std::string_view word : k_warning_words)
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

project::ServeCommand _serve_command(const std::string& path) {
    try {
        return project::read_serve_command(path);
    } catch (const project::SimProjectError& e) {
        throw SimValidationError(e.what());
    }
}

// A function-local static: one console, made on first use and shared by the local and container
// validations.
const term::Console& _console() {
    static const term::Console instance;
    return instance;
}

Verdict _check(const std::string& address, const ValidationOptions& options, const StatusText& status,
               const Gone& gone) {
    // The address and the step name are escaped before they go into the markup; with no status
    // callback, progress reports nothing.
    const auto progress = [&](std::string_view doing) {
        if (status)
            status("Validating the sim at '" + term::escape(address) + "': " + term::escape(std::string(doing)) +
                   "...");
    };
    networking::sim::validator::Outcome outcome =
        networking::sim::validator::check_protocol(address, options.env_init, options.steps, progress, gone);
    // The verdict's first half stays absent when the checks reached no verdict; the issues are
    // moved out of the outcome.
    return {outcome.is_success, std::move(outcome.issues)};
}

void _wait_serving(const std::string& address, const Gone& gone, const std::function<std::string()>& output) {
    try {
        check_serving(address, k_start_timeout_s, gone);
    } catch (const NotServingError& e) {
        // output() is called only when serving failed, so a log is read only when it is about to
        // be quoted.
        const std::string tail = _tail(output());
        throw SimValidationError(std::string(e.what()) + (tail.empty() ? "" : "; its last output:\n" + tail));
    }
}

Verdict validate_in_process(const std::string& path, const ValidationOptions& options,
                            sim_validation::SimValidationReport& report) {
    const project::ServeCommand command = _serve_command(path);
    const int port = networking::network_util::get_free_port();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    ProcessOutput output;
    // The log is the report's whichever way the run ends; declared before the
    // process, so the process is stopped (its last output read) first.
    struct LogOnExit {
        sim_validation::SimValidationReport& report;
        const ProcessOutput& output;
        ~LogOnExit() { report.add_log("sim", output.text()); }
    } log_on_exit{report, output};
    term::Status spinner(_console(), "Starting the sim...");
    std::unique_ptr<project::SimProcess> process;
    try {
        process =
            std::make_unique<project::SimProcess>(command, "127.0.0.1", port, options.env_init,
                                                  [&](const process::Line& line) { output.add(line.text, line.cut); });
    } catch (const project::SimProjectError& e) {
        throw SimValidationError(e.what());
    }
    // Safe to dereference: construction either succeeded above or threw. A present return code
    // means the process has ended, and its text names the exit status.
    const auto gone = [&]() -> std::optional<std::string> {
        if (const auto status = process->returncode())
            return "its process ended with exit status " + std::to_string(*status);
        return std::nullopt;
    };
    _wait_serving(address, gone, [&] { return output.text(); });
    Verdict verdict = _check(
        address, options, [&](const std::string& text) { spinner.update(text); }, gone);
    process->stop();
    return verdict;
}

Verdict validate_at(const std::string& address, const ValidationOptions& options, const StatusText& status) {
    return _check(address, options, status, {});
}

std::vector<std::string> find_log_warnings(const nlohmann::ordered_map<std::string, std::string>& logs,
                                           const std::string& path) {
    std::vector<std::string> found;
    std::set<std::string> seen;
    std::size_t more = 0;
    // With path "/home/u/proj" the folder is "/home/u/proj/", and "/home/u/proj/sim.py:3:
    // DeprecationWarning" becomes "sim.py:3: DeprecationWarning"; an empty path removes nothing.
    const std::string folder = path.empty() ? std::string() : path + (path.ends_with('/') ? "" : "/");
    for (const auto& [name, log] : logs) {
        for (const std::string_view raw : pytext::splitlines(log)) {
            std::string line(pytext::ascii_trim(raw));
            if (line.empty() || !worth_a_look(line)) continue;
            if (!folder.empty())
                for (std::size_t at = line.find(folder); at != std::string::npos; at = line.find(folder, at))
                    line.erase(at, folder.size());
            std::string entry = name + ": " + line;
            // Duplicates are dropped after the folder is removed and the log name is added, so the
            // same line in two logs is listed twice; seen also holds the lines that are only
            // counted, so "more" counts distinct lines.
            if (!seen.insert(entry).second) continue;
            if (found.size() < k_log_warnings_listed)
                found.push_back(std::move(entry));
            else
                ++more;
        }
    }
    // With 25 distinct lines, 20 are listed and this adds "5 more such lines; the logs are in the
    // report".
    if (more > 0) found.push_back(std::to_string(more) + " more such lines; the logs are in the report");
    return found;
}

std::string shown_log_warning(std::string_view warning) {
    // The names of the logs hold no ": ", and the note of more lines none at all.
    const std::size_t name_end = warning.find(": ");
    if (name_end == std::string_view::npos) return process::shown_line(warning);
    const std::size_t line = name_end + 2;
    // "sim: text" becomes "sim: " followed by shown_line("text").
    return std::string(warning.substr(0, line)) + process::shown_line(warning.substr(line));
}

std::string summarize_issues(const Json& issues) {
    std::string text;
    for (const auto& [name, check] : issues.items()) {
        // A check with no "issues" value, or with an empty array, is skipped and adds no heading.
        const Json found = check.value("issues", Json::array());
        if (found.empty()) continue;
        if (!text.empty()) text += '\n';
        text += (pytext::truthy(check.value("is_blocking", Json())) ? "✗ " : "! ") + name;
        for (const Json& item : found) {
            // Items that are not strings are written as their JSON text.
            const std::string item_text = item.is_string() ? item.get<std::string>() : item.dump();
            text += "\n    ";
            for (const char c : item_text) {
                text += c;
                // Every line of a multi-line item is indented by four spaces, so "a\nb" becomes "
                // a\n    b".
                if (c == '\n') text += "    ";
            }
        }
    }
    return text;
}

}  // namespace tarvo_cli::flows::sim
