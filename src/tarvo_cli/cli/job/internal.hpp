#pragma once

// Inside the `job` group: the orchestration wrapper, the training of
// `submit`, and the operations on a job client that callers hand in.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pytext/ordered_json.hpp"
#include "tarvo_cli/cli/job/commands.hpp"
#include "term/table.hpp"

namespace tarvo_cli::cli::job_commands {

using Json = pytext::ordered_json;

inline constexpr const char* k_logger_name = "tarvo_cli.cli.job_commands";
// Cycles trained when the wrapper names none (or 0, false, "", null).
inline constexpr long long k_default_cycles = 100;

// The jobs list of the compute node at `base_url`, rendered as the table.
void _list(const std::string& base_url);
// The listing's table from the node's jobs array.
term::Table _jobs_table(const Json& jobs);
void _stop(const std::string& job_id);

// The wrapper of `submit`: {"orchestration": ..., "trainer": ...}; a
// relative project folder of its orchestration is taken from `base_folder`.
void _submit(const Json& config, const std::filesystem::path& base_folder = {});
// Runs `train`, then `close` however training ended. After a failed
// training an error of the close is logged, so the training's error is the
// one that comes out.
void _train_then_close(const std::function<void()>& train, const std::function<void()>& close);
// The cycles the wrapper asks for. Throws std::invalid_argument for a
// "trainer" that is not an object, or cycles that are not a whole number of at least 1.
long long _training_cycles(const Json& config);

// A job's status and log, as `wait_until_status` and `tail_logs` read them.
class JobClient {
public:
    virtual ~JobClient() = default;
    virtual std::string get_job_status(const std::string& job_id) = 0;
    // Hands each chunk of the job's log to `take`, in order, until the log ends.
    virtual void tail_job_logs(const std::string& job_id, const std::function<void(const std::string&)>& take) = 0;
};

// The time and the pause of a wait; tests pass one that moves on at once.
struct WaitClock {
    std::function<double()> now_seconds;              // wall-clock seconds
    std::function<void(std::chrono::seconds)> sleep;  // gives way to Ctrl-C
    std::function<std::string()> local_time;          // "%Y-%m-%d %H:%M:%S"
};
WaitClock real_wait_clock();

// Polls the job once a second until its status is one of `status_to_wait_for`
// or `timeout_seconds` have passed; a time-out returns silently. Returns
// whether the status was reached.
bool wait_until_status(JobClient& client, const std::string& job_id, const std::set<std::string>& status_to_wait_for,
                       double timeout_seconds = 1000, const WaitClock& clock = real_wait_clock());

// Logs every line of the job's log at info level.
void tail_logs(JobClient& client, const std::string& job_id);

// The requirements the platform's packages in `path_sdk` name, less their own;
// ["tarvo"] without a path.
std::vector<std::string> get_dependencies(const std::optional<std::string>& path_sdk = std::nullopt);

}  // namespace tarvo_cli::cli::job_commands
