/*
 * Makes, fills and writes the Markdown pages of validation reports. A report fixes its target and
 * its local start time when constructed. write renders the page first, then either replaces a file
 * the caller names, keeping that file's permissions, or creates a new owner-only file in the
 * reports folder. The new file is named from the prefix, a sanitised project name and a time
 * stamp, takes a counter when that name is taken, and older reports with the same prefix beyond
 * REPORTS_KEPT are then pruned. The free helpers build the pieces of a page: fenced blocks, list
 * items, cleaned logs, the opening table and the status text.
 */
#include "tarvo_cli/flows/validation_report.hpp"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <toml++/toml.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <utility>

#include "files/files.hpp"
#include "files/private_folder.hpp"
#include "pytext/str.hpp"
#include "tarvo_core/logging/debug.hpp"
#include "tarvo_core/paths.hpp"
#include "utf8/utf8.hpp"

namespace tarvo_cli::flows::validation_report {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_cross = "\u274C";

std::string two_digits(unsigned value) {
    char buffer[8];
    // The modulo keeps every value to two digits, and %02u pads, so 7 becomes "07".
    std::snprintf(buffer, sizeof buffer, "%02u", value % 100);
    return buffer;
}

// started_at as year, month, day, hour, minute, second, each field in digits.
std::vector<std::string> time_fields(std::chrono::local_seconds at) {
    // Flooring to days splits the local time into a calendar date and a time of day below 24
    // hours.
    const auto day = std::chrono::floor<std::chrono::days>(at);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{at - day};
    char year[16];
    std::snprintf(year, sizeof year, "%04d", static_cast<int>(date.year()));
    return {year,
            two_digits(static_cast<unsigned>(date.month())),
            two_digits(static_cast<unsigned>(date.day())),
            two_digits(static_cast<unsigned>(time.hours().count())),
            two_digits(static_cast<unsigned>(time.minutes().count())),
            two_digits(static_cast<unsigned>(time.seconds().count()))};
}

// "%Y%m%d-%H%M%S"
std::string file_stamp(std::chrono::local_seconds at) {
    const auto f = time_fields(at);
    // Fourteen digits with one dash after the eighth, in an order that sorts like the times
    // themselves.
    return f[0] + f[1] + f[2] + "-" + f[3] + f[4] + f[5];
}

// "%Y-%m-%d %H:%M:%S"
std::string display_stamp(std::chrono::local_seconds at) {
    const auto f = time_fields(at);
    return f[0] + "-" + f[1] + "-" + f[2] + " " + f[3] + ":" + f[4] + ":" + f[5];
}

std::chrono::local_seconds local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm fields{};
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets below; the fields are the
    // local wall clock, so stamps show local time.
    localtime_r(&now, &fields);
    const std::chrono::year_month_day date{std::chrono::year{fields.tm_year + 1900},
                                           std::chrono::month{static_cast<unsigned>(fields.tm_mon + 1)},
                                           std::chrono::day{static_cast<unsigned>(fields.tm_mday)}};
    return std::chrono::local_days{date} + std::chrono::hours{fields.tm_hour} + std::chrono::minutes{fields.tm_min} +
           std::chrono::seconds{fields.tm_sec};
}

// Runs of characters a file name should not carry become one "-".
std::string sanitised(std::string_view name) {
    const auto allowed = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '-';
    };
    std::string out;
    // in_run collapses a run into a single dash: "my sim/v2" becomes "my-sim-v2", and "a  b"
    // becomes "a-b". Each byte of a non-ASCII character is disallowed, so such a character also
    // yields one dash.
    bool in_run = false;
    for (const char c : name) {
        if (allowed(static_cast<unsigned char>(c))) {
            out += c;
            in_run = false;
        } else if (!in_run) {
            out += '-';
            in_run = true;
        }
    }
    return out;
}

// Expanded, made absolute against the working folder and normalised lexically.
fs::path absolute_path(const fs::path& path) {
    fs::path p = files::expand_user(path);
    if (p.is_relative()) p = fs::current_path() / p;
    p = p.lexically_normal();
    // lexically_normal keeps a trailing slash as an empty file name; dropping it turns "/a/b/"
    // into "/a/b", while the root "/" has no relative part and stays as it is.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

// Reports may quote logs and stack traces, so they are kept like everything else under ~/.tarvo.
constexpr fs::perms k_report_mode = fs::perms::owner_read | fs::perms::owner_write;

// An existing file keeps its permissions when it is replaced.
fs::perms mode_for(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A missing file, one that cannot be read, or one that is not regular gets owner read and
    // write only; mask keeps just the permission bits.
    return !error && fs::is_regular_file(status) ? status.permissions() & fs::perms::mask : k_report_mode;
}

// Every ESC "[" [0-9;?]* letter removed.
std::string without_control_sequences(std::string_view text) {
    const auto is_parameter = [](char c) { return (c >= '0' && c <= '9') || c == ';' || c == '?'; };
    const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < text.size() && is_parameter(text[end])) ++end;
            // A sequence with no closing letter, because the text ends or another character
            // follows, is kept as it is; "\x1b[1;2m" followed by "x" leaves only "x".
            if (end < text.size() && is_letter(text[end])) {
                i = end;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

fs::path REPORTS_DIR() { return tarvo_core::paths::tarvo_home() / "logs"; }

// started_at is fixed here, so the Date row and the file stamp tell when the report was made, not
// when it was written.
ValidationReport::ValidationReport(std::string what) : target(std::move(what)), started_at(local_now()) {}

std::string ValidationReport::_name() const {
    try {
        const toml::table project = toml::parse_file((fs::path(target) / "pyproject.toml").string());
        // A folder without a readable pyproject.toml or a project.name falls back to the last part
        // of the target.
        if (const auto name = project["project"]["name"].value<std::string>()) return *name;
    } catch (const std::exception&) {
        // Not a project folder (or an address): the target's own name serves.
    }
    std::string_view rest = target;
    while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
    const std::size_t slash = rest.rfind('/');
    // Trailing slashes and backslashes are trimmed, but the target is split only at "/":
    // "runs/my_sim/" gives "my_sim", and an address with no slash is kept whole.
    return std::string(slash == std::string_view::npos ? rest : rest.substr(slash + 1));
}

std::vector<std::string> ValidationReport::_environment_rows() const {
    utsname system{};
    const bool known = ::uname(&system) == 0;
    // If uname fails the platform reads "unknown"; each version goes through text_or_unknown for
    // the same reason.
    const std::string platform = known ? std::string(system.sysname) + " " + system.machine : "unknown";
    return {
        "| Date | " + display_stamp(started_at) + " |",
        "| tarvo-cli | " + text_or_unknown(tarvo_core::logging::debug::get_tarvo_cli_version) + " |",
        "| tarvo-core | " + text_or_unknown(tarvo_core::logging::debug::get_tarvo_core_version) + " |",
        "| Python | " + text_or_unknown(tarvo_core::logging::debug::get_runtime_version) + " (" + platform + ") |",
    };
}

std::string ValidationReport::write(const std::optional<std::string>& path) const {
    // Rendered first, so that a page that cannot be made leaves no file behind.
    const std::string page = to_markdown();
    if (path) {
        const fs::path file = absolute_path(*path);
        // Only a file is replaced: a device, a FIFO or a link there stays as it is.
        files::expect_regular_or_nothing(file);
        files::PendingFile pending(file, mode_for(file));
        pending.write(page);
        // Checked again just before the commit, because a non-regular file could appear at the
        // path while the page is being written.
        files::expect_regular_or_nothing(file);
        pending.commit();
        return file.string();
    }
    const fs::path folder = absolute_path(REPORTS_DIR());
    files::make_private_folder(folder);
    std::string name = sanitised(_name());
    // sanitised gives an empty name only for an empty one; the report's kind then names the file.
    if (name.empty()) name = kind();
    const std::string stem = std::string(prefix()) + name + "-" + file_stamp(started_at);
    files::PendingFile pending(folder / (stem + ".md"), k_report_mode);
    pending.write(page);
    for (long counter = 1;; ++counter) {
        // Tries stem.md, then stem-2.md, stem-3.md and so on, until commit_new accepts a name.
        const fs::path file = folder / (counter == 1 ? stem + ".md" : stem + "-" + std::to_string(counter) + ".md");
        if (pending.commit_new(file)) {
            // Pruning follows only the writes that go into the reports folder.
            _prune_reports(prefix());
            return file.string();
        }
    }
}

void _prune_reports(std::string_view prefix) {
    struct Report {
        fs::path path;
        timespec modified;
    };
    std::vector<Report> reports;
    std::error_code error;
    fs::directory_iterator entry(REPORTS_DIR(), error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // Only files named with the prefix and ending in ".md" count, so reports of other kinds
        // stay untouched.
        if (name.size() < prefix.size() + 3 || !name.starts_with(prefix) || !name.ends_with(".md")) continue;
        struct stat info {};
        // Any failure to list, stat or unlink ends pruning early and silently, leaving the
        // remaining files as they are.
        if (::stat(entry->path().c_str(), &info) != 0) return;
        reports.push_back({entry->path(), info.st_mtim});
    }
    if (error) return;
    // Newest first, by seconds and then nanoseconds of the modification time; the stable sort
    // keeps the listing order among equal times, and everything after the first REPORTS_KEPT is
    // removed.
    std::stable_sort(reports.begin(), reports.end(), [](const Report& a, const Report& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
        return a.modified.tv_nsec > b.modified.tv_nsec;
    });
    for (std::size_t i = REPORTS_KEPT; i < reports.size(); ++i) {
        if (::unlink(reports[i].path.c_str()) != 0) return;
    }
}

std::string fenced(std::string_view text, std::string_view lang) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // One backtick longer than the longest run inside the text, and at least three, so text
    // holding "````" is fenced with five.
    const std::string fence(std::max<std::size_t>(longest + 1, 3), '`');
    // Trailing whitespace is stripped, so the closing fence follows the last line directly.
    return fence + std::string(lang) + "\n" + std::string(pytext::rstrip(text)) + "\n" + fence;
}

std::string _list_item(std::string_view text) {
    std::vector<std::string_view> lines = pytext::splitlines(text);
    // Empty text still gives an item, "- ".
    if (lines.empty()) lines.emplace_back();
    std::string out = "- " + std::string(lines[0]);
    // Continuation lines are indented by two spaces, so they stay inside the same list item.
    for (std::size_t i = 1; i < lines.size(); ++i) out += "\n  " + std::string(lines[i]);
    return out;
}

std::string clean_log(std::string_view log) {
    const std::string plain = without_control_sequences(utf8::sanitize(log));
    std::string out;
    out.reserve(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (plain[i] != '\r') {
            out += plain[i];
        } else if (i + 1 >= plain.size() || plain[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

std::vector<std::string> opening_lines(std::string_view title, std::string_view status) {
    // A heading, a blank line, then a table with an empty header whose first row is the result.
    return {"# " + std::string(title), "", "| | |", "|---|---|", "| Result | " + std::string(status) + " |"};
}

std::string status_text(std::optional<bool> is_success, const std::optional<std::string>& error) {
    // A verdict, when there is one, decides; with no verdict, the lack of an error means the run
    // was interrupted.
    if (is_success) return *is_success ? "\u2705 Valid" : std::string(k_cross) + " Invalid";
    if (!error) return "\u23F9\uFE0F Interrupted";
    return std::string(k_cross) + " Could not validate";
}

std::string text_or_unknown(const std::function<std::string()>& lookup) {
    try {
        std::string text = lookup();
        // An empty answer counts as unknown, as does any std::exception from the lookup.
        if (!text.empty()) return text;
    } catch (const std::exception&) {
        // A report is worth more than the one fact missing from it.
    }
    return "unknown";
}

}  // namespace tarvo_cli::flows::validation_report
