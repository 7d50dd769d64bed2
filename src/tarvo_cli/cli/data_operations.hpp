#pragma once

// The `data` commands that run one ML operation on a staged dataset: finding
// the dataset, running the operation as a platform job, and the reports of
// the quality score, the statistics and the core-variable suggestion. The
// job runs on the compute node that holds the dataset; the platform routes
// it there, so nothing here talks to the local node.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/nocode.hpp"

namespace tarvo_cli::cli::data_commands {

using Json = nlohmann::ordered_json;
using tarvo_api::contract::records::Dataset;
using tarvo_api::nocode::APINoCode;

// `tarvo data score REF`: the data quality score.
void score(const std::string& ref);

// `tarvo data stats REF [--metrics LIST]`: statistics of every sensor and action (of the listed metrics only).
void stats(const std::string& ref, const std::optional<std::string>& metrics);

// `tarvo data suggest REF`: which sensors and actions to keep as core variables.
void suggest(const std::string& ref);

// A staged dataset named by the user, with the client and organization it was found through.
struct Resolved {
    APINoCode api;
    std::string org_id;
    Dataset dataset;
};

// The staged dataset `ref` (its name or uuid) names; the dataset context reports what it cannot find.
Resolved _resolve(const std::string& ref);

struct Submission {
    std::string label;  // shown beside the spinner while the job runs
    std::optional<Json> params = std::nullopt;
};

// Runs `operation` on the dataset as a platform job and waits for its result mapping
// (empty when the job returned none); a refused, failed or late job ends the command.
Json _submit(const APINoCode& api, const std::string& org_id, const Dataset& dataset, const std::string& operation,
             const Submission& submission);

using Render = void (*)(const Json& result);

// Resolves `ref`, runs `operation` on it and hands the result to `render`.
void _run_operation(const std::string& operation, const std::string& ref, Render render,
                    const std::optional<Json>& params = std::nullopt);

// The pieces of a comma-separated list, trimmed, without empty ones and repeats, in first-seen order.
std::vector<std::string> _split_commas(std::string_view raw);

// The report of "data_score": the overall score and each variable's, as plain lines.
void _render_score(const Json& result);

// The report of "stats": a header line and a table each of the sensors and the actions.
void _render_stats(const Json& result);

// The report of "core_variables": the suggested changes to the staged roles and the set to keep.
void _render_suggestion(const Json& result);

}  // namespace tarvo_cli::cli::data_commands
