/*
 * Validates a sim either from its folder (run in Docker or as a local process) or at the address
 * of a sim that is already running, and writes a report of the run. validate checks the arguments
 * and builds the SimValidationReport. _validate fills the report: the file checks come first and
 * stop the run when they find issues, then the flow's verdict is recorded. _print_results
 * summarises the checks. However the run ends, log warnings are gathered and the report is
 * written; an interrupt is then passed on, and any outcome other than success exits with code 1.
 */
#include <exception>
#include <filesystem>
#include <system_error>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "files/files.hpp"
#include "process/shown_line.hpp"
#include "pytext/json.hpp"
#include "pytext/pytext.hpp"
#include "pytext/str.hpp"
#include "tarvo_cli/cli/kit/error_kind.hpp"
#include "tarvo_cli/cli/sim/containers_internal.hpp"
#include "tarvo_cli/cli/sim/internal.hpp"
#include "tarvo_cli/flows/sim.hpp"
#include "tarvo_core/projects/sim_validator_util.hpp"
#include "term/console.hpp"
#include "term/status.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::sim_commands {
namespace {

namespace main_sim = tarvo_cli::flows::sim;
using flows::sim_validation::SimValidationReport;

// These are the mode names stored in the report; --address decides first, then the Docker flag.
constexpr const char* k_mode_address = "Running sim";
constexpr const char* k_mode_docker = "Docker (the platform's sim image, linux/amd64)";
constexpr const char* k_mode_process = "Local process (--no-docker)";

// Markup off, lines left whole: outside text printed as it is.
term::PrintOptions plain(std::string_view style = {}) { return {.markup = false, .soft_wrap = true, .style = style}; }

// Thrown as a usage error, so a bad argument ends the command as misuse of the command line.
[[noreturn]] void bad_parameter(std::string message) { throw exits::UsageError{std::move(message)}; }

// A port of digits after the last ":" (the whole text when there is none).
bool has_port(std::string_view address) {
    // E.g. "localhost:1337" gives "1337" and passes, "localhost" is checked whole and fails, and
    // "host:" gives empty text and fails.
    const std::size_t colon = address.rfind(':');
    const std::string_view port = colon == std::string_view::npos ? address : address.substr(colon + 1);
    return !port.empty() && port.find_first_not_of("0123456789") == std::string_view::npos;
}

// The --env-init text as a JSON object, else the usage error that says why not.
Json env_init_object(const std::string& text) {
    Json value;
    try {
        value = pytext::json_loads(text);
    } catch (const Json::parse_error& e) {
        // Both syntax errors and the reader's nesting limit become usage errors that name
        // --env-init; any other exception passes through.
        bad_parameter("--env-init is not valid JSON (" + pytext::json_error_text(e) + ")");
    } catch (const pytext::JsonLimitError& e) {
        bad_parameter(std::string("--env-init is not valid JSON (it ") + e.what() + ")");
    }
    // Valid JSON that is not an object is refused as well; e.g. "[1]" or "3".
    if (!value.is_object()) bad_parameter("--env-init must be a JSON object");
    return value;
}

// The folder made absolute and normal, as the report names it ("~" stays a name).
std::string absolute_folder(const std::string& folder) {
    // An empty folder stands for the current directory. lexically_normal keeps a trailing
    // separator, which the loop strips while leaving a lone "/".
    std::string path = std::filesystem::absolute(folder.empty() ? "." : folder).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The kind, the message and the causes of an unexpected failure.
std::string diagnostic(const std::exception& error) {
    // Each nested cause adds one "caused by" line, recursing down the std::nested_exception chain
    // until a level has no cause.
    std::string text = error_kind(error) + ": " + error.what();
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        text += "\ncaused by " + diagnostic(cause);
    } catch (...) {
        text += "\ncaused by an error of unknown kind";
    }
    return text;
}

}  // namespace

void validate(const ValidateArgs& args) {
    const OptionalText folder = args.path_option ? args.path_option : args.path;
    // Exactly one target is allowed: passing both or neither gives the same usage error.
    if (folder.has_value() == args.address.has_value())
        bad_parameter("Pass either the path to the sim or the --address of a running sim");
    if (args.address && !has_port(*args.address))
        bad_parameter("--address must include the port, e.g., localhost:1337");
    std::error_code ec;
    // "~" is expanded only for this folder check, and the error code keeps a failed stat from
    // throwing.
    if (args.log_file && std::filesystem::is_directory(files::expand_user(*args.log_file), ec))
        bad_parameter("--log-file '" + *args.log_file + "' is a folder, pass a file path");
    const Json env_init = env_init_object(args.env_init);

    const std::string mode = args.address ? k_mode_address : args.is_docker ? k_mode_docker : k_mode_process;
    const std::string target = args.address ? *args.address : absolute_folder(*folder);
    SimValidationReport report(target, mode, env_init, args.steps);
    const main_sim::ValidationOptions options{.env_init = env_init, .steps = args.steps};

    // Gathers the log warnings and writes the report, whichever way the run ended.
    const auto finish = [&] {
        // Log warnings are read only for a folder target; a sim reached at an address has no
        // folder to search.
        if (folder) _add_log_warnings(report, *folder);
        _write_report(report, args.log_file);
    };
    try {
        // The address form passes no path, so _validate takes the connect-and-validate branch.
        _run_cleaning_up_on_interrupt(
            [&] { _validate(args.address ? std::nullopt : folder, args.address, args.is_docker, options, report); });
    } catch (const exits::Interrupted&) {
        finish();
        // An interrupt skips the error message and the exit code below: the report is written, and
        // then the interrupt goes on up.
        throw;
    } catch (const main_sim::SimValidationError& e) {
        report.error = e.message();
        // The report keeps the sim's last output as it was; the screen, the end of a long line.
        console_err().print("❌  " + process::shown_lines(e.message()), plain("red"));
    } catch (const std::exception& e) {
        // The report keeps the full chain of causes, while the screen shows only the outer
        // message.
        report.error = diagnostic(e);
        console_err().print(std::string("❌  Validating the sim failed unexpectedly: ") + e.what(),
                            {.markup = false, .style = "red"});
    }
    finish();
    // is_success is optional, so an unset value, as after an error, also counts as failure.
    if (report.is_success != true) throw exits::Exit{1};
}

void _validate(const OptionalText& path, const OptionalText& address, bool is_docker,
               const main_sim::ValidationOptions& options, SimValidationReport& report) {
    main_sim::Verdict verdict;
    if (path) {
        auto [issues, warnings] = tarvo_core::projects::sim_validator_util::validate_files(*path);
        report.file_issues = std::move(issues);
        report.file_warnings = std::move(warnings);
        for (const std::string& issue : report.file_issues) console_err().print("❌  " + issue, plain("red"));
        for (const std::string& warning : report.file_warnings)
            console_err().print("⚠️  " + warning, plain("yellow"));
        // Any file issue ends the run here with is_success false, so the sim itself is never
        // started.
        if (!report.file_issues.empty()) {
            report.is_success = false;
            console_err().print(
                "[red]❌  Validation failed, fix the issues above first to validate the sim itself[/red]");
            return;
        }
        console().print("[green]✓[/green] Checked the sim files");
        verdict = is_docker ? main_sim::validate_in_docker(*path, options, report)
                            : main_sim::validate_in_process(*path, options, report);
    } else {
        const std::string shown = term::escape(*address);
        {
            // This spinner ends with its block, before the validating spinner starts, so only one
            // spinner shows at a time.
            const term::Status spinner(console(), "Connecting to the sim at '" + shown + "'...");
            try {
                main_sim::check_serving(*address);
            } catch (const main_sim::NotServingError& e) {
                // Rethrown as a SimValidationError, so validate reports it as the sim's failure
                // and not as an unexpected one.
                throw main_sim::SimValidationError(e.what());
            }
        }
        term::Status spinner(console(), "Validating the sim at '" + shown + "'...");
        // The callback lets the flow change the spinner text while validation is in progress.
        verdict = main_sim::validate_at(*address, options, [&](const std::string& markup) { spinner.update(markup); });
    }
    // A stop signal that came while the sim was being stopped (a grace period
    // nothing cuts short) makes the run an interrupted one, not a verdict.
    exits::check_interrupt();
    report.is_success = verdict.first;
    report.issues = verdict.second;
    _print_results(verdict.first, verdict.second);
}

void _run_cleaning_up_on_interrupt(const std::function<void()>& validation) {
    try {
        validation();
    } catch (const std::exception&) {
        // What Ctrl-C cut short may fail on its way out (a cancelled request,
        // a refused clean-up); the interrupt is what ends the command.
        if (exits::interrupt_signal() != 0) throw exits::Interrupted{};
        throw;
    }
}

void _write_report(const SimValidationReport& report, const OptionalText& log_file) {
    std::string path;
    try {
        // write returns the path it wrote to. A failure to write is only a warning and never
        // changes the exit code.
        path = report.write(log_file);
    } catch (const std::exception& e) {
        console_err().print("[yellow]⚠️  Could not write the report (" + term::escape(e.what()) + ")[/yellow]");
        return;
    }
    console_err().print("📄 Full report: " + path, plain());
}

void _print_results(const std::optional<bool>& is_success, const Json& issues) {
    std::vector<std::string> failed;
    std::vector<std::string> warned;
    // A check counts as failed when it has issues and is blocking, as warned when it has issues
    // but is not blocking, and as passed otherwise.
    for (const auto& [name, check] : issues.items()) {
        if (!pytext::truthy(check.at("issues"))) continue;
        (pytext::truthy(check.at("is_blocking")) ? failed : warned).push_back(name);
    }
    const std::size_t total = issues.size();
    // E.g. 8 checks with 1 failed and 2 warned give "5 of 8 checks passed".
    const std::size_t passed = total - (failed.size() + warned.size());

    // The rollout line comes before the count; a missing rollout entry passes null, and nothing is
    // printed for it.
    _print_rollout(issues.contains("rollout") ? issues["rollout"] : Json());
    console().print("[green]✓[/green] " + std::to_string(passed) + " of " + std::to_string(total) + " checks passed");
    const std::string summary = main_sim::summarize_issues(issues);
    if (!summary.empty()) console_err().print(summary, plain());

    // Success comes from the verdict, not from the lists; warnings only change the wording of the
    // valid line.
    if (is_success == true) {
        const std::size_t n = warned.size();
        // E.g. 1 warning gives " (1 warning)" and 3 give " (3 warnings)".
        const std::string more = n == 0 ? "" : " (" + std::to_string(n) + " warning" + (n > 1 ? "s" : "") + ")";
        console().print("[green]✅  The sim is valid" + more + "[/green]");
        return;
    }
    std::vector<std::string> causes;
    for (const std::string& name : failed) {
        // A failed check whose issues all start with "Not called, " is taken as a consequence of
        // an earlier failure and is left out of the causes.
        bool consequence = true;
        for (const Json& item : issues[name]["issues"])
            consequence = consequence && pytext::json_str(item).starts_with("Not called, ");
        if (!consequence) causes.push_back(name);
    }
    const std::size_t n = causes.size();
    const std::string hint =
        n >= 2 ? ", start with '" + causes.front() + "' (the checks after it may fail because of it)" : "";
    console_err().print(
        "❌  Validation failed: " + std::to_string(n) + " check" + (n > 1 ? "s" : "") + " with blocking issues" + hint,
        {.markup = false, .style = "red"});
}

void _print_rollout(const Json& rollout) {
    if (!pytext::truthy(rollout)) return;
    // No line is printed unless both the rollout and its result are truthy.
    const Json stats = rollout.value("result", Json());
    if (!pytext::truthy(stats)) return;
    const std::size_t ended = stats.at("episode_lengths").size();
    const double duration = pytext::to_float(stats.at("duration_s"));
    // A zero duration gives a rate of 0 instead of a division by zero; e.g. 500 steps in 2.0 s
    // print as 250 steps/s.
    const double rate = duration != 0 ? pytext::to_float(stats.at("steps")) / duration : 0;
    const std::string icon = pytext::truthy(rollout.at("issues")) ? "[red]✗[/red]" : "[green]✓[/green]";
    const Json& episodes = stats.at("episodes");
    // The singular is used only for a number equal to 1 that is not a boolean, so 1 and 1.0 print
    // "episode" and anything else prints "episodes".
    const bool one = episodes.is_number() && pytext::to_float(episodes) == 1 && !episodes.is_boolean();
    console().print(icon + " Ran " + term::escape(pytext::json_str(stats.at("steps"))) + " of " +
                    term::escape(pytext::json_str(stats.at("steps_requested"))) + " steps, " +
                    term::escape(pytext::json_str(episodes)) + " episode" + (one ? "" : "s") + " (" +
                    std::to_string(ended) + " ended), " + pytext::fixed(rate, 0) + " steps/s");
}

void _add_log_warnings(SimValidationReport& report, const std::string& path) {
    try {
        // Reads warnings from the report's captured logs and the sim folder. A failure is shown as
        // a warning and leaves log_warnings unchanged.
        report.log_warnings = main_sim::find_log_warnings(report.logs, path);
    } catch (const std::exception& e) {
        console_err().print("[yellow]⚠️  Could not read the logs for warnings (" + term::escape(e.what()) +
                            ")[/yellow]");
        return;
    }
    for (const std::string& warning : report.log_warnings)
        console_err().print("⚠️  " + main_sim::shown_log_warning(warning), plain("yellow"));
}

}  // namespace tarvo_cli::cli::sim_commands
