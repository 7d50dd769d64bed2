/*
 * Publishes a simulator's report. It claims a report job on the platform, replays recorded dataset
 * episodes through a locally started simulator, has a compute node analyze the rollouts, and
 * submits the resulting artifact. publish_report drives this in order: resolve the dataset,
 * optionally link the sim to a project, start the claim, run analyze (recorded_actions,
 * replay_through_sim, then the node post), and submit. Until the submission succeeds, any
 * exception closes the claim through _close_claim with a short reason. After that,
 * wait_for_reports polls the job status and render_reports prints it and returns ok or failed.
 */
#include "tarvo_cli/flows/sim_publication.hpp"

#include <cmath>
#include <exception>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

#include "digest/digest.hpp"
#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "http/http.hpp"
#include "pytext/json.hpp"
#include "pytext/pytext.hpp"
#include "pytext/str.hpp"
#include "tarvo_api/common.hpp"
#include "tarvo_cli/flows/sim.hpp"
#include "tarvo_cli/flows/sim_output.hpp"
#include "tarvo_cli/flows/sim_replay.hpp"
#include "tarvo_cli/platform/compute_check.hpp"
#include "tarvo_cli/platform/result.hpp"
#include "tarvo_cli/platform/stage_client.hpp"
#include "tarvo_core/networking/network_util.hpp"
#include "tarvo_core/networking/sim/client.hpp"
#include "tarvo_core/networking/sim/server.hpp"
#include "term/status.hpp"
#include "term/table.hpp"
#include "term/text.hpp"
#include "utf8/utf8.hpp"

namespace tarvo_cli::flows::sim_publication {
namespace {

namespace fs = std::filesystem;
namespace result = platform::result;
namespace records = tarvo_api::contract::records;
using tarvo_core::networking::sim::project::SimProcess;

// Bundles are hashed in 1 MiB reads, so a large file is never held whole in memory.
constexpr std::size_t k_read_chunk = 1 << 20;
// Caps every reason and submitted warning, counted in code points rather than bytes.
constexpr std::size_t k_reason_chars = 500;
// The submission carries at most this many warnings; the console still shows every one.
constexpr std::size_t k_submitted_warnings = 50;
constexpr double k_actions_timeout_s = 120;
constexpr double k_rollouts_timeout_s = 600;
constexpr double k_start_timeout_s = 60;
// The time given to SIGTERM before what is left of the process group is killed.
constexpr auto k_stop_grace = std::chrono::seconds(10);

constexpr const char* k_replay_id = "publish-report";
constexpr const char* k_unreported = "The analysis could not be reported to the platform";

// The first `count` characters (code points) of a text.
std::string first_chars(std::string_view text, std::size_t count) {
    // utf8::next moves pos by one code point. A text shorter than count is returned whole. With
    // count 2, "héllo" gives "hé", which is three bytes.
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) utf8::next(text, pos);
    return std::string(text.substr(0, pos));
}

// A short name of a failure's kind for messages: the simulator client's own
// name for its failures, else the family of the error.
std::string kind_of(const std::exception& error) {
    // The simulator client's own error is checked first, so its kind wins over any standard family
    // it may also belong to.
    if (const auto* sim = dynamic_cast<const tarvo_core::networking::sim::client::SimError*>(&error))
        return sim->kind();
    if (dynamic_cast<const std::out_of_range*>(&error) != nullptr) return "LookupError";
    if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr) return "ValueError";
    if (dynamic_cast<const std::domain_error*>(&error) != nullptr ||
        dynamic_cast<const std::range_error*>(&error) != nullptr ||
        dynamic_cast<const std::overflow_error*>(&error) != nullptr)
        return "ArithmeticError";
    // Errors of the JSON library are reported as ValueError.
    if (dynamic_cast<const nlohmann::json::exception*>(&error) != nullptr) return "ValueError";
    return "Error";
}

// Why the claim is closed: the failure's first line, or its kind when it says nothing.
std::string failure_reason(const std::exception_ptr& failure) {
    std::string text;
    std::string kind = "Error";
    // The failure is rethrown only to inspect its type. The exits types other than UsageError
    // carry no text, so only their kind remains. An unknown type leaves the kind "Error" and an
    // empty text.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        text = e.what();
        kind = kind_of(e);
    } catch (const exits::Interrupted&) {
        kind = "Interrupted";
    } catch (const exits::Abort&) {
        kind = "Abort";
    } catch (const exits::Exit&) {
        kind = "Exit";
    } catch (const exits::UsageError& e) {
        text = e.message;
        kind = "UsageError";
    } catch (...) {
    }
    const std::string_view stripped = pytext::strip(text);
    // A blank message falls back to the kind. Otherwise only the first line is kept:
    // "timeout\ndetails" gives "timeout", capped at k_reason_chars.
    if (stripped.empty()) return kind;
    return first_chars(pytext::splitlines(stripped).front(), k_reason_chars);
}

// Tells publish_report whether Ctrl-C must be set aside so that the closing request still goes
// out.
bool is_interrupt(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const exits::Interrupted&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The text of a status member compared with the platform's words.
bool text_is(const Json& value, std::string_view word) { return value.is_string() && value.get<std::string>() == word; }

// The build counts as failed only on the exact word "ERROR". It counts as mapped whenever
// buildMapped is truthy.
bool build_failed(const Json& status) { return text_is(result::get(status, "buildStatus"), "ERROR"); }
bool build_mapped(const Json& status) { return pytext::truthy(result::get(status, "buildMapped")); }

// Only "done" and "failed" end the event; any other word or a missing value counts as still
// running.
bool event_ended(const Json& status) {
    const Json& event = result::get(status, "eventStatus");
    return text_is(event, "done") || text_is(event, "failed");
}

bool run_settled(const Json& run) {
    const Json& state = result::required(run, "status");
    return text_is(state, "ready") || text_is(state, "failed");
}

bool reports_settled(const Json& status) {
    if (!event_ended(status)) return false;
    // Once the event has ended, an empty runs list counts as settled, because all_of is true on an
    // empty range.
    const Json& runs = result::list_at(status, "runs");
    return std::all_of(runs.begin(), runs.end(), run_settled);
}

std::string report_cell(const Json& run) {
    const Json& state = result::required(run, "status");
    if (text_is(state, "ready")) return "[green]ready[/green]";
    if (text_is(state, "failed"))
        return "[red]failed (" + term::escape(result::text_or(result::get(run, "failureCode"), "unknown")) + ")[/red]";
    return term::escape(pytext::json_str(state));
}

std::string score_cell(const Json& run) {
    const Json& score = result::get(run, "score");
    // A missing score shows "-"; any other score is shown with one decimal, so 87.25 shows as
    // "87.3" or "87.2" depending on rounding.
    return score.is_null() ? "-" : pytext::fixed(pytext::to_float(score), 1);
}

// Stops the simulator process however the replay ends: SIGTERM, up to 10 s,
// then SIGKILL to what is left of its group, and reaped.
class StopsSim {
public:
    // Keeps a reference to the owner's pointer, so a process that start_sim assigns later is still
    // stopped. A pointer that is still null means there is nothing to stop.
    explicit StopsSim(std::unique_ptr<SimProcess>& process) : m_process(process) {}
    ~StopsSim() {
        if (m_process) m_process->stop(k_stop_grace);
    }
    StopsSim(const StopsSim&) = delete;
    StopsSim& operator=(const StopsSim&) = delete;

private:
    std::unique_ptr<SimProcess>& m_process;
};

long long episode_count(const records::Dataset& dataset) {
    // A dataset without cycle statistics, or with a null count, gives 0, which recorded_actions
    // refuses with a hint to run the stats.
    if (!dataset.cycles.is_object()) return 0;
    const Json& count = result::get(dataset.cycles, "count");
    return count.is_null() ? 0 : pytext::to_int(count);
}

const Json& claim_member(const Json& claim, std::string_view key) {
    // A claim that is not an object, or has no such member, becomes an invalid_argument naming the
    // member.
    const Json* value = claim.is_object() ? result::find(claim, key) : nullptr;
    if (value == nullptr) throw std::invalid_argument("the platform's report claim has no '" + std::string(key) + "'");
    return *value;
}

Json submission_body(const Json& artifact, const Json& answer, const std::vector<std::string>& warnings) {
    const Json& digests = result::required(answer, "dataset");
    Json submitted = Json::array();
    // Both bounds hold at once: at most k_submitted_warnings entries, each at most k_reason_chars
    // code points.
    for (std::size_t i = 0; i < warnings.size() && i < k_submitted_warnings; ++i)
        submitted.push_back(first_chars(warnings[i], k_reason_chars));
    return Json{{"simulatorValidation", artifact},
                {"dataset",
                 {{"contentMd5", result::required(digests, "content_md5")},
                  {"contentSha256", result::required(digests, "content_sha256")}}},
                {"warnings", std::move(submitted)}};
}

}  // namespace

const term::Console& console() {
    static const term::Console instance;
    return instance;
}

std::string sha256_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    // A failed open throws before the directory check.
    if (!file) throw fs::filesystem_error("cannot read", path, std::error_code(errno, std::generic_category()));
    // A folder opens like a file and reads as nothing; its digest would be that of an empty bundle.
    if (fs::is_directory(path))
        throw fs::filesystem_error("cannot read", path, std::make_error_code(std::errc::is_a_directory));
    digest::Hasher sha256(digest::Algorithm::sha256);
    std::vector<char> buffer(k_read_chunk);
    // The last short read still counts through gcount. Reaching end of file ends the loop, and
    // only a bad stream throws.
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (file.bad())
            throw fs::filesystem_error("cannot read", path, std::error_code(errno, std::generic_category()));
        sha256.update(std::string_view(buffer.data(), static_cast<std::size_t>(file.gcount())));
    }
    return sha256.hex();
}

// Returns every episode when they fit; otherwise spreads max_episodes indices evenly from 0 to
// n-1. For n=10 and max=4 the step is 3, giving 0, 3, 6, 9. For n=4 and max=3 the step is 1.5,
// giving 0, 2, 3.
std::vector<long long> pick_episodes(long long n_episodes, long long max_episodes) {
    std::vector<long long> picked;
    if (n_episodes <= max_episodes) {
        for (long long i = 0; i < n_episodes; ++i) picked.push_back(i);
        return picked;
    }
    // A single pick is episode 0; this also avoids dividing by max_episodes - 1 = 0 below.
    if (max_episodes == 1) return {0};
    const double step = static_cast<double>(n_episodes - 1) / static_cast<double>(max_episodes - 1);
    std::set<long long> spread;
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    for (long long i = 0; i < max_episodes; ++i)
        spread.insert(static_cast<long long>(std::nearbyint(static_cast<double>(i) * step)));
    return {spread.begin(), spread.end()};
}

Json _node_post(std::string_view node_url, const std::string& path, const Json& body, double timeout_s) {
    // The timeout is turned from seconds into whole milliseconds: 120 s gives 120000 ms.
    http::Request request{.method = "POST",
                          .url = std::string(node_url) + "/ml/" + path,
                          .headers = platform::stage_client::_auth_headers(),
                          .timeout = std::chrono::milliseconds(static_cast<long long>(timeout_s * 1000))};
    request.set_json(body);
    const http::Response reply = http::send(request);
    // These four statuses become a PublishReportError. It carries the JSON "detail" when the body
    // parses and has one, and the body's detail otherwise. Any other error status goes to
    // raise_for_status.
    for (const long refused : {401L, 404L, 409L, 422L}) {
        if (reply.status != refused) continue;
        std::string detail = reply.body_detail();
        try {
            const Json answer = reply.json();
            if (answer.is_object() && answer.contains("detail")) detail = pytext::json_str(answer["detail"]);
        } catch (const http::InvalidJson&) {
        }
        throw PublishReportError("The compute node refused the analysis: " + detail);
    }
    reply.raise_for_status();
    return reply.json();
}

namespace {

// What the replay through the simulator gives the analysis.
struct Replay {
    Plan plan;
    Json rollouts;
};

// The recorded actions of the episodes to replay, read by the compute node.
Json recorded_actions(std::string_view node_url, const records::Dataset& dataset, long long max_episodes) {
    const long long n_episodes = episode_count(dataset);
    if (n_episodes == 0)
        throw PublishReportError("The episode count of '" + dataset.name + "' is unknown; run `tarvo data stats " +
                                 dataset.name + "` first");
    return _node_post(node_url, "analysis-actions",
                      Json{{"dataset_uuid", dataset.id}, {"episodes", pick_episodes(n_episodes, max_episodes)}},
                      k_actions_timeout_s);
}

// Starts the simulator project into `process` (so that its owner stops it
// however this ends) and waits until it serves at `address`.
void start_sim(std::unique_ptr<SimProcess>& process, const fs::path& path, int port, const std::string& address,
               sim::ProcessOutput& output) {
    const term::Status spinner(console(), "Starting the sim...");
    try {
        process = tarvo_core::networking::sim::server::make_in_process(
            path, "localhost", port, Json::object(),
            [&output](const process::Line& line) { output.add(line.text, line.cut); });
        // The give-up check ends the wait as soon as the process has exited, instead of waiting
        // out the full start timeout.
        sim::check_serving(address, k_start_timeout_s, [&process]() -> std::optional<std::string> {
            if (const auto status = process->returncode())
                return "its process ended with exit status " + std::to_string(*status);
            return std::nullopt;
        });
    } catch (const std::exception& e) {
        // The simulator's own log tail is preferred over the exception text. The original error
        // stays nested.
        const std::string log = sim::_tail(output.text());
        std::throw_with_nested(PublishReportError("The sim did not start:\n\n" + (log.empty() ? e.what() : log)));
    }
}

// Each episode of `columns` replayed through the simulator: its predictions.
Json replay_episodes(SimClient& client, const Plan& plan, const Json& columns, double call_timeout_s,
                     term::Status& spinner) {
    Json rollouts = Json::array();
    const Json& episodes = result::list_at(columns, "episodes");
    std::size_t k = 0;
    for (const Json& record : episodes) {
        const Json& episode = result::required(record, "episode");
        spinner.update("Replaying episode " + term::escape(pytext::json_str(episode)) + " (" + std::to_string(++k) +
                       " of " + std::to_string(episodes.size()) + ", " +
                       term::escape(pytext::json_str(result::required(record, "n_rows"))) +
                       " rows) through the sim...");
        Json predictions = rollout_episode(client, plan, record, call_timeout_s);
        rollouts.push_back({{"episode", episode}, {"predictions", std::move(predictions)}});
    }
    return rollouts;
}

// The simulator project started, its slots planned against `columns` and the
// episodes replayed; the simulator is stopped however this ends.
Replay replay_through_sim(const fs::path& path, const Json& columns, const Json& env_init, double call_timeout_s) {
    sim::ProcessOutput output;
    const int port = tarvo_core::networking::network_util::get_free_port();
    const std::string address = "localhost:" + std::to_string(port);
    std::unique_ptr<SimProcess> process;
    // Declared after process, so it is destroyed first and stops the simulator while the pointer
    // still exists.
    const StopsSim stops(process);
    try {
        start_sim(process, path, port, address, output);
        // env_init is used only when it is an object. sim_address is always set to the local
        // address, replacing any given value.
        Json settings = env_init.is_object() ? env_init : Json::object();
        settings["sim_address"] = address;
        const auto client =
            tarvo_core::networking::sim::client::make(k_replay_id, k_replay_id, k_replay_id, address, settings, "grpc");
        // init and make must come before the mappings are read for planning.
        client->init();
        client->make();
        Plan plan = plan_analysis(sim_mappings(*client), columns);
        term::Status spinner(console(), "Replaying the dataset through the sim...");
        Json rollouts = replay_episodes(*client, plan, columns, call_timeout_s, spinner);
        try {
            client->close();
        } catch (const std::exception&) {
            // The predictions are in hand; a simulator that fails to close changes nothing.
        }
        return {.plan = std::move(plan), .rollouts = std::move(rollouts)};
    } catch (const PublishReportError&) {
        throw;
    } catch (const std::exception& e) {
        std::throw_with_nested(PublishReportError("The sim failed while replaying the dataset (" + kind_of(e) + ": " +
                                                  e.what() + "); validate it with `tarvo sim validate --steps 100`"));
    }
}

// What the compute node analyzes: the claim's names, the planned columns and the rollouts.
Json analysis_body(const Json& claim, const records::Dataset& dataset, const std::string& bundle_sha256,
                   Replay& replay) {
    Json sensor_columns = Json::array();
    // Only the column of each planned slot pair is sent to the node.
    for (const SlotColumn& pair : replay.plan.sensors) sensor_columns.push_back(pair.second);
    Json action_columns = Json::array();
    for (const SlotColumn& pair : replay.plan.actions) action_columns.push_back(pair.second);
    return Json{{"dataset_uuid", dataset.id},
                {"simulator_id", claim_member(claim, "simulatorId")},
                {"simulator_implementation_id", claim_member(claim, "simulatorImplementationId")},
                {"validation_run_id", claim_member(claim, "validationRunId")},
                {"bundle_content_hash", bundle_sha256},
                {"core_sensor_variables", replay.plan.core},
                {"sensor_variables", std::move(sensor_columns)},
                {"action_variables", std::move(action_columns)},
                {"max_lag_steps", claim_member(claim, "maxLagSteps")},
                {"episodes", std::move(replay.rollouts)}};
}

}  // namespace

Json analyze(std::string_view node_url, const fs::path& path, const Json& claim, const records::Dataset& dataset,
             const std::string& bundle_sha256, long long max_episodes, const Json& env_init, double call_timeout_s) {
    // The steps run in a fixed order. The node's recorded actions decide which episodes are
    // replayed, and the simulator is stopped before the node analyzes the rollouts.
    const Json columns = recorded_actions(node_url, dataset, max_episodes);
    Replay replay = replay_through_sim(path, columns, env_init, call_timeout_s);
    const term::Status spinner(console(), "Analyzing the sim against the dataset on the compute node...");
    return _node_post(node_url, "sim-analyze-rollouts", analysis_body(claim, dataset, bundle_sha256, replay),
                      k_rollouts_timeout_s);
}

ReportOutcome publish_report(std::string_view node_url, const tarvo_api::nocode::APINoCode& api,
                             const std::string& org_id, const std::string& sim_id, const std::string& sim_name,
                             const std::string& implementation_id, const fs::path& path,
                             const std::string& bundle_sha256, const std::string& dataset_ref,
                             const PublishOptions& options, Clock& clock) {
    const records::Dataset dataset = platform::compute_check::resolve_local_dataset(node_url, api, org_id, dataset_ref);
    // The sim is linked only when a project id is given and not empty.
    if (options.project_id && !options.project_id->empty()) {
        api.projects.simulators.link(org_id, *options.project_id, sim_id);
        console().print("[green]✓[/green] Added the sim to the use case");
    }

    Json claim;
    try {
        claim = api.sims.publish_report_start(org_id, sim_id, implementation_id, dataset.id);
    } catch (const tarvo_api::common::APIStatusError& refusal) {
        // A refusal to start the claim is reported with the API's detail, and no claim exists yet
        // to close.
        std::throw_with_nested(PublishReportError(refusal.detail));
    }
    const std::string job_id = pytext::json_str(claim_member(claim, "jobId"));

    // Until the platform has accepted the submission, every way out closes the
    // claim, so the platform does not wait for an upload that never comes.
    bool closed = false;
    // closed records that the claim was already closed, so the catch below does not close it a
    // second time after the throw at 702.
    const auto close = [&](const std::string& reason) {
        closed = true;
        _close_claim(api, org_id, sim_id, implementation_id, job_id, reason);
    };
    try {
        const Json answer =
            analyze(node_url, path, claim, dataset, bundle_sha256, options.max_episodes,
                    options.env_init && pytext::truthy(*options.env_init) ? *options.env_init : Json::object(),
                    options.call_timeout_s);

        const std::vector<std::string> warnings = result::texts(result::list_at(answer, "warnings"));
        for (const std::string& warning : warnings)
            console().print("[dim]warning: " + term::escape(warning) + "[/dim]");

        const Json& artifact = result::get(answer, "simulator_validation");
        if (artifact.is_null()) {
            // With no artifact, the warnings joined by "; " explain why. When there are none, the
            // fixed k_unreported text is used.
            std::string reason = first_chars(pytext::join("; ", warnings), k_reason_chars);
            if (reason.empty()) reason = k_unreported;
            close(reason);
            throw PublishReportError(reason);
        }

        // The score is optional: a node that could not score the sim still reports its analysis.
        const Json& score = result::get(result::required(artifact, "evaluation"), "score_percent");
        const Json& selected = result::required(result::required(artifact, "dataset"), "selected_episodes");
        // The episode count is printed from the artifact's selected episodes, not from what was
        // replayed.
        if (!selected.is_array()) throw std::invalid_argument("the compute node's artifact lists no selected episodes");
        console().print("[green]✓[/green] Analyzed " + std::to_string(selected.size()) + " episodes: score " +
                        (score.is_null() ? "-" : term::escape(pytext::json_str(score))));

        // Once this submission succeeds, the claim counts as accepted; later failures in waiting
        // or rendering, outside this try, close nothing.
        api.sims.publish_report_submit(org_id, sim_id, implementation_id, job_id,
                                       submission_body(artifact, answer, warnings));
    } catch (...) {
        if (!closed) {
            const std::exception_ptr failure = std::current_exception();
            // The closing request must get through after Ctrl-C; a second Ctrl-C still ends it.
            std::optional<exits::InterruptSetAside> set_aside;
            // InterruptSetAside is made only for Ctrl-C, and it lasts until the end of this block.
            if (is_interrupt(failure)) set_aside.emplace();
            close(failure_reason(failure));
        }
        // The original failure is rethrown after the claim is closed.
        throw;
    }

    return render_reports(wait_for_reports(api, org_id, sim_id, implementation_id, job_id, clock), sim_name);
}

void _close_claim(const tarvo_api::nocode::APINoCode& api, const std::string& org_id, const std::string& sim_id,
                  const std::string& implementation_id, const std::string& job_id, const std::string& reason) {
    try {
        // Closing uses the submit endpoint with a failure body. Its own errors are logged at debug
        // level only, so the first failure is the one that surfaces.
        api.sims.publish_report_submit(org_id, sim_id, implementation_id, job_id, Json{{"failure", reason}});
    } catch (const std::exception& e) {
        logger().debug("Could not close the report claim " + job_id + ": " + e.what());
    }
}

Json wait_for_reports(const tarvo_api::nocode::APINoCode& api, const std::string& org_id, const std::string& sim_id,
                      const std::string& implementation_id, const std::string& job_id, Clock& clock) {
    // The deadline and sleeps use the given clock rather than the system time.
    const auto deadline = clock.now() + std::chrono::seconds(REPORT_TIMEOUT_S);
    const term::Status spinner(console(), "Writing the simulation report...");
    for (;;) {
        Json status = api.sims.publish_report_status(org_id, sim_id, implementation_id, job_id);
        // An unmapped build gets its reports written when it lands; no wait applies.
        if (build_failed(status) || !build_mapped(status)) return status;
        // Past the deadline the last status is returned even if unsettled; render_reports then
        // says the report is still being written.
        if (reports_settled(status) || clock.now() > deadline) return status;
        clock.sleep(std::chrono::seconds(REPORT_POLL_S));
    }
}

ReportOutcome render_reports(const Json& status, const std::string& sim_name) {
    const std::string name = term::escape(sim_name);
    if (build_failed(status)) {
        console().print("[red]The platform could not build '" + name +
                        "', so no report will be written. Check it with `tarvo sim list` and `tarvo sim "
                        "validate`.[/red]");
        return ReportOutcome::failed;
    }
    if (!build_mapped(status)) {
        console().print("[green]✓[/green] Submitted. The platform is still building '" + name +
                        "'; its simulation report appears under the Reports of each use case using it once the "
                        "build is done.");
        return ReportOutcome::ok;
    }
    const Json& runs = result::list_at(status, "runs");
    // An unsettled status still gets its table printed below this notice when it already lists
    // runs.
    if (!reports_settled(status))
        console().print(
            "[yellow]The platform is still writing the report; it appears under the use case's Reports when it is "
            "done.[/yellow]");
    if (!runs.empty()) {
        term::Table table({.title = "Simulation reports", .title_justify = term::Justify::left});
        table.add_column({.header = "Use case"});
        table.add_column({.header = "Report"});
        table.add_column({.header = "Score", .kind = term::ColumnKind::whole});
        for (const Json& run : runs)
            table.add_row({term::escape(pytext::json_str(result::required(run, "projectName"))), report_cell(run),
                           score_cell(run)});
        console().print(table);
        return ReportOutcome::ok;
    }
    // With no runs, "done" means no use case uses the sim and the outcome stays ok. "failed"
    // returns failed. Any other event state returns ok silently.
    const Json& event = result::get(status, "eventStatus");
    if (text_is(event, "done")) {
        console().print("[yellow]No use case uses '" + name +
                        "', so no report was written. Add the sim to a use case (or pass --project) and publish "
                        "again.[/yellow]");
    } else if (text_is(event, "failed")) {
        console().print("[red]The platform could not write the simulation report of '" + name +
                        "'. Publish the sim again to retry.[/red]");
        return ReportOutcome::failed;
    }
    return ReportOutcome::ok;
}

}  // namespace tarvo_cli::flows::sim_publication
