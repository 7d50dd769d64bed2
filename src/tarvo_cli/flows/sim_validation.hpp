#pragma once

// The report of one `sim validate` run (see validation_report.hpp for how a
// report is made, filled and written).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pytext/ordered_json.hpp"
#include "tarvo_cli/flows/validation_report.hpp"

namespace tarvo_cli::flows::sim_validation {

using validation_report::ValidationReport;

// File-name prefix of the simulator reports.
inline constexpr std::string_view REPORT_PREFIX = "sim-validate-";

// Whether an env_init key names a secret, whose value the page masks. Case is
// ignored; the key is split into words at anything but letters and digits and
// where a lower-case letter meets an upper-case one. A secret key has a word
// that contains "token", "secret", "passw" or "credential", ends in "key" or
// "keys", or is "auth", "authorization" or "pwd": api_key, apiKey, accessToken,
// db_password, client_secret, Authorization. Not: keyboard, author, max_steps.
bool is_secret_key(std::string_view key);

// The text that stands in the page for a secret value.
inline constexpr std::string_view k_masked = "***";

// The report of one `sim validate` run.
class SimValidationReport : public ValidationReport {
public:
    // `mode`: how the simulator ran, worded by the caller; `env_init`: the
    // settings handed to it (a JSON object); `steps`: the steps of the step run,
    // absent when none was asked for.
    SimValidationReport(std::string target, std::string mode, pytext::ordered_json env_init,
                        std::optional<long long> steps = std::nullopt);

    // Stores clean_log(log) under the name; a name added again keeps its place.
    void add_log(const std::string& name, std::string_view log);

    // "✅ Valid", "❌ Invalid", "⏹️ Interrupted" or "❌ Could not validate".
    std::string status() const;
    // How many checks passed, and which failed. Throws std::invalid_argument
    // when a check's result lacks "issues", or "is_blocking" beside findings.
    std::string checks_summary() const;
    // The variables mapped in each space, e.g. "3 sensor · none action"; absent
    // when the checks gave no "space_mappings" result object.
    std::optional<std::string> variables_summary() const;

    std::string_view prefix() const override { return REPORT_PREFIX; }
    std::string_view kind() const override { return "sim"; }

    std::string to_markdown() const override;

    std::string mode;
    pytext::ordered_json env_init;
    std::optional<long long> steps;
    // Blocking and non-blocking findings of the file checks.
    std::vector<std::string> file_issues;
    std::vector<std::string> file_warnings;
    // Warnings found in the build and sim logs.
    std::vector<std::string> log_warnings;
    // The simulator checks' results (see tarvo_core::projects::sim_validator_util);
    // absent while the checks have not run.
    std::optional<pytext::ordered_json> issues;
    std::optional<bool> is_success;
    // What stopped the run: a validation failure's message or a whole diagnostic.
    std::optional<std::string> error;
    // Cleaned logs by name, in the order they were first added.
    nlohmann::ordered_map<std::string, std::string> logs;
};

}  // namespace tarvo_cli::flows::sim_validation
