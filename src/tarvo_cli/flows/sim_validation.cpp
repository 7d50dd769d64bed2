/*
 * SimValidationReport gathers the outcome of a simulator validation run and renders it as Markdown
 * through to_markdown. A summary table comes first, with the check counts from checks_summary, the
 * variable counts from variables_summary, the target, the mode, env_init with secret-keyed values
 * masked, the step count and the environment rows. Sections follow for the error, the file issues
 * and warnings, the log warnings, the formatted check issues and the cleaned logs, each only when
 * it has content. The checks' results must be an object of check records; a malformed record
 * raises std::invalid_argument while rendering.
 */
#include "tarvo_cli/flows/sim_validation.hpp"

#include <stdexcept>
#include <utility>

#include "pytext/json.hpp"
#include "pytext/str.hpp"
#include "tarvo_core/config/secrets.hpp"
#include "tarvo_core/projects/sim_validator_util.hpp"

namespace tarvo_cli::flows::sim_validation {
namespace {

using Json = pytext::ordered_json;
using validation_report::_list_item;
using validation_report::clean_log;
using validation_report::fenced;

constexpr std::string_view k_cross = "\u274C";
constexpr std::string_view k_warning = "\u26A0\uFE0F";

// Copies the value with every object member whose key is_secret_key accepts replaced whole by
// k_masked, at any depth inside arrays and objects; scalars pass unchanged.
Json masked(const Json& value) {
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value) out.push_back(masked(item));
        return out;
    }
    if (!value.is_object()) return value;
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) out[key] = is_secret_key(key) ? Json(k_masked) : masked(item);
    return out;
}

}  // namespace

bool is_secret_key(std::string_view key) { return tarvo_core::config::secrets::is_secret_key(key); }

SimValidationReport::SimValidationReport(std::string what, std::string how, Json init,
                                         std::optional<long long> step_count)
    : ValidationReport(std::move(what)), mode(std::move(how)), env_init(std::move(init)), steps(step_count) {}

// A log added again under the same name replaces the earlier one.
void SimValidationReport::add_log(const std::string& name, std::string_view log) { logs[name] = clean_log(log); }

std::string SimValidationReport::status() const { return validation_report::status_text(is_success, error); }

std::string SimValidationReport::checks_summary() const {
    // File issues take precedence: the checks are reported as not run even when results are
    // present.
    if (!file_issues.empty()) return "Not run, the sim files have blocking issues";
    if (!issues) return "Not run";
    if (!issues->is_object()) throw std::invalid_argument("the checks' results are not a mapping");
    std::vector<std::string> blocking;
    std::vector<std::string> warnings;
    // A check counts as failed only when its "issues" value is truthy; only then is "is_blocking"
    // required, and it sorts the check into blocking or warnings.
    for (const auto& [name, check] : issues->items()) {
        if (!check.is_object() || !check.contains("issues"))
            throw std::invalid_argument("the result of the check '" + name + "' has no \"issues\"");
        if (!pytext::truthy(check["issues"])) continue;
        if (!check.contains("is_blocking"))
            throw std::invalid_argument("the result of the check '" + name + "' has no \"is_blocking\"");
        (pytext::truthy(check["is_blocking"]) ? blocking : warnings).push_back(name);
    }
    // The passed count is all checks minus the failed ones: 5 checks with one blocking and one
    // warning give "3 of 5 passed", followed by the cross entry and then the warning entry.
    const std::size_t total = issues->size();
    std::vector<std::string> parts{std::to_string(total - blocking.size() - warnings.size()) + " of " +
                                   std::to_string(total) + " passed"};
    for (const auto& name : blocking) parts.push_back(std::string(k_cross) + " `" + name + "`");
    for (const auto& name : warnings) parts.push_back(std::string(k_warning) + " `" + name + "`");
    return pytext::join(" \u00B7 ", parts);
}

std::optional<std::string> SimValidationReport::variables_summary() const {
    // A missing or non-object level anywhere along issues.space_mappings.result leaves the row
    // out.
    if (!issues || !issues->is_object()) return std::nullopt;
    const auto mappings = issues->find("space_mappings");
    if (mappings == issues->end() || !mappings->is_object()) return std::nullopt;
    const auto result = mappings->find("result");
    if (result == mappings->end() || !result->is_object()) return std::nullopt;
    std::vector<std::string> parts;
    for (const auto& [key, label] : {std::pair{"sensor_space", "sensor"}, std::pair{"action_space", "action"}}) {
        // A space missing from the result is passed on as null, and an absent count is written
        // "none", e.g. "4 sensor · none action".
        const auto count = tarvo_core::projects::sim_validator_util::count_variables(result->value(key, Json()));
        parts.push_back((count ? std::to_string(*count) : "none") + " " + label);
    }
    return pytext::join(" \u00B7 ", parts);
}

std::string SimValidationReport::to_markdown() const {
    std::vector<std::string> lines = validation_report::opening_lines("Sim validation report", status());
    lines.push_back("| Checks | " + checks_summary() + " |");
    if (const auto variables = variables_summary()) lines.push_back("| Variables | " + *variables + " |");
    lines.push_back("| Sim | `" + target + "` |");
    lines.push_back("| Mode | " + mode + " |");
    // env_init is masked before it is dumped, so values under secret keys do not reach the
    // Markdown.
    lines.push_back("| env_init | `" + pytext::json_dumps(masked(env_init)) + "` |");
    lines.push_back("| Steps | " + (steps ? std::to_string(*steps) : "not run (--steps)") + " |");
    for (auto& row : _environment_rows()) lines.push_back(std::move(row));
    lines.emplace_back();

    if (error) {
        lines.insert(lines.end(), {"## Error", "", fenced(*error), ""});
    }
    if (!file_issues.empty() || !file_warnings.empty()) {
        lines.insert(lines.end(), {"## Files", ""});
        for (const auto& issue : file_issues) lines.push_back("- " + std::string(k_cross) + "  " + issue);
        for (const auto& warning : file_warnings) lines.push_back("- " + std::string(k_warning) + "  " + warning);
        lines.emplace_back();
    }
    if (!log_warnings.empty()) {
        lines.insert(lines.end(), {"## Warnings in the logs", ""});
        for (const auto& warning : log_warnings) lines.push_back(_list_item(std::string(k_warning) + "  " + warning));
        lines.emplace_back();
    }
    if (issues) {
        lines.insert(lines.end(), {tarvo_core::projects::sim_validator_util::format_issues(*issues, 2), ""});
    }
    if (!logs.empty()) {
        lines.insert(lines.end(), {"## Logs", ""});
        for (const auto& [name, text] : logs) {
            // An empty log still gets its heading and shows "(empty)" inside its fence.
            lines.insert(lines.end(), {"### " + name, "", fenced(text.empty() ? "(empty)" : text), ""});
        }
    }
    return pytext::join("\n", lines);
}

}  // namespace tarvo_cli::flows::sim_validation
