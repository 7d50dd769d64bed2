/*
 * Renders an agent validation report as Markdown. It opens with a table of status, runtime, agent
 * path and plug-in type, plus rows for the mock sim's organization, project and sim when each is
 * set. Sections for the error, the issues, the mock's differences and its spaces follow, each only
 * when it has content. Issues and spaces become text through _issue and _describe_space; the table
 * opening, fences and status text come from validation_report.
 */
#include "tarvo_cli/flows/agent_validation.hpp"

#include <filesystem>

#include "pytext/str.hpp"
#include "tarvo_core/projects/plugin_util.hpp"

namespace tarvo_cli::flows::agent_validation {
namespace {

using validation_report::_list_item;
using validation_report::fenced;

std::string join_lines(const std::vector<std::string>& lines) { return pytext::join("\n", lines); }

}  // namespace

// For example, "Boom\nTrace\n  at x" gives "- ❌  Boom", a blank line, then the fenced rest with
// every line indented two spaces. Text with no newline, or only blank text after it, is the single
// item line.
std::string _issue(std::string_view issue) {
    const std::size_t feed = issue.find('\n');
    const std::string_view first = issue.substr(0, feed);
    // Without a newline, `feed` is npos, so `first` takes the whole text and `rest` stays empty.
    const std::string_view rest = feed == std::string_view::npos ? std::string_view() : issue.substr(feed + 1);
    std::string item = "- \u274C  " + std::string(first);
    if (pytext::is_blank(rest)) return item;
    const std::string block = fenced(rest);
    std::vector<std::string> lines{item, ""};
    for (const auto line : pytext::splitlines(block)) lines.push_back("  " + std::string(line));
    return join_lines(lines);
}

std::string _describe_space(const SpaceText& space) {
    // A missing or empty sub-space list falls back to the representation, so an empty dict space
    // shows its whole JSON.
    if (!space.spaces || space.spaces->empty()) return space.repr;
    std::vector<std::string> lines;
    for (const auto& [key, sub_space] : *space.spaces) lines.push_back(key + ": " + sub_space);
    return join_lines(lines);
}

// The step limit is stored as `steps`, which runtime_summary reports as the number of steps run.
AgentValidationReport::AgentValidationReport(std::string folder, int step_limit)
    : ValidationReport(std::move(folder)), steps(step_limit) {}

std::string AgentValidationReport::status() const { return validation_report::status_text(is_success, error); }

std::string AgentValidationReport::runtime_summary() const {
    // The checks go in order: a skip, a successful run, a failed run, a static failure without a
    // run, and otherwise "Not run". Comparing the optional with true means an unset result never
    // counts as success.
    if (skipped) return "Skipped, " + *skipped;
    if (is_run && is_success == true) return std::to_string(steps) + " steps against the mock sim";
    if (is_run) return "Failed against the mock sim (of " + std::to_string(steps) + " steps)";
    if (is_success == false) return "Not run, the agent fails the static checks";
    return "Not run";
}

std::optional<std::string> AgentValidationReport::_type() const {
    try {
        // Any exception while reading pyproject.toml leaves the type absent; to_markdown shows
        // "unknown" for that, as for an empty type.
        return tarvo_core::projects::plugin_util::get_type((std::filesystem::path(target) / "pyproject.toml").string());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string AgentValidationReport::to_markdown() const {
    const auto type = _type();
    std::vector<std::string> lines = validation_report::opening_lines("Agent validation report", status());
    lines.insert(lines.end(), {"| Runtime | " + runtime_summary() + " |", "| Agent | `" + target + "` |",
                               "| Type | " + (type && !type->empty() ? *type : "unknown") + " |"});
    // Pairs of label and member pointer let one loop add a row only for members that are set.
    for (const auto& [label, value] :
         {std::pair{"Organization", &organization}, std::pair{"Project", &project}, std::pair{"Sim", &sim}}) {
        if (*value) lines.push_back("| " + std::string(label) + " | " + **value + " |");
    }
    for (auto& row : _environment_rows()) lines.push_back(std::move(row));
    // The blank line ends the table before the first section.
    lines.emplace_back();

    if (error) {
        lines.insert(lines.end(), {"## Error", "", fenced(*error), ""});
    }
    if (!issues.empty()) {
        lines.insert(lines.end(), {"## Issues", ""});
        for (const auto& issue : issues) lines.push_back(_issue(issue));
        lines.emplace_back();
    }
    if (!mock_warnings.empty()) {
        lines.insert(lines.end(), {"## How the mock sim differs from the sim", ""});
        for (const auto& warning : mock_warnings) lines.push_back(_list_item("\u26A0\uFE0F  " + warning));
        lines.emplace_back();
    }
    // The "Mock sim" heading appears when either space is set; each subsection appears only for
    // its own space.
    if (sensor_space || action_space) {
        lines.insert(lines.end(), {"## Mock sim", ""});
        if (sensor_space)
            lines.insert(lines.end(), {"### Sensor space", "", fenced(_describe_space(*sensor_space)), ""});
        if (action_space)
            lines.insert(lines.end(), {"### Action space", "", fenced(_describe_space(*action_space)), ""});
    }
    return join_lines(lines);
}

}  // namespace tarvo_cli::flows::agent_validation
