/*
 * Runs a plug-in folder through validate_util under a spinner, prints each issue in red to
 * standard error, and either exits with status 1 or prints the success line. A given mock-sim
 * supplier is wrapped so the spinner pauses while it runs and the steps it returns are noted.
 * Those steps decide the success wording, is_run in the report, and the skip line shown when the
 * validator never asked for a mock.
 */
#include "tarvo_cli/cli/plugins/checks.hpp"

#include <optional>

#include "exits/exits.hpp"
#include "process/shown_line.hpp"
#include "tarvo_cli/flows/agent_validation.hpp"
#include "term/status.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::plugin_checks {

namespace validate_util = tarvo_core::projects::validate_util;

// Built on first use and shared by every later call.
const term::Console& console() {
    static const term::Console out(term::Stream::out);
    return out;
}

const term::Console& console_err() {
    static const term::Console err(term::Stream::err);
    return err;
}

void validate_plugin(const std::string& path, const std::vector<std::string>& allowed_types,
                     const validate_util::MockSimSupplier& mock_sim,
                     flows::agent_validation::AgentValidationReport* report) {
    // Set only when the supplier hands back a mock, that is when a run takes place.
    std::optional<int> steps;
    bool is_mock_sim_skipped = false;
    validate_util::Outcome outcome;
    {
        term::Status status(console(), "Validating '" + term::escape(path) + "' (installing missing dependencies)...");
        // The supplier may print and ask; the spinner must not draw over it.
        const auto mock_sim_unspun = [&]() -> std::optional<validate_util::MockSim> {
            status.stop();
            std::optional<validate_util::MockSim> mock = mock_sim();
            if (!mock) {
                is_mock_sim_skipped = true;
            } else {
                steps = mock->steps;
                status.update("Running '" + term::escape(path) + "' against the mock sim for " +
                              std::to_string(*steps) + " steps...");
            }
            // Restarted whether or not a mock came back, as the validator may go on after the
            // supplier returns.
            status.start();
            return mock;
        };
        // An empty supplier is passed on as empty, so without `mock_sim` the validator gets no
        // runtime step.
        outcome = validate_util::validate_plugin(
            path, allowed_types,
            mock_sim ? validate_util::MockSimSupplier(mock_sim_unspun) : validate_util::MockSimSupplier());
    }

    if (report != nullptr) {
        report->is_success = outcome.is_valid;
        report->issues = outcome.errors;
        report->is_run = steps.has_value();
    }
    // The report keeps each issue as it is; the screen shows the end of an agent's long line.
    for (const std::string& issue : outcome.errors)
        console_err().print(term::Text::plain("❌  " + term::visible(process::shown_lines(issue)),
                                              term::Style{.foreground = term::Colour::red}),
                            {.markup = false, .soft_wrap = true});
    if (!outcome.is_valid) throw exits::Exit{1};

    // A supplier was given but was neither called nor declined: the plug-in's type is not one the
    // mock runs.
    if (mock_sim && !steps && !is_mock_sim_skipped) {
        std::string types;
        // Joins the types with " and ", so two types A and B give "A and B".
        for (const std::string& type : validate_util::MOCK_SIM_TYPES()) types += (types.empty() ? "" : " and ") + type;
        console().print("[yellow]⚠️  Skipped --runtime, it runs " + term::escape(types) + " only[/yellow]");
        if (report != nullptr) report->skipped = "it runs " + types + " only";
    }
    if (steps)
        console().print("[green]✅  No issues found in " + std::to_string(*steps) +
                        " steps against the mock sim[/green]");
    else
        console().print("[green]✅  No issues found[/green]");
}

}  // namespace tarvo_cli::cli::plugin_checks
