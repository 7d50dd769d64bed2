#pragma once

// The base of every validation report: one Markdown page per validation run,
// written into the reports folder ~/.tarvo/logs (the newest REPORTS_KEPT of
// each kind kept) or to a file the user names.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_cli::flows::validation_report {

// Reports of one prefix kept in the reports folder after a write there.
inline constexpr int REPORTS_KEPT = 20;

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
    virtual std::string_view prefix() const = 0;
    // What was validated, in a word; names the file when the target gives no name.
    virtual std::string_view kind() const = 0;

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

// How every page opens: its title, then the head of its summary table and
// the Result row.
std::vector<std::string> opening_lines(std::string_view title, std::string_view status);

// The status word both kinds of report show.
std::string status_text(std::optional<bool> is_success, const std::optional<std::string>& error);

// The lookup's text, or "unknown" when it throws or gives an empty text.
std::string text_or_unknown(const std::function<std::string()>& lookup);

}  // namespace tarvo_cli::flows::validation_report
