/*
 * Builds the listing fixtures the terminal tests draw: each entry pairs a name, its headers, the
 * values that must stay on one line, the narrowest window that fits them, and a function that
 * builds the table with the commands' own table functions. Small builders fill records with fixed
 * fields, and deterministic generators make thirty-row sets from the row index, so every run
 * yields the same ids, names and times. The list and the plugin vectors are function-local statics
 * built on first use. Tables themselves are built only when an entry's table function is called,
 * each time anew.
 */
#include "drivers/listing_tables.hpp"

#include <cstdio>

#include "tarvo_cli/cli/cluster/internal.hpp"
#include "tarvo_cli/cli/data/internal.hpp"
#include "tarvo_cli/cli/guidance/internal.hpp"
#include "tarvo_cli/cli/job/internal.hpp"
#include "tarvo_cli/cli/plugins/listing.hpp"
#include "tarvo_cli/cli/scenario/internal.hpp"
#include "tarvo_cli/cli/sim/containers_internal.hpp"
#include "tarvo_cli/cli/sim/internal.hpp"

namespace tarvo_test {
namespace {

using namespace tarvo_cli::cli;
using tarvo_api::contract::records::Dataset;
using tarvo_api::contract::records::GuidanceItem;
using tarvo_api::contract::records::Scenario;
using tarvo_api::contract::records::Simulator;
using tarvo_api::contract::records::SimulatorJob;
using Json = pytext::ordered_json;

// One hyphenated word with no blanks, used where a name cannot be broken at spaces.
const char* const k_long_sim_name = "east-pump-line-winter-readings-with-the-new-valves-v2";
// Unlike the sim name this one has blanks and a comma, so it can wrap between words.
const char* const k_long_dataset_name = "pump line east, winter readings with the new valves";

// Every simulator built here has exactly one version entry, carrying the given number and
// configuration status.
Simulator sim(std::string id, std::string name, std::string description, int version, std::string status) {
    return {.id = std::move(id),
            .name = std::move(name),
            .description = std::move(description),
            .versions = {{.version = version, .configurationStatus = std::move(status)}}};
}

// The result always reports 6 resolved clusters and the creation time is fixed; many_clusterings
// overwrites createdAt afterwards.
SimulatorJob clustering(std::string id, std::string dataset_uuid, std::string dataset_name, Json params) {
    return {.id = std::move(id),
            .params = std::move(params),
            .result = {{"artifact", {{"n_clusters_resolved", 6}}}},
            .datasetUuid = std::move(dataset_uuid),
            .datasetName = std::move(dataset_name),
            .createdAt = "2026-01-01T00:00:01Z"};
}

// Thirty rows as a real organisation has them: ids of 36 characters, names of 50 to 60 characters (some in
// Japanese or Russian, some one long word), descriptions of over 100, times with microseconds.
constexpr int k_many = 30;

// Gives a deterministic id shaped 8-4-4-4-12 in hex, 36 characters, from the row index and a salt;
// the salt keeps ids of different record kinds apart for the same index.
std::string uuid(int i, int salt) {
    // Unsigned arithmetic wraps modulo 2^32. For i = 0 and salt = 1, a = 40503 (0x9e37), so the id
    // starts "00009e37-".
    const unsigned a = static_cast<unsigned>(i) * 2654435761u + static_cast<unsigned>(salt) * 40503u;
    char text[40];
    // Each field is masked to its width (16, 12, 12 and 48 bits), so every group prints at fixed
    // length and the whole id is always 36 characters; the buffer of 40 holds it with its
    // terminator.
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-8%03x-%012llx", a, (a >> 7) & 0xffffu, (a >> 3) & 0xfffu,
                  (a >> 11) & 0xfffu, (static_cast<unsigned long long>(a) * 7919u) & 0xffffffffffffull);
    return text;
}

// Day, minute and fraction all follow from i. For i = 29: day 29 % 28 + 1 = 2, minute 29, fraction
// 29 * 7919 = 229651, giving "2026-01-02T08:29:01.229651Z", 27 characters, the time
// cluster-list-many keeps whole.
std::string created_at(int i) {
    char text[32];
    // The fraction fits six digits only while i * 7919 stays under 1000000, i.e. i up to 126, and
    // the minute is valid only for i up to 59; k_many stays well below both.
    std::snprintf(text, sizeof text, "2026-01-%02dT08:%02d:01.%06dZ", i % 28 + 1, i, i * 7919);
    return text;
}

// Cycles through five kinds of name by i % 5: one long hyphenated word, long English with blanks,
// Japanese (wide characters of two cells each), Russian (several bytes but one cell per letter)
// and a short name. The appended index keeps all thirty names distinct.
std::string many_name(int i) {
    switch (i % 5) {
        case 0:
            return "east-pump-line-winter-readings-with-the-new-valves-v" + std::to_string(i);
        case 1:
            return "Boiler house feed water loop, summer and autumn 2025, no. " + std::to_string(i);
        case 2:
            return "東部ポンプラインの冬季測定値から学習したモデル " + std::to_string(i);
        case 3:
            return "Восточная насосная линия, зимние показания " + std::to_string(i);
        default:
            return "mixer " + std::to_string(i);
    }
}

// Four descriptions chosen by i % 4; since the cycles of 4 and 5 are coprime, rows 0 to 19 meet
// every pairing of name and description once.
std::string many_description(int i) {
    switch (i % 4) {
        case 0:
            return "A data-driven sim of the east pump line, learned from the winter readings of 2025 with the new "
                   "valves fitted in March";
        case 1:
            return "Feed water loop of the boiler house, trained on hourly readings with the new pumps and the old "
                   "heat exchanger still in place";
        case 2:
            return "Модель восточной насосной линии, обученная на зимних показаниях 2025 года после замены "
                   "клапанов в марте";
        default:
            return "Plant floor sim";
    }
}

using tarvo_cli::cli::plugin_listing::Plugin;

// has_type is true for the agent listings, whose headers include Type, and false for the perceptor
// ones, which share the same plugins but lack that column.
term::Table plugins(const std::vector<Plugin>& items, bool has_type) {
    return plugin_listing::table(items, {.noun = "Agent",
                                         .logger = "tarvo_cli.cli.agent_commands",
                                         .order = plugin_listing::VersionOrder::whole_numbers,
                                         .has_type = has_type,
                                         .unwrap_type = false,
                                         .unknown_for_empty_name = true});
}

// A static so the same vector serves every call; agent-list and perceptor-list both build from it.
const std::vector<Plugin>& two_plugins() {
    // The first plugin has two versions, 3 and 2, listed highest first; the second has one.
    static const std::vector<Plugin> items = {
        {.id = "4f1c9a2e-7b3d-4c5e-9f60-1a2b3c4d5e6f",
         .name = "east pump line pressure controller with the winter tuning",
         .description = "controller for the east pump line that keeps the pressure steady in winter",
         .versions = {{.version = 3, .type = "controller"}, {.version = 2, .type = "controller"}}},
        {.id = "8a7b6c5d-4e3f-4a1b-9c8d-7e6f5a4b3c2d",
         .name = "night shift teacher",
         .description = "Teaches the controller what the night shift does when the tank runs low",
         .versions = {{.version = 1, .type = "teacher"}}},
    };
    return items;
}

const std::vector<Plugin>& many_plugins() {
    // The lambda runs once, on the first call; later calls return the same thirty plugins.
    static const std::vector<Plugin> items = [] {
        std::vector<Plugin> all;
        for (int i = 0; i < k_many; ++i)
            all.push_back({.id = uuid(i, 3),
                           .name = many_name(i),
                           .description = many_description(i),
                           .versions = {{.version = i % 7 + 1, .type = i % 3 == 0 ? "teacher" : "controller"}}});
        return all;
    }();
    return items;
}

// Built anew on every call, unlike the plugin vectors.
std::vector<Simulator> many_sims() {
    std::vector<Simulator> sims;
    for (int i = 0; i < k_many; ++i)
        sims.push_back(
            sim(uuid(i, 1), many_name(i), many_description(i), i % 12 + 1, i % 3 == 0 ? "BUILDING" : "CONFIGURED"));
    return sims;
}

std::vector<SimulatorJob> many_clusterings() {
    std::vector<SimulatorJob> jobs;
    for (int i = 0; i < k_many; ++i) {
        // Every third dataset has no name: it is shown by its id.
        const std::string name = i % 3 == 2 ? "" : many_name(i);
        // The lens alternates between aggregate on even rows and temporal on odd rows.
        SimulatorJob job = clustering(uuid(i, 2), uuid(i, 4), name, {{"lens", i % 2 == 0 ? "aggregate" : "temporal"}});
        // A nameless dataset also gets no use_case parameter, so nothing in the row names it.
        if (!name.empty()) job.params["use_case"] = name;
        job.createdAt = created_at(i);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// Built anew on every call; rows alternate between a short cluster id and a 36-character one, and
// between a long address and a long name as creator.
std::vector<Dataset> many_datasets() {
    std::vector<Dataset> datasets;
    for (int i = 0; i < k_many; ++i)
        datasets.push_back(Dataset{.id = uuid(i, 5),
                                   .name = many_name(i),
                                   .clusterId = i % 2 == 0 ? "c-20260301" : uuid(i, 6),
                                   .rowCount = 262000 + i * 1000,
                                   .cycles = {{"count", 48 + i}},
                                   .createdBy = i % 2 == 0 ? "ada.lovelace@plant-operations.example.com"
                                                           : "Grace Hopper, night shift operations"});
    return datasets;
}

// Jobs as the node lists them: every fourth failed, with the reason in its status; the queued ones not started.
Json many_jobs() {
    static const char* const failures[] = {
        "failed: the simulator exited with status 137, OOM", "failed: episode 12 timed out after 600 s of steps",
        "failed: no space left on device for a checkpoint", "failed: the dataset has no rows for sensor temp_3"};
    Json jobs = Json::array();
    for (int i = 0; i < k_many; ++i) {
        char time[32];
        // The minute is i * 2, so row 29 gets 09:58, the time job-list-many keeps whole.
        std::snprintf(time, sizeof time, "2026-03-02T09:%02d:00.000Z", i * 2);
        // Status by i % 4: 0 failed, 1 queued, 2 running, 3 done. The failure text is chosen by i
        // / 4 % 4, so rows 0, 4, ..., 28 take reasons 0, 1, 2, 3, 0, 1, 2, 3.
        const char* status = i % 4 == 0 ? failures[i / 4 % 4] : i % 4 == 1 ? "queued" : i % 4 == 2 ? "running" : "done";
        jobs.push_back({{"job_id", uuid(i, 7)},
                        {"created_at", time},
                        {"started_at", i % 4 == 1 ? Json() : Json(time)},
                        {"status", status}});
    }
    return jobs;
}

}  // namespace

// The vector is built once on first call; each entry is name, headers, whole values, fits_from and
// the table builder, in the order of Listing's fields.
const std::vector<Listing>& listings() {
    static const std::vector<Listing> all = {
        // 78: the frame of four columns (13), short job ids (5), a dataset shown by its id where its name is missing
        // (36), the time (20) and the clustering at its narrowest (4).
        {"cluster-list",
         {"id", "clustering", "dataset", "created"},
         {"job-a", "job-b", "0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91", "2026-01-01T00:00:01Z"},
         78,
         [] {
             SimulatorJob a{.id = "job-a",
                            .params = {{"lens", "aggregate"}, {"use_case", "pump-line"}},
                            .result = {{"artifact", {{"n_clusters_resolved", 6}}}},
                            .datasetUuid = "5b0e3c52-8f4d-4d0e-9a51-2f6a3c1d7e90",
                            .datasetName = "pump-line",
                            .createdAt = "2026-01-01T00:00:01Z"};
             // Job b has neither a dataset name nor a creation time, so its dataset is shown by
             // its id and the row carries no time of its own.
             SimulatorJob b{.id = "job-b",
                            .params = {{"lens", "categorical"}, {"categorical_variable", "[m]"}, {"n_clusters", 4}},
                            .result = {{"summary", {{"n_clusters", 4}}}},
                            .datasetUuid = "0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91"};
             return cluster_commands::_clusterings_table({a, b});
         }},
        // 77: the frame (13), job ids (36), the time (20) and two text columns at 4.
        {"cluster-list-long",
         {"id", "clustering", "dataset", "created"},
         {"3e5f7a91-2b4c-4d6e-8f01-a2b3c4d5e6f7", "7c9e1a3b-5d7f-4a2c-9e4b-6d8f0a2c4e6b", "2026-01-01T00:00:01Z"},
         77,
         [] {
             return cluster_commands::_clusterings_table({
                 clustering("3e5f7a91-2b4c-4d6e-8f01-a2b3c4d5e6f7", "5b0e3c52-8f4d-4d0e-9a51-2f6a3c1d7e90",
                            k_long_dataset_name, {{"lens", "aggregate"}, {"use_case", k_long_dataset_name}}),
                 clustering("7c9e1a3b-5d7f-4a2c-9e4b-6d8f0a2c4e6b", "0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91",
                            "boiler house feed water loop, summer and autumn 2025",
                            {{"lens", "categorical"}, {"categorical_variable", "pump_mode"}, {"n_clusters", 4}}),
             });
         }},
        // 109: a job's id and a dataset's id a row.
        {"cluster-list-unnamed",
         {"id", "clustering", "dataset", "created"},
         {"3e5f7a91-2b4c-4d6e-8f01-a2b3c4d5e6f7", "5d9dc9f8-1818-4811-8a2b-3c4d5e6f7a8b",
          "5d9dc9f8-1818-4811-8c7d-9e0f1a2b3c4d", "2026-01-01T00:00:01Z"},
         109,
         [] {
             // The second job's dataset name is empty, so both its job id and its dataset id take
             // 36 characters in one row.
             return cluster_commands::_clusterings_table({
                 clustering("3e5f7a91-2b4c-4d6e-8f01-a2b3c4d5e6f7", "5b0e3c52-8f4d-4d0e-9a51-2f6a3c1d7e90",
                            k_long_dataset_name, {{"lens", "aggregate"}, {"use_case", k_long_dataset_name}}),
                 clustering("5d9dc9f8-1818-4811-8a2b-3c4d5e6f7a8b", "5d9dc9f8-1818-4811-8c7d-9e0f1a2b3c4d", "",
                            {{"lens", "temporal"}, {"n_clusters", 5}}),
             });
         }},
        // 74: the frame (10), the id (36), the time (24) and the status at 4.
        {"job-list",
         {"JobId", "Starttime", "Status"},
         {"7f3c2a10-4b5d-4e6f-8a9b-0c1d2e3f4a5b", "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d", "2026-03-02T09:14:09.031Z",
          "2026-03-02T10:01:44.020Z"},
         74,
         [] {
             // The queued job's start time is null; its creation time is among the values that
             // must stay whole.
             return job_commands::_jobs_table(Json::array({
                 {{"job_id", "7f3c2a10-4b5d-4e6f-8a9b-0c1d2e3f4a5b"},
                  {"created_at", "2026-03-02T09:14:07.512Z"},
                  {"started_at", "2026-03-02T09:14:09.031Z"},
                  {"status", "running"}},
                 {{"job_id", "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d"},
                  {"created_at", "2026-03-02T10:01:44.020Z"},
                  {"started_at", nullptr},
                  {"status", "queued"}},
             }));
         }},
        // 87: the frame of six columns (19), the id (36), the cluster (10), rows (6), the header of episodes (8) and
        // two text columns at 4.
        {"data-list",
         {"name", "uuid", "cluster", "rows", "episodes", "createdby"},
         {"5b0e3c52-8f4d-4d0e-9a51-2f6a3c1d7e90", "0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91", "c-20260301", "262000"},
         87,
         [] {
             // The second dataset sets only id, name and cluster, leaving row count, cycles and
             // creator at their defaults.
             return data_commands::_datasets_table({
                 Dataset{.id = "5b0e3c52-8f4d-4d0e-9a51-2f6a3c1d7e90",
                         .name = "pump line east, winter readings",
                         .clusterId = "c-20260301",
                         .rowCount = 262000,
                         .cycles = {{"count", 48}},
                         .createdBy = "ada@example.com"},
                 Dataset{.id = "0c9d4e52-1f4d-4d0e-9a51-2f6a3c1d7e91", .name = "oven", .clusterId = "c-20260301"},
             });
         }},
        // 113: two ids a row.
        {"data-list-long",
         {"name", "uuid", "cluster", "rows", "episodes", "createdby"},
         {"5b0e3c52-8f4d-4d0e-9a51-2f6a3c1d7e90", "9b8a7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d", "262000"},
         113,
         [] {
             return data_commands::_datasets_table({
                 Dataset{.id = "5b0e3c52-8f4d-4d0e-9a51-2f6a3c1d7e90",
                         .name = k_long_dataset_name,
                         .clusterId = "9b8a7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d",
                         .rowCount = 262000,
                         .cycles = {{"count", 48}},
                         .createdBy = "ada.lovelace@plant-operations.example.com"},
             });
         }},
        // 71: the frame (16), the header of versions (7), the id (36) and three text columns at 4.
        {"sim-list",
         {"Name", "Version", "Description", "Status", "UUID"},
         {"9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a"},
         71,
         [] {
             // One sim whose description is longer than any text column at its narrowest.
             return sim_commands::_sims_table({sim("9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a", "pump-line",
                                                   "A data-driven sim of the east pump line, learned from winter "
                                                   "readings",
                                                   3, "CONFIGURED")});
         }},
        {"sim-list-short",
         {"Name", "Version", "Description", "Status", "UUID"},
         {"9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a", "2b4d6f8a-1c3e-4a5b-8d7f-9e0a1b2c3d4e"},
         71,
         [] {
             // Short names and descriptions, still checked at the same width as sim-list.
             return sim_commands::_sims_table({
                 sim("9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a", "plant", "Plant floor sim", 3, "BUILDING"),
                 sim("2b4d6f8a-1c3e-4a5b-8d7f-9e0a1b2c3d4e", "mixer", "Plant floor sim", 1, "BUILDING"),
             });
         }},
        {"sim-list-long",
         {"Name", "Version", "Description", "Status", "UUID"},
         {"9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a", "2b4d6f8a-1c3e-4a5b-8d7f-9e0a1b2c3d4e", "12"},
         71,
         [] {
             // Version 12 is among the whole values, so a two-digit version must not wrap.
             return sim_commands::_sims_table({
                 sim("9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a", k_long_sim_name,
                     "A data-driven sim of the east pump line, learned from the winter readings of 2025", 12,
                     "CONFIGURED"),
                 sim("2b4d6f8a-1c3e-4a5b-8d7f-9e0a1b2c3d4e", "Boiler house feed water loop, summer and autumn 2025",
                     "Feed water loop of the boiler house, trained on hourly readings with the new pumps", 1,
                     "BUILDING"),
             });
         }},
        // 62: the frame (19), the address (15), "Historian" (9), "Version" (7) and three text columns at 4.
        {"sim-status",
         {"Name", "Image", "Address", "Ports", "HistorianEnabled", "Version"},
         {"localhost:38053", "True"},
         62,
         [] {
             // The status table takes JSON objects; the address comes from the moniker field, and
             // the historian's true is shown as True, one of the values kept whole.
             return sim_commands::_status_table({{{"name", "pump-line"},
                                                  {"image", "tarvo/pump-line:3"},
                                                  {"moniker", "localhost:38053"},
                                                  {"ports", "0.0.0.0:38053->8000/tcp"},
                                                  {"historian", true},
                                                  {"version", "3"}}});
         }},
        // 122: the simulator's id beside the scenario's own, "Conditions" (10) and the time (20).
        {"scenario-list",
         {"Name", "Simulator", "#Conditions", "UUID", "UpdatedAt"},
         {"6a5b4c3d-2e1f-4a0b-9c8d-7e6f5a4b3c2d", "1f2e3d4c-5b6a-4978-8695-a4b3c2d1e0f9",
          "c0ffee00-1234-4abc-8def-0123456789ab", "2026-02-01T10:00:01Z"},
         122,
         [] {
             // Only the first scenario's simulator is in this list, so it is shown by name and the
             // second by its simulator id.
             const std::vector<Simulator> known = {
                 sim("9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a", k_long_sim_name, "", 1, "CONFIGURED")};
             return scenario_commands::_scenario_table(
                 {
                     Scenario{.id = "6a5b4c3d-2e1f-4a0b-9c8d-7e6f5a4b3c2d",
                              .name = "Night shift at full load with the tank half empty and the valves closed",
                              .simulatorId = "9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a",
                              .conditions = Json::array({{{"variable", "load"}, {"value", 1}}}),
                              .updatedAt = "2026-02-01T10:00:01Z"},
                     // Its simulator is gone: it is shown by its id.
                     Scenario{.id = "1f2e3d4c-5b6a-4978-8695-a4b3c2d1e0f9",
                              .name = "Cold start after a weekend without the feed pumps",
                              .simulatorId = "c0ffee00-1234-4abc-8def-0123456789ab",
                              .updatedAt = "2026-02-01T10:00:02Z"},
                 },
                 known);
         }},
        {"guidance-list",
         {"Name", "Type", "UUID"},
         {"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "9f8e7d6c-5b4a-4392-8170-6e5d4c3b2a19"},
         54,
         [] {
             // Both names are longer than the narrowest Name column, and the types differ in
             // length.
             return guidance_commands::_guidance_table({
                 GuidanceItem{.id = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
                              .name = "Keep the supply temperature within two degrees of the set point",
                              .type = "constraint"},
                 GuidanceItem{.id = "9f8e7d6c-5b4a-4392-8170-6e5d4c3b2a19",
                              .name = "Never let the tank run dry during a night shift at full load",
                              .type = "successCriteria"},
             });
         }},
        {"agent-list",
         {"Name", "Type", "Version", "Description", "UUID"},
         {"4f1c9a2e-7b3d-4c5e-9f60-1a2b3c4d5e6f", "8a7b6c5d-4e3f-4a1b-9c8d-7e6f5a4b3c2d"},
         71,
         [] { return plugins(two_plugins(), true); }},
        {"perceptor-list",
         {"Name", "Version", "Description", "UUID"},
         {"4f1c9a2e-7b3d-4c5e-9f60-1a2b3c4d5e6f", "8a7b6c5d-4e3f-4a1b-9c8d-7e6f5a4b3c2d"},
         64,
         [] { return plugins(two_plugins(), false); }},
        // Thirty rows each. 71: as sim-list.
        {"sim-list-many",
         {"Name", "Version", "Description", "Status", "UUID"},
         {uuid(0, 1), uuid(29, 1)},
         71,
         [] { return sim_commands::_sims_table(many_sims()); }},
        // 116: the frame (13), a job's id and a dataset's id (36 each), the time (27) and the clustering at 4.
        {"cluster-list-many",
         {"id", "clustering", "dataset", "created"},
         {uuid(0, 2), uuid(2, 4), created_at(29)},
         116,
         [] { return cluster_commands::_clusterings_table(many_clusterings()); }},
        // 113: two ids a row, as data-list-long.
        {"data-list-many",
         {"name", "uuid", "cluster", "rows", "episodes", "createdby"},
         {uuid(0, 5), uuid(1, 6), "291000"},
         113,
         [] { return data_commands::_datasets_table(many_datasets()); }},
        {"agent-list-many",
         {"Name", "Type", "Version", "Description", "UUID"},
         {uuid(0, 3), uuid(29, 3)},
         71,
         [] { return plugins(many_plugins(), true); }},
        {"perceptor-list-many",
         {"Name", "Version", "Description", "UUID"},
         {uuid(0, 3), uuid(29, 3)},
         64,
         [] { return plugins(many_plugins(), false); }},
        // 74: as job-list.
        {"job-list-many",
         {"JobId", "Starttime", "Status"},
         {uuid(0, 7), uuid(29, 7), "2026-03-02T09:58:00.000Z"},
         74,
         [] { return job_commands::_jobs_table(many_jobs()); }},
    };
    // The same vector is returned on every call, so callers can keep references to its entries.
    return all;
}

// term_driver prints this line before each table in its listings scenario, so a test can split the
// output by listing name.
std::string listing_marker(const std::string& name) { return "== listing " + name + " =="; }

}  // namespace tarvo_test
