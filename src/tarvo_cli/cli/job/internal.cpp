/*
 * Helpers for watching and running jobs. `real_wait_clock` supplies wall time, an interruptible
 * one-second sleep and a local timestamp. `wait_until_status` polls a `JobClient` through that
 * clock until a target status appears or the timeout passes. `tail_logs` streams a job's log into
 * the group's logger line by line. `get_dependencies` collects the requirements of the platform's
 * packages from an SDK folder.
 */
#include "tarvo_cli/cli/job/internal.hpp"

#include <ctime>
#include <filesystem>

#include "exits/interrupt.hpp"
#include "pytext/str.hpp"
#include "tarvo_core/logging/logger.hpp"
#include "tarvo_core/projects/dependency_util.hpp"

namespace tarvo_cli::cli::job_commands {
namespace {

// A named logger for the group, looked up on each call.
tarvo_core::logging::logger::Logger logger() { return tarvo_core::logging::logger::get_logger(k_logger_name); }

}  // namespace

WaitClock real_wait_clock() {
    return {
        .now_seconds =
            [] { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); },
        .sleep = [](std::chrono::seconds pause) { exits::interruptible_sleep(pause); },
        .local_time =
            [] {
                // `localtime_r` writes into the caller's struct, so no static buffer is shared.
                // The 32-byte buffer holds the 19 characters of the format.
                const std::time_t now = std::time(nullptr);
                std::tm local{};
                localtime_r(&now, &local);
                char text[32];
                std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
                return std::string(text);
            }};
}

bool wait_until_status(JobClient& client, const std::string& job_id, const std::set<std::string>& status_to_wait_for,
                       double timeout_seconds, const WaitClock& clock) {
    // The elapsed time is measured from here, so the time spent on the first poll counts toward
    // the timeout.
    const double start = clock.now_seconds();
    logger().info("Waiting for job " + job_id + " to finish");
    // `<=` means a timeout of 0 still polls once before giving up.
    while (clock.now_seconds() - start <= timeout_seconds) {
        const std::string status = client.get_job_status(job_id);
        const std::string when = clock.local_time();
        // About one line a minute: the polls that fall on a whole minute.
        if (static_cast<long long>(clock.now_seconds()) % 60 == 0)
            logger().info("[" + job_id + "][" + when + "] " + status);
        // The status is checked after logging, so a poll that falls on a whole minute is logged
        // even when it ends the wait.
        if (status_to_wait_for.contains(status)) return true;
        // The sleep comes only after a miss, so a match returns without waiting.
        clock.sleep(std::chrono::seconds(1));
    }
    return false;
}

void tail_logs(JobClient& client, const std::string& job_id) {
    client.tail_job_logs(job_id, [](const std::string& chunk) {
        // The chunk is stripped, so a chunk such as "a\nb\n" logs "a" and "b" and no trailing
        // empty line; blank lines inside the chunk are still logged.
        const std::string text(pytext::strip(chunk));
        std::size_t start = 0;
        while (true) {
            const std::size_t end = text.find('\n', start);
            logger().info(
                std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
            // The last piece has no newline after it, so it ends the loop once it has been logged.
            if (end == std::string::npos) break;
            start = end + 1;
        }
    });
}

std::vector<std::string> get_dependencies(const std::optional<std::string>& path_sdk) {
    // With no path, or an empty one, the published package name is the only requirement.
    if (!path_sdk || path_sdk->empty()) return {"tarvo"};
    // The path is made absolute and normalized, so relative SDK paths work from any working
    // folder.
    const std::filesystem::path root = std::filesystem::weakly_canonical(std::filesystem::absolute(*path_sdk));
    const std::vector<std::string> all = tarvo_core::projects::dependency_util::generate_requirements_from_pyprojects(
        {root.string() + "/tarvo_core/pyproject.toml", root.string() + "/tarvo_train/pyproject.toml",
         root.string() + "/tarvo/pyproject.toml"});
    std::vector<std::string> kept;
    for (const std::string& requirement : all)
        if (!requirement.starts_with("tarvo")) kept.push_back(requirement);
    return kept;
}

}  // namespace tarvo_cli::cli::job_commands
