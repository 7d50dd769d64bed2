#pragma once

// Validation reports: one Markdown page per validation run, written into the
// reports folder ~/.tarvo/logs (the newest REPORTS_KEPT of each kind kept) or
// to a file the user names.
//
// A command makes the report when its run starts (that fixes the moment the
// page and the file name show), fills its public fields while the run goes on,
// possibly through code it hands the report to, and writes it once at the end:
//
//     SimValidationReport report(target, mode, env_init, steps);
//     report.file_issues = ...;                   // as the run proceeds
//     report.add_log("build", captured_output);
//     try {
//         const std::string path = report.write(log_file);   // std::nullopt: the reports folder
//         ... announce path ...
//     } catch (const std::exception& e) {
//         ... warn with e.what() and carry on ...
//     }

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pytext/ordered_json.hpp"

namespace tarvo_cli::flows::sim_validation {

// Reports of one prefix kept in the reports folder after a write there.
inline constexpr int REPORTS_KEPT = 20;

// File-name prefix of the simulator reports.
inline constexpr std::string_view REPORT_PREFIX = "sim-validate-";

// The reports folder, ~/.tarvo/logs; the home folder is read when called.
std::filesystem::path REPORTS_DIR();

// The base of every report: its target, its start time, the environment rows of
// its page, and the writing of its file.
class ValidationReport {
public:
    // `target`: what was validated, a project folder or a simulator's host:port.
    explicit ValidationReport(std::string target);
    virtual ~ValidationReport() = default;

    // File-name prefix; also the group the reports folder is pruned by.
    virtual std::string_view prefix() const { return REPORT_PREFIX; }
    // What was validated, in a word; names the file when the target gives no name.
    virtual std::string_view kind() const { return "sim"; }

    // The whole page. `write` calls it once per call.
    virtual std::string to_markdown() const = 0;

    // The name in the file name: `project.name` of the target's pyproject.toml,
    // else the target's last path component.
    std::string _name() const;

    // The Date, tarvo-cli, tarvo-core and Python rows of the page's table. A
    // version that cannot be looked up shows "unknown".
    std::vector<std::string> _environment_rows() const;

    // Writes the page and returns the absolute path written.
    // Without a path: a new file in REPORTS_DIR named prefix, name, "-", stamp
    // (then "-2", "-3"... when taken), ".md"; the file is created exclusively,
    // so concurrent runs never share one; then older reports of the prefix are
    // pruned. With a path ("~" expanded, made absolute, missing folders made):
    // that file, replaced (keeping its permissions). Either way the page appears
    // whole or not at all, a new file readable by its owner only. Throws
    // std::filesystem::filesystem_error (or the rendering's error); nothing is
    // left behind then. A command checks a --log-file with files::expand_user.
    std::string write(const std::optional<std::string>& path = std::nullopt) const;

    std::string target;
    // Local wall-clock time when the report was made; the Date row and the
    // file name's stamp show it.
    std::chrono::local_seconds started_at;
};

// Deletes all but the REPORTS_KEPT newest (by modification time) files named
// prefix + "*.md" in REPORTS_DIR. Stops quietly at the first file-system error.
void _prune_reports(std::string_view prefix);

// A fenced Markdown code block holding the text (trailing white space removed),
// its fence longer than any run of backticks inside.
std::string fenced(std::string_view text, std::string_view lang = "text");

// One Markdown bullet item; the text's further lines are indented to stay in it.
std::string _list_item(std::string_view text);

// A captured log as plain text: invalid UTF-8 replaced by U+FFFD, terminal
// control sequences (ESC "[" digits/";"/"?" letter) removed, and "\r\n" and
// lone "\r" turned into "\n".
std::string clean_log(std::string_view log);

// The status word both kinds of report show.
std::string status_text(std::optional<bool> is_success, const std::optional<std::string>& error);

// The lookup's text, or "unknown" when it throws or gives an empty text.
std::string text_or_unknown(const std::function<std::string()>& lookup);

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
