#pragma once

// Runs the built `tarvo` as a user would: a temporary HOME, a clean
// environment, standard input from a string, nothing on a terminal.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tarvo_test {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string input = {};
    std::map<std::string, std::string> env = {};
    std::filesystem::path cwd = {};  // the sandbox's home when empty
    int timeout_seconds = 60;
    // Ctrl-C: `interrupt_with` (SIGINT unless set) is sent once this holds (asked every 10 ms while tarvo runs).
    std::function<bool()> interrupt_when = {};
    int interrupt_with = 0;
    // Without privileges, so that permission bits hold for it (support/unprivileged.hpp).
    bool unprivileged = false;
    // Words in front of tarvo's: a command that runs the rest (support/unprivileged.hpp's read_only_view, say).
    std::vector<std::string> wrapper = {};
};

class Sandbox {
public:
    Sandbox() = default;

    const std::filesystem::path& home() const { return m_home.path(); }

    // Variables every later run gets (a fake platform's address, say).
    void set_env(const std::string& name, const std::string& value) { m_env[name] = value; }

    RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) const;

private:
    TempDir m_home;
    std::map<std::string, std::string> m_env;
};

// True when this test process runs in its own network namespace (see e2e/netns).
bool private_network();

}  // namespace tarvo_test

// Skips the test, with the reason, where a private network namespace could not be made.
#define TARVO_REQUIRE_PRIVATE_NETWORK()                                                      \
    do {                                                                                     \
        if (!::tarvo_test::private_network())                                                \
            GTEST_SKIP() << "no private network namespace here (unshare -n is not allowed)"; \
    } while (0)
