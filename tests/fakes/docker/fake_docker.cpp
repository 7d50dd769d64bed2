/*
 * Sets up a fake `docker` inside a temporary directory: the constructor links the fake executable
 * into bin/, on() writes each scripted rule as a numbered directory of small files under rules/,
 * env() and install() put bin/ first on a PATH and point TARVO_FAKE_DOCKER_DIR at the directory,
 * and calls() reads the per-call directories under calls/ back into Call records. Rules and calls
 * pass through the file system, so a child process can use the fake without any link to this
 * object.
 */
#include "fakes/docker/fake_docker.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tarvo_fakes {
namespace {

namespace fs = std::filesystem;

// Throws when the stream fails, so a rule is never left half written without notice.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each piece must end in a NUL: text after the last NUL is dropped, so "a\0b\0" gives {"a", "b"}
// and "a\0b" gives {"a"}.
std::vector<std::string> split_nul(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// Keeps an unset variable apart from one set to the empty string.
std::optional<std::string> getenv_string(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

FakeDocker::FakeDocker() {
    fs::create_directories(m_dir.path() / "bin");
    fs::create_directories(m_dir.path() / "rules");
    // With bin/ put first on PATH, this link is what a lookup of `docker` finds.
    fs::create_symlink(fs::path(TARVO_FAKES_DIR) / "docker" / "docker", m_dir.path() / "bin" / "docker");
}

FakeDocker& FakeDocker::on(const std::string& pattern, int status, const std::string& out, const std::string& err,
                           std::optional<int> times, std::chrono::milliseconds delay) {
    char name[16];
    // Names are zero-padded to three digits, so the third rule is 002 and, up to 1000 rules, the
    // names sort as text in the order they were added.
    std::snprintf(name, sizeof name, "%03d", m_rules++);
    const fs::path rule = m_dir.path() / "rules" / name;
    fs::create_directory(rule);
    write_file(rule / "match", pattern);
    // An absent count is written as "*" for a rule without a limit.
    write_file(rule / "times", times ? std::to_string(*times) : "*");
    write_file(rule / "status", std::to_string(status));
    write_file(rule / "stdout", out);
    write_file(rule / "stderr", err);
    // Milliseconds become seconds as a decimal, so 1500 ms is written as "1.500000"; zero is
    // written as a bare "0".
    write_file(rule / "delay", delay.count() == 0 ? "0" : std::to_string(delay.count() / 1000.0));
    return *this;
}

std::map<std::string, std::string> FakeDocker::env() const {
    // Once installed, the process PATH already starts with bin/, so the PATH saved by install() is
    // used to avoid naming bin/ twice; an unset PATH falls back to /usr/bin:/bin.
    const std::optional<std::string> path = m_installed ? m_saved_path : getenv_string("PATH");
    return {
        {"PATH", (m_dir.path() / "bin").string() + ":" + path.value_or("/usr/bin:/bin")},
        {"TARVO_FAKE_DOCKER_DIR", m_dir.path().string()},
    };
}

void FakeDocker::install() {
    if (m_installed) return;
    // Computed before m_installed is set, so env() still reads the current PATH.
    const auto variables = env();
    m_saved_path = getenv_string("PATH");
    m_installed.emplace();
    for (const auto& [name, value] : variables) m_installed->set(name, value);
}

std::vector<FakeDocker::Call> FakeDocker::calls() const {
    std::vector<Call> out;
    const fs::path root = m_dir.path() / "calls";
    if (!fs::exists(root)) return out;
    std::vector<int> numbers;
    // Directory names are numbers, sorted as integers so call 10 follows call 9 rather than call
    // 1.
    for (const auto& entry : fs::directory_iterator(root)) numbers.push_back(std::stoi(entry.path().filename()));
    std::sort(numbers.begin(), numbers.end());
    for (const int n : numbers) {
        const fs::path call = root / std::to_string(n);
        Call c;
        c.args = split_nul(read_file(call / "argv"));
        for (const std::string& entry : split_nul(read_file(call / "env"))) {
            const auto eq = entry.find('=');
            // Split at the first '=', so a value may itself contain '='; entries without one are
            // skipped.
            if (eq != std::string::npos) c.env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        // A call counts as answered unless its rule file starts with "unmatched".
        c.answered = read_file(call / "rule").rfind("unmatched", 0) != 0;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace tarvo_fakes
