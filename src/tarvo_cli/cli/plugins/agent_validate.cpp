// `agent validate`: the plug-in checks, and with --runtime a run against a
// mock of the project's sim, recorded in a report written at the end.

#include <filesystem>

#include "exits/error_type.hpp"
#include "exits/exits.hpp"
#include "files/files.hpp"
#include "tarvo_cli/cli/plugins/agent.hpp"
#include "tarvo_cli/cli/plugins/checks.hpp"
#include "tarvo_cli/flows/agent.hpp"
#include "tarvo_cli/flows/agent_validation.hpp"
#include "tarvo_core/networking/plugin/agent_run.hpp"
#include "term/console.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::agent_commands {
namespace {

namespace validate_util = tarvo_core::projects::validate_util;
using flows::agent_validation::AgentValidationReport;

constexpr int k_default_steps = 50;

const term::Style k_yellow{.foreground = term::Colour::yellow};
const term::Style k_red{.foreground = term::Colour::red};

// One line of outside text on standard error, printed as it is; `soft_wrap`
// false lets the console wrap it at words.
void print_err(const std::string& line, const term::Style& style = {}, bool soft_wrap = true) {
    term::Console(term::Stream::err)
        .print(term::Text::plain(term::visible(line), style), {.markup = false, .soft_wrap = soft_wrap});
}

// The error as an unhandled one would be told: its type, then its message.
std::string formatted(const std::exception& error) { return exits::error_type(error) + ": " + error.what(); }

// Asks the agent module for the mock sim, tells the user how it differs from
// the sim, and hands the validator what the run needs.
validate_util::MockSimSupplier supplier(const ValidateArgs& args, AgentValidationReport& report) {
    return [&args, &report]() -> std::optional<validate_util::MockSim> {
        std::vector<std::string>& warnings = report.mock_warnings;
        flows::agent::MockSim mock;
        try {
            mock = flows::agent::mock_sim(args.organization, args.project, warnings, &report);
        } catch (const flows::agent::MockSimUnavailable& unavailable) {
            print_err(std::string("⚠️  Skipped --runtime: ") + unavailable.what(), k_yellow);
            report.skipped = unavailable.what();
            warnings.clear();
            return std::nullopt;
        } catch (const std::exception& error) {
            print_err(std::string("❌  Could not mock the project's sim: ") + error.what(), k_red, false);
            report.error = std::string("Could not mock the project's sim: ") + error.what();
            throw exits::Exit{1};
        }
        report.sensor_space = flows::agent::space_text(mock.sensor_space);
        report.action_space = flows::agent::space_text(mock.action_space);
        for (const std::string& warning : warnings) print_err("⚠️  " + warning, k_yellow);
        const std::string address = mock.address;
        // The run holds the mock's server, which stops when the run is done with.
        auto server = mock.server;
        return validate_util::MockSim{.sensor_space = mock.sensor_space,
                                      .action_space = mock.action_space,
                                      .run =
                                          [address, server](const std::filesystem::path& project, int steps) {
                                              tarvo_core::networking::plugin::agent_run::run(project, address, steps);
                                          },
                                      .steps = report.steps};
    };
}

// Writes the report and says where; a failed write is only told.
void _write_report(const AgentValidationReport& report, const OptionalText& log_file) {
    try {
        const std::string path = report.write(log_file);
        print_err("📄 Full report: " + path);
    } catch (const std::exception& error) {
        print_err(std::string("⚠️  Could not write the report (") + error.what() + ")", k_yellow, false);
    }
}

}  // namespace

void validate(const ValidateArgs& args) {
    if (!args.runtime) {
        const std::pair<const char*, bool> needs_runtime[] = {{"--organization", args.organization.has_value()},
                                                              {"--project", args.project.has_value()},
                                                              {"--max-steps", args.max_steps.has_value()},
                                                              {"--log-file", args.log_file.has_value()}};
        for (const auto& [flag, given] : needs_runtime)
            if (given) throw exits::UsageError{"only applies with --runtime", flag};
    }
    std::error_code error;
    if (args.log_file && std::filesystem::is_directory(files::expand_user(*args.log_file), error))
        throw exits::UsageError{"--log-file '" + *args.log_file + "' is a folder, pass a file path"};

    const std::vector<std::string> types{"agent-teacher", "agent-controller", "agent-coach", "agent-coordinated-set",
                                         "agent-coordinated-population"};
    if (!args.runtime) {
        plugin_checks::validate_plugin(args.path, types);
        return;
    }

    AgentValidationReport report(std::filesystem::absolute(args.path.empty() ? "." : args.path).string(),
                                 static_cast<int>(args.max_steps.value_or(k_default_steps)));
    try {
        plugin_checks::validate_plugin(args.path, types, supplier(args, report), &report);
        const std::size_t differences = report.mock_warnings.size();
        if (differences > 0)
            print_err("⚠️  The mock sim differs from the sim, see the " + std::to_string(differences) +
                          (differences == 1 ? " warning above" : " warnings above"),
                      k_yellow, false);
    } catch (const std::exception& failure) {
        report.error = formatted(failure);
        _write_report(report, args.log_file);
        throw;
    } catch (...) {
        // An exit, an abort or Ctrl-C: the report still tells what was done.
        _write_report(report, args.log_file);
        throw;
    }
    _write_report(report, args.log_file);
}

}  // namespace tarvo_cli::cli::agent_commands
