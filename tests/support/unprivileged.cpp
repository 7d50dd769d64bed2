#include "support/unprivileged.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <stdexcept>
#include <string>

namespace tarvo_test {

int as_nobody(const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("cannot fork");
    if (child == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(k_nobody, k_nobody, k_nobody) != 0 ||
                                 ::setresuid(k_nobody, k_nobody, k_nobody) != 0))
            ::_exit(125);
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

std::vector<std::string> errors_as_nobody(const std::vector<std::function<void()>>& steps) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    // Each error on a line of its own; a few lines, which the pipe holds until the child ends.
    const int status = as_nobody([&] {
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
    if (status != 0) throw std::runtime_error("the steps did not run as nobody: status " + std::to_string(status));
    std::vector<std::string> errors;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        errors.push_back(text.substr(start, end - start));
    return errors;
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
