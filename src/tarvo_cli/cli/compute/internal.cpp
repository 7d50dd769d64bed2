/*
 * Collects the helpers that the compute commands share: one console, the compose file on disk,
 * compose command lines with a fixed project name, the connection lock, docker probes, the Redis
 * flush and the grants CSV reader. compose_command calls COMPOSE_FILE every time, so each compose
 * invocation first makes sure the file on disk matches the carried content. read_grants_csv passes
 * the path through expanded and shown_path, splits the text with first_fields, and turns each
 * first cell into a canonical uuid, keeping first occurrences. Apart from the static console and
 * the file on disk, the helpers keep no state between calls.
 */
#include "tarvo_cli/cli/compute/internal.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "files/files.hpp"
#include "files/private_folder.hpp"
#include "pytext/pytext.hpp"
#include "pytext/str.hpp"
#include "tarvo_cli/cli/kit/option_values.hpp"
#include "tarvo_cli/compute/compose_file.hpp"
#include "tarvo_core/paths.hpp"
#include "utf8/utf8.hpp"

namespace tarvo_cli::cli::compute_commands {
namespace {

// Printed only after every flush try has failed. The colour tags are part of the text, so it goes
// to print unchanged.
constexpr std::string_view k_flush_warning =
    "[yellow]Warning: could not clear stale session cache in Redis — a previous session's job records may still be "
    "present.[/yellow]";

// How long a connect or disconnect waits for another to finish.
constexpr std::chrono::seconds k_connection_patience{5};

// Whether `argv` (a docker call) ends with status 0; its output is not kept.
bool docker_succeeds(std::vector<std::string> argv) {
    // Both streams are discarded so that the probes print nothing. Whatever process::run throws
    // when it cannot start docker passes on to the caller.
    return process::run({.argv = std::move(argv),
                         .stdout_mode = process::Output::discard,
                         .stderr_mode = process::Output::discard})
               .status == 0;
}

// "~" or "~user" at the start expanded to that home folder; anything else as given.
std::filesystem::path expanded(const std::string& text) {
    // Text without a leading tilde comes back unchanged, so a path like "/data/~x" is never
    // touched.
    if (!text.starts_with('~')) return text;
    const std::size_t slash = text.find('/');
    // The user name runs from after the tilde up to the first slash. "~bob/g.csv" gives "bob",
    // while "~" and "~/g.csv" give an empty name.
    const std::string user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    // An empty name means the caller's own home, which files::expand_user handles.
    if (user.empty()) return files::expand_user(text);
    const passwd* entry = ::getpwnam(user.c_str());
    // An unknown user keeps the text as written, so the later existence check reports the path as
    // typed.
    if (entry == nullptr || entry->pw_dir == nullptr) return text;
    // The rest of the text, from the slash on, is appended: "~bob/g.csv" with home "/home/bob"
    // gives "/home/bob/g.csv".
    return std::string(entry->pw_dir) + (slash == std::string::npos ? "" : text.substr(slash));
}

// The path as messages show it: no "." components, no repeated or trailing "/"; ".." kept.
std::string shown_path(const std::filesystem::path& path) {
    const std::string text = path.string();
    // An absolute path keeps its single leading slash, and later parts are joined onto it.
    std::string out = text.starts_with('/') ? "/" : "";
    std::size_t start = 0;
    // The loop uses <= so that the last part, after the final slash, is still taken. Once start
    // passes the size, the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        // Empty parts (from "//" or a trailing "/") and "." parts are dropped. A separator is
        // added only when out is non-empty and does not already end in "/", so "./a//b/." gives
        // "a/b" and "/" stays "/".
        if (!part.empty() && part != ".") out += (out.empty() || out.ends_with('/') ? "" : "/") + part;
        start = end + 1;
    }
    // Empty text, or text made only of "." parts, shows as ".".
    return out.empty() ? "." : out;
}

// The first field of each record of comma-separated `text`, in order (blank
// records give ""): fields may be quoted, with commas, line breaks and doubled
// quotes inside; any line ending ends a record.
std::vector<std::string> first_fields(std::string_view text) {
    std::vector<std::string> firsts;
    std::string field;
    // in_first means the first field of the record is still being read. at_field_start means a
    // quote here would open quoting. record_open means an unquoted character has been seen since
    // the last record ended.
    bool in_first = true, quoted = false, at_field_start = true, record_open = false;
    const auto end_record = [&] {
        // Only a record that never reached a comma pushes here, because the first comma already
        // pushed its field. This is how a blank line yields "".
        if (in_first) firsts.push_back(field);
        field.clear();
        in_first = true;
        at_field_start = true;
        record_open = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote is one literal quote and both characters are
            // consumed. Characters of later fields are walked but not kept.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                if (in_first) field += '"';
                ++i;
            } else if (c == '"') {
                // A lone quote ends the quoting. Any characters after it, up to the next comma,
                // join the same field, so "\"a\"b" gives "ab".
                quoted = false;
            } else if (in_first) {
                field += c;
            }
            continue;
        }
        // Set before the character is handled, so a last record without a line ending is still
        // closed after the loop.
        record_open = true;
        if (c == '"' && at_field_start) {
            quoted = true;
            at_field_start = false;
        } else if (c == ',') {
            // The first comma closes the first field. Later commas only reset at_field_start, so
            // quoted later fields are still skipped correctly.
            if (in_first) firsts.push_back(field);
            in_first = false;
            at_field_start = true;
        } else if (c == '\n' || c == '\r') {
            // CR LF counts as one line ending, and a lone CR or LF also ends a record. "a\r\nb"
            // gives "a","b", and "a\n\nb" gives "a","","b".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            end_record();
        } else {
            if (in_first) field += c;
            at_field_start = false;
        }
    }
    // Text that ends in a line ending leaves record_open false, so no extra empty record is added.
    // An unclosed quote at the end still yields its record.
    if (record_open || quoted) end_record();
    return firsts;
}

}  // namespace

// A function-local static: it is built on first use and then shared by every command of the group.
const term::Console& console() {
    static const term::Console instance;
    return instance;
}

std::filesystem::path COMPOSE_FILE() {
    std::filesystem::path path = tarvo_core::paths::tarvo_home() / "compute" / "docker-compose.yml";
    const std::string_view content = compute::compose_file::content();
    std::error_code error;
    // With the error_code form, a path that cannot be inspected counts as not a regular file, so
    // the file is rewritten instead of the call throwing.
    if (std::filesystem::is_regular_file(path, error)) {
        try {
            // The existing file is kept only when its bytes equal the carried content. A failed
            // read counts as a mismatch.
            if (files::read_file(path) == content) return path;
        } catch (const std::filesystem::filesystem_error&) {
        }
    }
    // The folder goes through files::make_private_folder before the file is written into it.
    files::make_private_folder(path.parent_path());
    files::write_atomically(path, content);
    return path;
}

process::Command compose_command(std::vector<std::string> args, Environment env) {
    // The compose file comes before the caller's arguments because `-f` is an option of `docker
    // compose` itself.
    std::vector<std::string> argv{"docker", "compose", "-f", COMPOSE_FILE().string()};
    argv.insert(argv.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
    // Set after the caller's env is taken, so any COMPOSE_PROJECT_NAME the caller passed is
    // overwritten.
    env["COMPOSE_PROJECT_NAME"] = std::string(k_compose_project_name);
    return {.argv = std::move(argv), .env = std::move(env)};
}

process::Result run_to_the_end(const process::Command& command) {
    const exits::InterruptSetAside set_aside;
    return process::run(command);
}

bool is_port_in_use(int port) {
    // The range is checked before the uint16_t cast, which would otherwise wrap 65536 to 0.
    if (port < 0 || port > 65535) throw std::out_of_range("port must be 0-65535");
    // SOCK_CLOEXEC keeps the descriptor out of child processes, and UniqueFd closes it on every
    // return path.
    const files::UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Any connect failure, refused or otherwise, gives false. Only an accepted connection gives
    // true.
    return ::connect(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

files::SavedFileLock hold_the_connection() {
    try {
        // A LockBusy after the patience runs out becomes the failure below. Other errors from the
        // lock pass through.
        return files::SavedFileLock(tarvo_core::paths::tarvo_home() / "compute_connection", k_connection_patience);
    } catch (const files::LockBusy&) {
        throw exits::Failure{
            "Another `tarvo compute connect` or `disconnect` is running on this machine. Let it "
            "finish, then try again.",
            exits::Channel::red};
    }
}

bool check_docker_daemon() { return docker_succeeds({"docker", "info"}); }

bool check_docker_compose() { return docker_succeeds({"docker", "compose", "version"}); }

void flush_stale_session_cache(int retries, std::chrono::duration<double> delay, platform::ml_jobs::Clock& clock) {
    // -T keeps compose from allocating a terminal, so the flush also runs without one.
    const process::Command flush = compose_command({"exec", "-T", "redis", "redis-cli", "FLUSHALL"});
    // With retries at zero or below, the loop never runs and the warning is printed straight away.
    for (int attempt = 0; attempt < retries; ++attempt) {
        if (process::run(flush).status == 0) return;
        // There is no sleep after the last try, so the defaults of 10 tries 1 s apart sleep at
        // most 9 s.
        if (attempt < retries - 1) clock.sleep(delay);
    }
    console().print(k_flush_warning);
}

std::vector<std::string> read_grants_csv(const std::string& path_arg, std::string_view flag) {
    const std::filesystem::path path = expanded(path_arg);
    const std::string shown = shown_path(path);
    const std::string prefix = std::string(flag) + ": ";
    std::error_code error;
    // With the error_code form, a path whose status cannot be read counts as not found instead of
    // throwing.
    if (!std::filesystem::exists(path, error))
        throw exits::Failure{prefix + "grants CSV file not found: " + shown, exits::Channel::red};
    std::string text;
    try {
        text = files::read_file(path);
    } catch (const std::filesystem::filesystem_error& failure) {
        throw exits::Failure{prefix + "cannot read grants CSV file " + shown + ": " + failure.code().message(),
                             exits::Channel::red};
    }
    // A leading UTF-8 byte order mark is dropped so that it does not end up in the first cell.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    // NUL bytes are refused as well, even though they are valid UTF-8.
    if (!utf8::is_valid(text) || text.find('\0') != std::string::npos)
        throw exits::Failure{prefix + "cannot read grants CSV file " + shown + ": it is not UTF-8 text",
                             exits::Channel::red};

    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    const std::vector<std::string> firsts = first_fields(text);
    for (std::size_t index = 0; index < firsts.size(); ++index) {
        // Only ASCII whitespace is trimmed. Blank cells, including blank lines, are skipped in any
        // record.
        const std::string cell(pytext::ascii_trim(firsts[index]));
        if (cell.empty()) continue;
        // Uuids are compared in canonical form, so two spellings of one uuid count once and the
        // first position is kept.
        if (const std::optional<std::string> id = canonical_uuid(cell)) {
            if (seen.insert(*id).second) ids.push_back(*id);
        } else if (index > 0) {
            throw exits::Failure{prefix + "line " + std::to_string(index + 1) + " of " + shown +
                                     " is not an organization UUID: " + pytext::repr(cell),
                                 exits::Channel::red};
        }
    }
    // A file holding only a header or blank records ends here.
    if (ids.empty())
        throw exits::Failure{prefix + "grants CSV file " + shown +
                                 " names no organization UUID; give one per line, or leave the file out.",
                             exits::Channel::red};
    return ids;
}

}  // namespace tarvo_cli::cli::compute_commands
