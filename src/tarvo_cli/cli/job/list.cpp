/*
 * Lists the jobs of the connected local compute node. `_list` first checks that a node is
 * connected, then GETs `/jobs` with a 10-second timeout. It requires a JSON answer that is an
 * object with a `jobs` array, and prints the rows built by `_jobs_table`. Transport and format
 * problems become failures that quote the node's answer. A job that is not an object, or that
 * lacks a required member, stops the whole listing.
 */
#include <chrono>

#include "exits/exits.hpp"
#include "http/http.hpp"
#include "pytext/json.hpp"
#include "pytext/str.hpp"
#include "tarvo_cli/cli/compute/commands.hpp"
#include "tarvo_cli/cli/job/internal.hpp"
#include "tarvo_cli/compute/state.hpp"
#include "term/console.hpp"
#include "term/table.hpp"

namespace tarvo_cli::cli::job_commands {
namespace {

// Keeps a node that does not answer from hanging the command.
constexpr auto k_list_timeout = std::chrono::seconds(10);

// The node's answer; a red failure line when the exchange fails.
Json fetch_jobs(const std::string& base_url) {
    try {
        const http::Response response = http::send({.url = base_url + "/jobs", .timeout = k_list_timeout});
        // An HTTP error status is raised here and reported below as an `http::Error`.
        response.raise_for_status();
        // The content type is lowercased before checking its prefix, so "Application/JSON;
        // charset=utf-8" passes.
        const std::string type = pytext::ascii_lower(response.header("content-type").value_or(""));
        if (!type.starts_with("application/json"))
            throw http::InvalidJson("the answer is not JSON (Content-Type: " + type + ")");
        return response.json();
    } catch (const http::Error& error) {
        throw exits::Failure{"Could not list jobs on the compute node at " + base_url + ": " + error.what(),
                             exits::Channel::red};
    }
}

// A member of a job as its cell shows it; a failure naming what is missing.
std::string cell(const Json& job, const char* member) {
    // A missing member and an explicit null are both treated as absent.
    if (!job.contains(member) || job[member].is_null())
        throw exits::Failure{std::string("The compute node listed a job without \"") + member +
                             "\": " + pytext::json_dumps(job)};
    // The value is rendered as text by `json_str`, so non-string members also fill a cell.
    return pytext::json_str(job[member]);
}

}  // namespace

// The node's address is the compute group's fixed API URL.
void list() { _list(std::string(compute_commands::COMPUTE_API_URL)); }

void _list(const std::string& base_url) {
    // The connection state is checked before any request, so an unconnected user gets a hint
    // instead of a network error.
    if (!compute::state::load())
        throw exits::Failure{"No compute node is connected. Connect one with `tarvo compute connect`.",
                             exits::Channel::red};
    const Json answer = fetch_jobs(base_url);
    if (!answer.is_object() || !answer.contains("jobs") || !answer["jobs"].is_array())
        throw exits::Failure{"The compute node's answer is not a jobs list: " + pytext::json_dumps(answer)};
    // A console built for this one print.
    term::Console().print(_jobs_table(answer["jobs"]));
}

term::Table _jobs_table(const Json& jobs) {
    term::Table table;
    table.add_column({.header = "Job Id", .kind = term::ColumnKind::whole});
    table.add_column({.header = "Start time", .kind = term::ColumnKind::whole});
    table.add_column({.header = "Status"});
    for (const Json& job : jobs) {
        if (!job.is_object())
            throw exits::Failure{"The compute node listed a job that is not an object: " + pytext::json_dumps(job)};
        // A truthy `started_at` is shown; otherwise `created_at` is used, and it must then be
        // present.
        const bool started = job.contains("started_at") && pytext::truthy(job["started_at"]);
        // Cells are the node's texts, shown as they are.
        table.add_row({term::escape(cell(job, "job_id")),
                       term::escape(cell(job, started ? "started_at" : "created_at")),
                       term::escape(cell(job, "status"))});
    }
    return table;
}

}  // namespace tarvo_cli::cli::job_commands
