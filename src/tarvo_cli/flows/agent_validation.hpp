#pragma once

// The report of one `agent validate --runtime` run: the agent's issues, the
// mock sim it ran against and how that differs from the sim, and the error
// that stopped the run. Made, filled and written like every validation report
// (see validation_report.hpp):
//
//     AgentValidationReport report(agent_folder, max_steps);
//     report.is_success = ...; report.issues = ...; report.is_run = ...;
//     report.mock_warnings.push_back(...);      // the mock sim's builder fills this list
//     report.sensor_space = SpaceText{...};
//     const std::string path = report.write(log_file);   // throws on failure

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarvo_cli/flows/validation_report.hpp"

namespace tarvo_cli::flows::agent_validation {

// File-name prefix of the agent reports.
inline constexpr std::string_view REPORT_PREFIX = "agent-validate-";

// What the page shows of a space: its plain text form, its representation and,
// when the space holds sub-spaces by key (a dict space), each key with the
// sub-space's plain text form, in the space's order.
struct SpaceText {
    std::string text;
    std::string repr;
    std::optional<std::vector<std::pair<std::string, std::string>>> spaces;
};

// One issue as a list item: "- ❌  " and its first line; the lines after it, when
// not blank, follow as a fenced block indented to stay inside the item.
std::string _issue(std::string_view issue);

// A space as text: one "key: sub-space" line per sub-space, or the
// representation when it has none.
std::string _describe_space(const SpaceText& space);

class AgentValidationReport : public validation_report::ValidationReport {
public:
    // `target`: the absolute path of the agent folder; `steps`: the most steps
    // the runtime run takes against the mock sim.
    AgentValidationReport(std::string target, int steps);

    std::string_view prefix() const override { return REPORT_PREFIX; }
    std::string_view kind() const override { return "agent"; }

    // "✅ Valid", "❌ Invalid", "⏹️ Interrupted" or "❌ Could not validate".
    std::string status() const;
    // How the runtime run went, e.g. "50 steps against the mock sim".
    std::string runtime_summary() const;
    // The agent's plug-in type from its pyproject.toml; absent when it cannot be read.
    std::optional<std::string> _type() const;

    std::string to_markdown() const override;

    int steps;
    // The mock sim's organization, project and the sim it stands in for, by their text form.
    std::optional<std::string> organization;
    std::optional<std::string> project;
    std::optional<std::string> sim;
    std::optional<SpaceText> sensor_space;
    std::optional<SpaceText> action_space;
    // How the mock sim differs from the sim, one text each.
    std::vector<std::string> mock_warnings;
    // Whether the agent ran against the mock sim.
    bool is_run = false;
    // Why the runtime run was skipped.
    std::optional<std::string> skipped;
    // The agent's issues: a message line, then usually a stack trace.
    std::vector<std::string> issues;
    std::optional<bool> is_success;
    std::optional<std::string> error;
};

}  // namespace tarvo_cli::flows::agent_validation
