/*
 * Runs the built tarvo binary in a child process with a fixed environment, its home the sandbox's
 * temporary folder, and collects its status and both outputs. Wrapper words, dropped privileges
 * and a watcher thread that sends a signal once a test's condition holds shape how it runs.
 */
#include "support/tarvo_run.hpp"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "process/process.hpp"
#include "support/unprivileged.hpp"

namespace tarvo_test {

RunResult Sandbox::run(const std::vector<std::string>& args, const RunOptions& options) const {
    process::Command spec;
    // The setpriv words come first, then the wrapper, then tarvo and its arguments, so each
    // earlier command runs the rest.
    if (options.unprivileged) spec.argv = without_privileges();
    spec.argv.insert(spec.argv.end(), options.wrapper.begin(), options.wrapper.end());
    spec.argv.push_back(TARVO_BINARY);
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.inherit_env = false;
    const char* path = std::getenv("PATH");
    spec.env = {
        {"HOME", home().string()}, {"PATH", path != nullptr ? path : "/usr/bin:/bin"},
        {"LANG", "C.UTF-8"},       {"COLUMNS", "80"},
        {"USER", "tester"},
    };
    // A sanitizer build (scripts/sanitize) reads its settings and suppressions from these.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) spec.env[name] = value;
    }
    // Later assignments win: the sandbox's variables override the defaults, and this run's own
    // override both.
    for (const auto& [name, value] : m_env) spec.env[name] = value;
    for (const auto& [name, value] : options.env) spec.env[name] = value;
    spec.cwd = options.cwd.empty() ? home() : options.cwd;
    spec.pipe_stdin = true;
    process::Child child(spec);
    std::atomic<bool> ended = false;
    std::thread interrupter;
    if (options.interrupt_when) {
        // Polls every 10 ms and sends at most one signal; `ended` is read again before kill to
        // skip the signal when the run finished while the condition was being asked.
        interrupter = std::thread([&, pid = child.pid()] {
            for (; !ended; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
                if (!options.interrupt_when()) continue;
                if (!ended) ::kill(pid, options.interrupt_with != 0 ? options.interrupt_with : SIGINT);
                return;
            }
        });
    }
    const process::Result result = child.communicate(options.input, std::chrono::seconds(options.timeout_seconds));
    // Set before the join so the polling loop stops; otherwise join would wait until the condition
    // held.
    ended = true;
    if (interrupter.joinable()) interrupter.join();
    RunResult out{result.status, result.out, result.err};
    if (result.timed_out) out.err += "\n[test harness: tarvo timed out]";
    return out;
}

bool private_network() {
    const char* flag = std::getenv("TARVO_TEST_NETNS");
    return flag != nullptr && std::string_view(flag) == "1";
}

}  // namespace tarvo_test
