#pragma once

// The simulation report of a published simulator. The client runs the
// simulator without waiting for the platform's build, claims the build's
// analysis, reads the recorded actions from the compute node, replays them
// through the simulator started on this machine, has the node analyse the
// predictions, and submits the node's validation artifact; once the build's
// mappings are saved, the platform writes a report for every use case.
// Sensor truth never leaves the node, and the rows never pass the platform.
//
// The join of the simulator's mappings with the node's columns and the replay
// of one episode are in sim_replay.hpp; the error and logger both use are in
// sim_report_common.hpp.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/flows/sim_report_common.hpp"
#include "tarvo_cli/platform/ml_jobs.hpp"
#include "term/console.hpp"

namespace tarvo_cli::flows::sim_publication {

using Clock = platform::ml_jobs::Clock;

// Seconds the status wait waits for the reports, on the monotonic clock.
inline constexpr int REPORT_TIMEOUT_S = 120;
// Seconds between a status answer and the next poll.
inline constexpr int REPORT_POLL_S = 5;
// The most episodes replayed unless the caller says otherwise.
inline constexpr int DEFAULT_MAX_EPISODES = 20;

// Standard output, markup on. Outside text is escaped before it goes in.
const term::Console& console();

// SHA-256 of the file's bytes, 64 lowercase hex digits, read 1 MiB at a time.
// Throws std::filesystem::filesystem_error when it cannot be read.
std::string sha256_file(const std::filesystem::path& path);

// Up to `max_episodes` episodes spread evenly over the dataset: ascending,
// distinct, the first and the last always among them.
std::vector<long long> pick_episodes(long long n_episodes, long long max_episodes);

// POSTs `body` to /ml/<path> of the node at `node_url` with its credential. 401, 404, 409
// and 422 are a PublishReportError naming the node's detail; other failures
// are the HTTP client's errors (StatusError, TransportError, InvalidJson).
Json _node_post(std::string_view node_url, const std::string& path, const Json& body, double timeout_s);

// Replays up to `max_episodes` episodes of the staged dataset through the
// simulator project at `path`, started on a free local port and stopped
// again, and returns the analysis of the predictions by the node at `node_url`. Failures the
// user can act on are PublishReportError; the node's transport errors pass.
Json analyze(std::string_view node_url, const std::filesystem::path& path, const Json& claim,
             const tarvo_api::contract::records::Dataset& dataset, const std::string& bundle_sha256,
             long long max_episodes, const Json& env_init, double call_timeout_s);

// How a report run ended for the caller. `failed`: a red line saying so was
// printed, and the command ends with status 1 without printing more.
enum class ReportOutcome { ok, failed };

struct PublishOptions {
    // A use case to add the simulator to first; absent or empty: none.
    std::optional<std::string> project_id = std::nullopt;
    long long max_episodes = DEFAULT_MAX_EPISODES;
    // The simulator's settings; absent: none.
    std::optional<Json> env_init = std::nullopt;
    double call_timeout_s = 300;
};

// Makes the simulation report of the build just published, the dataset
// analysed by the node at `node_url`. Throws
// PublishReportError when the platform refuses the claim or the analysis
// cannot be reported; any failure after the claim and before the submission
// closes the claim with its reason first. Other failures pass through.
[[nodiscard]] ReportOutcome publish_report(std::string_view node_url, const tarvo_api::nocode::APINoCode& api,
                                           const std::string& org_id, const std::string& sim_id,
                                           const std::string& sim_name, const std::string& implementation_id,
                                           const std::filesystem::path& path, const std::string& bundle_sha256,
                                           const std::string& dataset_ref, const PublishOptions& options = {},
                                           Clock& clock = platform::ml_jobs::system_clock());

// Closes the report claim with `reason`, so the platform stops waiting for an
// upload. An error of the request is logged at debug level and absorbed.
void _close_claim(const tarvo_api::nocode::APINoCode& api, const std::string& org_id, const std::string& sim_id,
                  const std::string& implementation_id, const std::string& job_id, const std::string& reason);

// Polls the report's status behind a spinner and returns the last record: at
// once while the build is not mapped or failed, else once every report is
// settled or REPORT_TIMEOUT_S has passed.
Json wait_for_reports(const tarvo_api::nocode::APINoCode& api, const std::string& org_id, const std::string& sim_id,
                      const std::string& implementation_id, const std::string& job_id,
                      Clock& clock = platform::ml_jobs::system_clock());

// Prints the outcome of a status record. `failed` when the platform could not
// build the simulator, or its report event failed without writing any report.
[[nodiscard]] ReportOutcome render_reports(const Json& status, const std::string& sim_name);

}  // namespace tarvo_cli::flows::sim_publication
