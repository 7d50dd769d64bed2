/*
 * Trains one simulator per cluster of a picked clustering and can then report on them. The
 * "cluster_sims" fan-out answers with one job per cluster. Clusters whose data was already trained
 * can be resubmitted with allow_duplicate after a confirmation, and the started jobs are then
 * waited on together as "sim_train". Each cluster ends as either a trained entry merged with its
 * job's result or a skipped entry with a reason. Reporting links the trained sims to a project
 * when one is given, runs a first "sim_analyze" pass that reads episode counts and a second pass
 * over the picked episodes, and prints a table of reports.
 */
#include <map>

#include "exits/exits.hpp"
#include "pytext/json.hpp"
#include "pytext/pytext.hpp"
#include "pytext/str.hpp"
#include "tarvo_api/common.hpp"
#include "tarvo_api/contract/parse.hpp"
#include "tarvo_cli/cli/cluster/internal.hpp"
#include "tarvo_cli/flows/sim_publication.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_cli/platform/ml_jobs.hpp"
#include "tarvo_cli/platform/render.hpp"
#include "tarvo_cli/platform/result.hpp"
#include "tarvo_cli/platform/sim_questions.hpp"
#include "term/prompt.hpp"
#include "term/table.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::cluster_commands {
namespace {

namespace ml_jobs = platform::ml_jobs;
using platform::result::get;
using platform::result::list_at;

// The status a fanned-out job has when its training was started; only such jobs that also carry a
// job id are waited on.
constexpr std::string_view k_started = "startRequested";
// The one status that review_duplicates offers to retry.
constexpr std::string_view k_already_trained = "dataset_already_trained";

// The use case the clustering was made for: its dataset, the "use_case" it was given, else "clusters".
std::string use_case_of(const SimulatorJob& clustering) {
    // Example: no dataset name and params {"use_case": ""} give "clusters", because an empty use
    // case is not truthy.
    if (!clustering.datasetName.empty()) return clustering.datasetName;
    const Json params = tarvo_api::contract::parse::plain(clustering.params);
    const Json& given = params.is_object() ? get(params, "use_case") : Json();
    return pytext::truthy(given) ? pytext::json_str(given) : "clusters";
}

std::vector<FannedOutJob> fan_out(const APINoCode& api, const std::string& org_id, const Json& params) {
    try {
        // Only the jobs of the fan-out's answer are kept.
        return ml_jobs::submit_fan_out(api, org_id, "cluster_sims", {.params = params}).jobs;
    } catch (const tarvo_api::common::APIStatusError& refused) {
        // Already-trained data is reported per cluster; refused as a whole it is the end.
        throw exits::Failure{refused.detail};
    }
}

// The jobs of `jobs` whose data was trained already, replaced by the resubmission's
// job for the same cluster once the user agrees to train them again.
void review_duplicates(const APINoCode& api, const std::string& org_id, const Json& params,
                       std::vector<FannedOutJob>& jobs) {
    // Counts and prints every already-trained cluster before asking once for all of them.
    std::size_t duplicates = 0;
    for (const FannedOutJob& job : jobs) {
        if (_status(job) != k_already_trained) continue;
        ++duplicates;
        // A job without a message is given a default reason in the printed line.
        const std::string message = job.message.empty() ? "its data is already trained" : job.message;
        console().print("[yellow]" + term::escape(job.name) + ": " + term::escape(message) + ".[/yellow]");
    }
    // Without any already-trained cluster, nothing is asked and nothing is resubmitted.
    if (duplicates == 0) return;
    const std::string question = "Train new sims for those " + std::to_string(duplicates) + " cluster(s) anyway?";
    // The default answer is no; declining leaves those jobs as they are, so they end up skipped
    // with their status.
    if (!term::confirm(console(), question, false)) return;

    Json again = params;
    // The resubmission repeats the same clustering, GPU choice and name on a copy of the
    // parameters, adding only allow_duplicate.
    again["allow_duplicate"] = true;
    std::map<std::string, FannedOutJob> by_cluster;
    // A refused resubmission ends the command through fan_out's failure. Jobs are indexed by
    // cluster id, so when two share an id the later one wins.
    for (FannedOutJob& job : fan_out(api, org_id, again)) by_cluster[job.clusterId] = std::move(job);
    for (FannedOutJob& job : jobs) {
        // Only the already-trained jobs are replaced; jobs that started on the first submission
        // are kept, and the resubmission's jobs for their clusters are ignored.
        if (_status(job) != k_already_trained) continue;
        // A cluster the resubmission left out stays skipped with the first answer's reason.
        const auto retried = by_cluster.find(job.clusterId);
        // The replacement brings its own status; if that status is not the started one, the
        // cluster is later reported as skipped through refusal.
        if (retried != by_cluster.end()) job = retried->second;
    }
}

// Why a cluster that trained nothing was skipped, from its job alone.
std::string refusal(const FannedOutJob& job) {
    // Example: "simulator_training" gives "already training"; an unknown status with an empty
    // message gives the status text itself.
    const std::string status = _status(job);
    for (const auto& [refused_status, reason] : k_refused)
        if (refused_status == status) return std::string(reason);
    return job.message.empty() ? status : job.message;
}

void set_outcome(AnalysisOutcomes& outcomes, const std::string& sim_id, AnalysisOutcome outcome) {
    // A linear search that replaces an existing outcome in place, so each simulator keeps the
    // position of its first outcome.
    for (auto& [id, existing] : outcomes) {
        if (id == sim_id) {
            existing = std::move(outcome);
            return;
        }
    }
    // A new simulator is appended, which puts refused submissions ahead of the outcomes recorded
    // after the wait.
    outcomes.emplace_back(sim_id, std::move(outcome));
}

const AnalysisOutcome* find_outcome(const AnalysisOutcomes& outcomes, const std::string& sim_id) {
    for (const auto& [id, outcome] : outcomes)
        if (id == sim_id) return &outcome;
    // Returns null when the simulator has no outcome.
    return nullptr;
}

// The outcome's result when it is a mapping.
const Json* result_mapping(const AnalysisOutcome* outcome) {
    // Returns null for a missing outcome, for an outcome holding only an error, and for a result
    // that is not a mapping.
    return outcome != nullptr && outcome->result && outcome->result->is_object() ? &*outcome->result : nullptr;
}

std::string outcome_text(const AnalysisOutcome& outcome) {
    // A result that is present is shown as its JSON text, even when it is not a mapping.
    return outcome.result ? pytext::json_str(*outcome.result) : outcome.error;
}

// One trained simulator as the report step sees it.
struct KeptSim {
    std::string id;
    std::string name;  // markup
    bool by_id;        // no sim name: `name` is the id
};

// The report cells of one simulator: episodes, score; "-" for what the report lacks.
std::pair<std::string, std::string> report_cells(const Json& report) {
    // Example: {"dataset": {"selected_episodes": [3, 7, 9]}, "evaluation": {"score_percent":
    // 72.46}} gives "3" and "72.5". The caller passes only non-empty mappings.
    const Json& dataset = get(report, "dataset");
    const Json& selected = dataset.is_object() ? get(dataset, "selected_episodes") : Json();
    const Json& evaluation = get(report, "evaluation");
    const Json& score = evaluation.is_object() ? get(evaluation, "score_percent") : Json();
    return {selected.is_array() ? std::to_string(selected.size()) : "-",
            score.is_number() ? pytext::fixed(score.get<double>(), 1) : "-"};
}

}  // namespace

// Forwards the parsed command-line values unchanged to _sims.
void sims(const SimsArgs& args) { _sims(args.name, args.gpu, args.project, args.episodes, args.report); }

void _sims(const OptionalText& name, std::optional<bool> gpu, const OptionalText& project, long long episodes,
           bool report) {
    const auto [api, org_id] = platform::context::connect();
    const SimulatorJob clustering = _pick_clustering(api, org_id, "Select a clustering to train sims from:");
    const std::string use_case = use_case_of(clustering);
    // An explicit --gpu or --no-gpu skips the GPU prompt.
    const bool use_gpu = gpu ? *gpu : platform::sim_questions::prompt_gpu();
    const Json result = _train_cluster_sims(api, org_id, clustering.id, use_case, name, use_gpu);
    platform::render::render_cluster_sims(console(), result, {.use_case = use_case});
    // Reports are made only when something trained and the clustering names its dataset, because
    // the analyses run against that dataset's rows.
    if (report && !result["sims"].empty() && !clustering.datasetUuid.empty())
        _report_cluster_sims(api, org_id, clustering.datasetUuid, result["sims"], project, episodes);
}

// Returns the job's status text unchanged.
std::string _status(const FannedOutJob& job) { return job.status; }

Json _train_cluster_sims(const APINoCode& api, const std::string& org_id, const std::string& clustering_job_id,
                         const std::string& use_case, const OptionalText& name, bool gpu) {
    // An empty --name is treated like an absent one. The prompt offers the use case as its
    // default, and the answer is trimmed.
    const std::string base_name =
        name && !name->empty() ? *name
                               : std::string(pytext::ascii_trim(term::ask_text(console(), "Base sim name", use_case)));
    // Example: clustering "j1", GPU on, name "pumps" give {"clustering_job_id": "j1",
    // "gpu_enabled": true, "name": "pumps"}.
    const Json params = {{"clustering_job_id", clustering_job_id}, {"gpu_enabled", gpu}, {"name", base_name}};
    std::vector<FannedOutJob> jobs = fan_out(api, org_id, params);
    // Must run before the started jobs are collected, since it can swap already-trained jobs for
    // started ones.
    review_duplicates(api, org_id, params, jobs);

    std::vector<std::string> started;
    for (const FannedOutJob& job : jobs)
        if (_status(job) == k_started && !job.jobId.empty()) started.push_back(job.jobId);
    ml_jobs::JobOutcomes waited;
    // With nothing started there is no wait; the waited outcomes stay empty and every job ends up
    // skipped.
    if (!started.empty()) {
        waited = ml_jobs::wait_jobs(
            api, org_id, started, "sim_train",
            "Training " + std::to_string(started.size()) + " cluster sim(s) for '" + use_case + "'...");
    }

    Json trained = Json::array();
    Json skipped = Json::array();
    for (const FannedOutJob& job : jobs) {
        // A job that was not waited on has no outcome and takes the refusal path below.
        const ml_jobs::JobOutcome* value = job.jobId.empty() ? nullptr : ml_jobs::find_outcome(waited, job.jobId);
        const Json* result = value != nullptr ? std::get_if<Json>(value) : nullptr;
        // A cluster counts as trained only when its waited outcome is a JSON mapping.
        if (result != nullptr && result->is_object()) {
            Json entry = {{"cluster_id", job.clusterId},
                          {"label", job.label},
                          {"sim_name", job.name},
                          {"simulator_id", job.simulatorId}};
            // The job's fields go in first and every result member is written over them, so a
            // result key such as "simulator_id" replaces the job's value.
            for (const auto& [key, member] : result->items()) entry[key] = member;
            trained.push_back(std::move(entry));
            continue;
        }
        std::string reason;
        // The reason is the JSON text of a result that is not a mapping, else the error of a
        // failed or timed-out job, else the refusal read from the job itself.
        if (result != nullptr) {
            reason = pytext::json_str(*result);
        } else if (value != nullptr) {
            reason = ml_jobs::outcome_error(*value);
        } else {
            reason = refusal(job);
        }
        // Skipped entries always carry a null "n_rows", and each reason is prefixed with the sim
        // name.
        skipped.push_back({{"cluster_id", job.clusterId},
                           {"label", job.label},
                           {"n_rows", nullptr},
                           {"reason", job.name + ": " + reason}});
    }
    return {{"base_name", base_name}, {"sims", trained}, {"skipped", skipped}};
}

AnalysisOutcomes _submit_analyses(const APINoCode& api, const std::string& org_id, const std::string& dataset_uuid,
                                  const std::vector<std::pair<std::string, Json>>& params_by_sim,
                                  const std::string& label) {
    AnalysisOutcomes outcomes;
    // Pairs each job id with its simulator id so that waited outcomes can be mapped back.
    std::vector<std::pair<std::string, std::string>> submitted;  // job id, simulator id
    for (const auto& [sim_id, params] : params_by_sim) {
        try {
            const auto job = api.simulator_jobs.submit(
                org_id, "sim_analyze", {.dataset_uuid = dataset_uuid, .params = params, .simulator_uuid = sim_id});
            submitted.emplace_back(job.jobId, sim_id);
        } catch (const tarvo_api::common::APIStatusError& refused) {
            // A refused submission is recorded at once and is never waited on.
            set_outcome(outcomes, sim_id, {.result = std::nullopt, .error = refused.detail});
        }
    }
    // When every submission was refused, there is nothing to wait for.
    if (submitted.empty()) return outcomes;

    std::vector<std::string> job_ids;
    for (const auto& [job_id, sim_id] : submitted) job_ids.push_back(job_id);
    // Each waited outcome is matched to its simulator through the submitted pairs.
    for (const auto& [job_id, value] : ml_jobs::wait_jobs(api, org_id, job_ids, "sim_analyze", label)) {
        for (const auto& [submitted_job, sim_id] : submitted) {
            if (submitted_job != job_id) continue;
            // An outcome holding JSON becomes the result; any other outcome becomes the error text
            // given by outcome_error.
            if (const Json* result = std::get_if<Json>(&value)) {
                set_outcome(outcomes, sim_id, {.result = *result, .error = {}});
            } else {
                set_outcome(outcomes, sim_id, {.result = std::nullopt, .error = ml_jobs::outcome_error(value)});
            }
        }
    }
    return outcomes;
}

namespace {

using ParamsBySim = std::vector<std::pair<std::string, Json>>;

// The simulators the training made, named by their sim name, else their id.
std::vector<KeptSim> trained_sims(const Json& sims) {
    std::vector<KeptSim> kept;
    for (const Json& entry : sims) {
        const Json& id = get(entry, "simulator_id");
        // Entries without a truthy simulator id are dropped, since there is nothing to link or
        // analyze.
        if (!pytext::truthy(id)) continue;
        const Json& name = get(entry, "sim_name");
        const bool by_id = !pytext::truthy(name);
        // The display name is escaped here once and kept as markup.
        kept.push_back({.id = pytext::json_str(id),
                        .name = term::escape(by_id ? pytext::json_str(id) : pytext::json_str(name)),
                        .by_id = by_id});
    }
    return kept;
}

void add_to_use_case(const APINoCode& api, const std::string& org_id, const std::string& project,
                     const std::vector<KeptSim>& kept) {
    std::size_t linked = 0;
    // A refused link is printed and the loop goes on, so one failure does not stop the others.
    for (const KeptSim& sim : kept) {
        try {
            api.projects.simulators.link(org_id, project, sim.id);
            ++linked;
        } catch (const tarvo_api::common::APIStatusError& refused) {
            // The sim is trained all the same; its report can still be made.
            console().print("[yellow]Could not add " + sim.name + " to the use case: " + term::escape(refused.detail) +
                            "[/yellow]");
        }
    }
    // The summary line is printed only when at least one link succeeded.
    if (linked > 0) console().print("[green]✓[/green] Added " + std::to_string(linked) + " sim(s) to the use case");
}

// A first analysis of each simulator that only reads how many episodes its rows hold.
AnalysisOutcomes read_episode_counts(const APINoCode& api, const std::string& org_id, const std::string& dataset_uuid,
                                     const std::vector<KeptSim>& kept) {
    ParamsBySim params;
    // Every simulator gets the same parameters in this pass.
    for (const KeptSim& sim : kept) params.emplace_back(sim.id, Json{{"compute", "none"}});
    return _submit_analyses(api, org_id, dataset_uuid, params,
                            "Reading the episodes of " + std::to_string(kept.size()) + " cluster(s)...");
}

// The episodes each simulator is analyzed against; a simulator with none gets
// the reason in `notes` instead.
ParamsBySim picked_episodes(const std::vector<KeptSim>& kept, const AnalysisOutcomes& counts, long long max_episodes,
                            std::map<std::string, std::string>& notes) {
    ParamsBySim params;
    for (const KeptSim& sim : kept) {
        // The count is read from the "dataset" mapping's "n_episodes" in the first pass's result.
        const AnalysisOutcome* outcome = find_outcome(counts, sim.id);
        const Json* result = result_mapping(outcome);
        const Json& count =
            result != nullptr ? get(platform::result::mapping_at(*result, "dataset"), "n_episodes") : Json();
        // A count that is missing or not a number is taken as 0, so the simulator gets a note
        // instead of parameters.
        const long long episodes = count.is_number() ? pytext::to_int(count) : 0;
        if (episodes > 0) {
            // The episodes to analyze are chosen by pick_episodes from the simulator's count and
            // the --episodes cap.
            params.emplace_back(sim.id,
                                Json{{"episodes", flows::sim_publication::pick_episodes(episodes, max_episodes)}});
        } else {
            // The note says "no episodes to analyze" when the first pass returned a mapping or
            // nothing at all, and gives the outcome's text when it failed or returned something
            // else.
            notes[sim.id] = result != nullptr || outcome == nullptr ? "no episodes to analyze" : outcome_text(*outcome);
        }
    }
    return params;
}

AnalysisOutcomes analyze_against_rows(const APINoCode& api, const std::string& org_id, const std::string& dataset_uuid,
                                      const ParamsBySim& params) {
    // When no simulator has episodes, nothing is submitted and every row falls back to its note.
    if (params.empty()) return {};
    return _submit_analyses(api, org_id, dataset_uuid, params,
                            "Analyzing " + std::to_string(params.size()) + " cluster sim(s) against their rows...");
}

// Why a simulator's report was not written: the analysis's warnings, the note
// from picking its episodes, or what its job came to.
std::string not_written_reason(const KeptSim& sim, const AnalysisOutcome* outcome, const Json* result,
                               const std::map<std::string, std::string>& notes) {
    // A result with no report means the analysis ran; its warnings are joined with "; ", as in
    // "few rows; no score".
    if (result != nullptr) {
        std::vector<std::string> warnings;
        for (const Json& warning : list_at(*result, "warnings")) warnings.push_back(pytext::json_str(warning));
        const std::string reason = pytext::join("; ", warnings);
        return reason.empty() ? "the analysis could not be reported" : reason;
    }
    // Simulators left out of the second pass have no outcome, so their note from picking the
    // episodes is used.
    if (const auto note = notes.find(sim.id); note != notes.end()) return note->second;
    return outcome != nullptr ? outcome_text(*outcome) : "the analysis could not be reported";
}

void print_reports(const std::vector<KeptSim>& kept, const AnalysisOutcomes& analyses,
                   const std::map<std::string, std::string>& notes) {
    term::Table table({.title = "Simulation reports", .title_justify = term::Justify::left});
    table.add_column({.header = "sim"});
    for (const char* header : {"episodes", "score"})
        table.add_column({.header = header, .kind = term::ColumnKind::whole});
    table.add_column({.header = "report"});
    for (const KeptSim& sim : kept) {
        // A sim without a name is shown by its id, which is never broken.
        const term::Cell name = sim.by_id ? term::Cell::whole(sim.name) : term::Cell(sim.name);
        const AnalysisOutcome* outcome = find_outcome(analyses, sim.id);
        const Json* result = result_mapping(outcome);
        const Json& report = result != nullptr ? get(*result, "simulator_validation") : Json();
        // A report counts as written only when "simulator_validation" is a non-empty mapping.
        if (report.is_object() && !report.empty()) {
            const auto [episodes, score] = report_cells(report);
            table.add_row({name, episodes, score, "[green]written[/green]"});
            continue;
        }
        const std::string reason = not_written_reason(sim, outcome, result, notes);
        // The reason is escaped inside the red markup so that its own brackets print as literal
        // text.
        table.add_row({name, "-", "-", "[red]not written: " + term::escape(reason) + "[/red]"});
    }
    console().print(table);
}

}  // namespace

void _report_cluster_sims(const APINoCode& api, const std::string& org_id, const std::string& dataset_uuid,
                          const Json& sims, const OptionalText& project, long long max_episodes) {
    const std::vector<KeptSim> kept = trained_sims(sims);
    // With no simulator ids there is nothing to link, analyze or print.
    if (kept.empty()) return;

    const bool has_project = project && !project->empty();
    // Linking happens before the analyses, and link failures only print.
    if (has_project) add_to_use_case(api, org_id, *project, kept);

    // The passes run in this order because the second pass needs each simulator's episode count
    // from the first.
    const AnalysisOutcomes counts = read_episode_counts(api, org_id, dataset_uuid, kept);
    std::map<std::string, std::string> notes;
    const ParamsBySim params = picked_episodes(kept, counts, max_episodes, notes);
    // picked_episodes fills notes before print_reports reads it.
    print_reports(kept, analyze_against_rows(api, org_id, dataset_uuid, params), notes);
    if (!has_project) {
        console().print(
            "[dim]Reports appear in the use cases using each sim; pass --project to add them to one.[/dim]");
    }
}

}  // namespace tarvo_cli::cli::cluster_commands
