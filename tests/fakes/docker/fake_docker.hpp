#pragma once

// A fake `docker` executable for tests: each call's arguments and
// environment are recorded, and scripted rules give its output and status.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarvo_fakes {

class FakeDocker {
public:
    struct Call {
        std::vector<std::string> args;  // without "docker"
        std::map<std::string, std::string> env;
        bool answered = false;  // false when no rule matched
    };

    FakeDocker();
    FakeDocker(const FakeDocker&) = delete;
    FakeDocker& operator=(const FakeDocker&) = delete;

    // Answers calls whose arguments, joined by blanks, match the glob
    // `pattern`; `times` uses, or every call when absent; each answer comes
    // after `delay` (other calls are answered meanwhile). Rules are tried in
    // the order they were added.
    FakeDocker& on(const std::string& pattern, int status, const std::string& out = {}, const std::string& err = {},
                   std::optional<int> times = std::nullopt, std::chrono::milliseconds delay = {});

    // The variables that make a child process find this fake as `docker`.
    std::map<std::string, std::string> env() const;

    // Puts the fake first on this process's PATH until destruction.
    void install();

    std::vector<Call> calls() const;

private:
    tarvo_test::TempDir m_dir;
    int m_rules = 0;
    std::optional<std::string> m_saved_path;
    std::optional<tarvo_test::ScopedEnv> m_installed;  // the variables install() changed
};

}  // namespace tarvo_fakes
