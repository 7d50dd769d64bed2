#include "support/unprivileged.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "process/process.hpp"

namespace tarvo_test {

namespace {

constexpr int k_not_prepared = 125;

// Runs `work` in a child process once `prepare` made its world there, and
// returns its exit status; k_not_prepared when `prepare` failed, 126 when
// `work` threw.
int in_child(const std::function<bool()>& prepare, const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("cannot fork");
    if (child == 0) {
        if (!prepare()) ::_exit(k_not_prepared);
        try {
            ::_exit(work());
        } catch (...) {
            ::_exit(126);
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool become_nobody() {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(k_nobody, k_nobody, k_nobody) == 0 &&
           ::setresuid(k_nobody, k_nobody, k_nobody) == 0;
}

bool drop_privileges() { return ::geteuid() != 0 || become_nobody(); }

// The errors of `steps`, run one after the other in one child process once
// `prepare` made its world there; nothing when it could not.
std::optional<std::vector<std::string>> errors_in_child(const std::function<bool()>& prepare,
                                                        const std::vector<std::function<void()>>& steps) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    // Each error on a line of its own; a few lines, which the pipe holds until the child ends.
    const int status = in_child(prepare, [&] {
        for (const auto& step : steps) {
            std::string said = "(done)";
            try {
                step();
            } catch (const std::exception& error) {
                said = error.what();
            }
            said += '\n';
            if (::write(ends[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) return 1;
        }
        return 0;
    });
    ::close(ends[1]);
    std::string text;
    char piece[4096];
    for (ssize_t got; (got = ::read(ends[0], piece, sizeof piece)) > 0;)
        text.append(piece, static_cast<std::size_t>(got));
    ::close(ends[0]);
    if (status == k_not_prepared) return std::nullopt;
    if (status != 0) throw std::runtime_error("the steps did not run: status " + std::to_string(status));
    std::vector<std::string> errors;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        errors.push_back(text.substr(start, end - start));
    return errors;
}

}  // namespace

int as_nobody(const std::function<int()>& work) { return in_child(drop_privileges, work); }

std::vector<std::string> errors_as_nobody(const std::vector<std::function<void()>>& steps) {
    std::optional<std::vector<std::string>> errors = errors_in_child(drop_privileges, steps);
    if (!errors) throw std::runtime_error("the steps did not run as nobody: privileges could not be dropped");
    return std::move(*errors);
}

std::optional<std::vector<std::string>> errors_on_read_only(const std::filesystem::path& folder,
                                                            const std::vector<std::function<void()>>& steps) {
    const auto mount_read_only = [&] {
        // A mount namespace of the child's own, whose changes reach no other process.
        return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    };
    return errors_in_child(mount_read_only, steps);
}

std::optional<std::vector<std::string>> read_only_view(const std::filesystem::path& folder) {
    std::vector<std::string> words{
        "unshare",      "-m", "sh", "-c", R"(mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@")",
        folder.string()};
    std::vector<std::string> probe = words;
    probe.emplace_back("true");
    if (process::run({.argv = probe}).status != 0) return std::nullopt;
    return words;
}

bool another_user_here() {
    // Root of a user namespace where nobody is not mapped cannot become it.
    return ::geteuid() == 0 && in_child(become_nobody, [] { return 0; }) == 0;
}

void give_to_nobody(const std::filesystem::path& path) {
    if (::geteuid() != 0) return;
    const auto give = [](const std::filesystem::path& one) {
        if (::lchown(one.c_str(), k_nobody, k_nobody) != 0) throw std::runtime_error("cannot chown " + one.string());
    };
    give(path);
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) give(entry.path());
}

std::vector<std::string> without_privileges() {
    if (::geteuid() != 0) return {};
    return {"setpriv", "--inh-caps=-all", "--ambient-caps=-all", "--bounding-set=-all", "--"};
}

}  // namespace tarvo_test
