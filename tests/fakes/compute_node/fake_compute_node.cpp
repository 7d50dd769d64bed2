/*
 * Emulates a compute node over HTTP for tests. Datasets, sidecars, cluster caches, traces and the
 * job list live in members guarded by m_mutex, and every handler or test method that reads or
 * changes them takes that lock. The constructor keeps uploads in the node's own directory,
 * installs a guard that runs authorised() on each call, registers the routes, and then attaches
 * the analysis endpoints. A dataset arrives either through the upload route, whose file the peer
 * has already saved, hashed and counted, or through add_dataset(), which writes and hashes the CSV
 * itself. Both paths count data rows with count_rows().
 */
#include "fakes/compute_node/fake_compute_node.hpp"

#include "fakes/compute_node/analysis_routes.hpp"

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>

#include "digest/digest.hpp"

namespace tarvo_fakes {
namespace {

namespace fs = std::filesystem;

// Cells are split at every comma, with no handling of quotes. A trailing \r is dropped, so a CRLF
// line's last cell comes out clean. "a,b," gives two cells and an empty line gives none.
std::vector<std::string> split_csv_line(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream stream(line);
    std::string cell;
    while (std::getline(stream, cell, ',')) {
        if (!cell.empty() && cell.back() == '\r') cell.pop_back();
        out.push_back(cell);
    }
    return out;
}

// A cell is a number only when strtod consumes all of it. "1.5e3" passes, while "12 kg" and "" do
// not.
bool is_number(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

Json detail(std::string_view text) { return Json{{"detail", text}}; }

// A last line without a newline counts too.
std::uint64_t count_lines(std::uint64_t newlines, bool ends_with_newline, std::uint64_t size) {
    // For example, "h\n1" has 1 newline and no final one, which gives 2 lines. "h\n1\n" also gives
    // 2, and an empty file gives 0.
    return newlines + (size > 0 && !ends_with_newline ? 1 : 0);
}

// Data rows follow the header and the units row.
long long count_rows(std::uint64_t lines, bool has_units) {
    // The result is clamped at zero. A file with only a header and a units row gives 1 - 1 - 1 =
    // -1, which becomes 0 rows.
    return std::max(0LL, static_cast<long long>(lines) - 1 - (has_units ? 1 : 0));
}

}  // namespace

// Any method and path that matches no route gets this 404.
FakeComputeNode::FakeComputeNode() : HttpPeer("fake compute node", Reply::json(detail("Not Found"), 404)) {
    keep_uploads_in(m_dir.path());
    // Returning nullopt lets the call through to its route. Anything else replaces the route's
    // reply, here with 401.
    set_guard([this](const Request& call) -> std::optional<Reply> {
        const std::lock_guard guard(m_mutex);
        if (authorised(call)) return std::nullopt;
        return Reply::json(detail("Not authenticated"), 401);
    });
    install_routes();
    // Built after the node's own routes, and it registers its two routes on this node.
    m_analysis = std::make_unique<AnalysisRoutes>(*this);
}

// Stops serving before the members that the handlers read are destroyed.
FakeComputeNode::~FakeComputeNode() { stop(); }

// From here on, authorised() asks changing calls under /ml/ for this bearer credential.
void FakeComputeNode::require_credential(std::string credential) {
    const std::lock_guard guard(m_mutex);
    m_credential = std::move(credential);
}

std::string FakeComputeNode::add_dataset(const std::string& name, const std::string& csv, bool has_units) {
    const std::lock_guard guard(m_mutex);
    // The file name comes from upload_path(), inside the node's directory. The CSV is written in
    // binary, so the bytes on disk match the MD5 taken below.
    Dataset dataset{.uuid = new_uuid(), .name = name, .file = upload_path(), .has_units = has_units};
    std::ofstream(dataset.file, std::ios::binary) << csv;
    digest::Hasher md5(digest::Algorithm::md5);
    md5.update(csv);
    dataset.md5 = md5.hex();
    // Example: "t,x\ns,m\n1,2\n" with units has 3 newlines and ends with one, so it has 3 lines
    // and 3 - 1 - 1 = 1 data row.
    const auto newlines = static_cast<std::uint64_t>(std::count(csv.begin(), csv.end(), '\n'));
    dataset.row_count = count_rows(count_lines(newlines, csv.ends_with('\n'), csv.size()), has_units);
    m_datasets.push_back(dataset);
    return dataset.uuid;
}

void FakeComputeNode::set_jobs(Json jobs) {
    const std::lock_guard guard(m_mutex);
    m_jobs = std::move(jobs);
}

bool FakeComputeNode::has_dataset(const std::string& uuid) const {
    const std::lock_guard guard(m_mutex);
    return std::any_of(m_datasets.begin(), m_datasets.end(), [&](const Dataset& d) { return d.uuid == uuid; });
}

Json FakeComputeNode::sidecar(const std::string& uuid) const {
    const std::lock_guard guard(m_mutex);
    for (const Dataset& d : m_datasets)
        if (d.uuid == uuid) return d.sidecar;
    // An unknown uuid gives null.
    return nullptr;
}

void FakeComputeNode::set_clusters(const std::string& dataset_uuid, Json entries) {
    const std::lock_guard guard(m_mutex);
    m_clusters[dataset_uuid] = std::move(entries);
}

Json FakeComputeNode::clusters(const std::string& dataset_uuid) const {
    const std::lock_guard guard(m_mutex);
    const auto it = m_clusters.find(dataset_uuid);
    // A dataset with no seeded clusters reads as an empty list.
    return it == m_clusters.end() ? Json::array() : it->second;
}

void FakeComputeNode::set_trace(const std::string& dataset_uuid, const std::string& simulator_id, long long episode,
                                std::string csv) {
    const std::lock_guard guard(m_mutex);
    // Keyed by dataset, simulator and episode together. Setting the same key again replaces the
    // CSV.
    m_traces[{dataset_uuid, simulator_id, episode}] = std::move(csv);
}

// Called with the lock held.
std::string FakeComputeNode::new_uuid() {
    // Each call seeds a fresh generator from the random device, mixed with the shared counter. It
    // lays out 32 hex digits with dashes before digits 8, 12, 16 and 20, which gives the
    // 8-4-4-4-12 form. Digit 12 is fixed to 4 and digit 16 is kept within 8..b, following the
    // version-4 UUID layout.
    std::random_device device;
    std::mt19937_64 random(device() ^ (++m_counter));
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
        int digit = static_cast<int>(random() % 16);
        if (i == 12) digit = 4;
        if (i == 16) digit = 8 + digit % 4;
        out += k_hex[digit];
    }
    return out;
}

// Called with the lock held.
fs::path FakeComputeNode::upload_path() { return m_dir.path() / ("upload-" + std::to_string(++m_counter) + ".csv"); }

// Called with the lock held.
bool FakeComputeNode::authorised(const Request& call) const {
    // With no credential set, or for paths outside /ml/, every call passes. For example, GET
    // /ml/datasets stays open, while POST /ml/datasets and GET /ml/analysis/d/s/trace need the
    // bearer header.
    if (!m_credential || !call.path.starts_with("/ml/")) return true;
    // Look-ups are open; a trace is a look-up that the node guards like a change.
    if (call.method == "GET" && !call.path.starts_with("/ml/analysis/")) return true;
    return call.header("authorization") == "Bearer " + *m_credential;
}

void FakeComputeNode::install_routes() {
    route("GET", "/health", "health", [](const Request&) { return Reply::json({{"status", "ok"}}); });
    route("GET", "/jobs", "jobs.list", [this](const Request&) {
        const std::lock_guard guard(m_mutex);
        return Reply::json({{"jobs", m_jobs}});
    });
    route("POST", "/ml/datasets", "datasets.upload", [this](const Request& r) { return upload(r); });
    route("GET", "/ml/datasets", "datasets.list", [this](const Request& r) { return datasets(r); });
    route("GET", "/ml/datasets/{dataset}/introspect", "datasets.introspect",
          [this](const Request& r) { return introspect(r); });
    route("PATCH", "/ml/datasets/{dataset}/sidecar", "datasets.sidecar",
          [this](const Request& r) { return put_sidecar(r); });
    route("DELETE", "/ml/datasets/{dataset}", "datasets.delete",
          [this](const Request& r) { return delete_dataset(r); });
    route("GET", "/ml/activity-cluster/cache", "clusters.cache", [this](const Request& r) { return cluster_cache(r); });
    route("DELETE", "/ml/datasets/{dataset}/clusters", "clusters.delete",
          [this](const Request& r) { return delete_clusters(r); });
    route("GET", "/ml/analysis/{dataset}/{simulator}/trace", "analysis.trace",
          [this](const Request& r) { return trace(r); });
    // No jobs run here, so every one "confirms" at once; tests script other answers.
    route("POST", "/jobs/shutdown", "jobs.shutdown", [](const Request&) {
        return Reply::json({{"failed", Json::array()}});
    });
}

Reply FakeComputeNode::upload(const Request& call) {
    const FormPart* file = call.part("file");
    const FormPart* name = call.part("name");
    // A missing part, or a name sent as a plain field instead of a file, gets 422 before the lock
    // is taken.
    if (file == nullptr || !file->is_file() || name == nullptr) {
        return Reply::json(detail("a file and a name are required"), 422);
    }
    const FormPart* units = call.part("has_units");
    const FormPart* reuse = call.part("reuse_uuid");
    // Only the exact text "true" marks a units row. Anything else, or a missing part, counts as no
    // units.
    const bool has_units = units != nullptr && units->value == "true";

    const std::lock_guard guard(m_mutex);
    for (const Dataset& d : m_datasets) {
        // A second dataset with a taken name is refused. The exception is a reuse_uuid that names
        // the dataset already holding that name, which lets a dataset be uploaded again under its
        // own name.
        if (d.name == name->value && (reuse == nullptr || reuse->value != d.uuid)) {
            return Reply::json(detail("A dataset named '" + d.name + "' already exists"), 422);
        }
    }
    Dataset dataset{.uuid = reuse != nullptr ? reuse->value : new_uuid(),
                    .name = name->value,
                    .file = file->saved,
                    .md5 = file->md5,
                    .row_count = count_rows(file->lines, has_units),
                    .has_units = has_units};
    // Drops any dataset with the same uuid before adding the new one, so a reuse replaces it and
    // moves it to the end of the list.
    std::erase_if(m_datasets, [&](const Dataset& d) { return d.uuid == dataset.uuid; });
    m_datasets.push_back(dataset);
    return Reply::json({{"uuid", dataset.uuid},
                        {"name", dataset.name},
                        {"content_md5", dataset.md5},
                        {"row_count", dataset.row_count}});
}

Reply FakeComputeNode::datasets(const Request& call) {
    const std::lock_guard guard(m_mutex);
    // With ?name=, the reply is only the first matching uuid, or null, instead of the full list.
    if (const auto name = call.query_value("name")) {
        for (const Dataset& d : m_datasets)
            if (d.name == *name) return Reply::json({{"uuid", d.uuid}});
        return Reply::json({{"uuid", nullptr}});
    }
    Json rows = Json::array();
    for (const Dataset& d : m_datasets) {
        rows.push_back({{"uuid", d.uuid}, {"name", d.name}, {"content_md5", d.md5}, {"row_count", d.row_count}});
    }
    return Reply::json({{"datasets", rows}});
}

Reply FakeComputeNode::introspect(const Request& call) {
    const std::lock_guard guard(m_mutex);
    for (const Dataset& d : m_datasets) {
        // Only the header, the units row if there is one, and the first data row are read to
        // describe the columns.
        if (d.uuid != call.params.at("dataset")) continue;
        std::ifstream in(d.file, std::ios::binary);
        std::string header_line, units_line, first_row;
        std::getline(in, header_line);
        if (d.has_units) std::getline(in, units_line);
        std::getline(in, first_row);
        const auto names = split_csv_line(header_line);
        const auto units = split_csv_line(units_line);
        const auto values = split_csv_line(first_row);
        Json columns = Json::object();
        for (std::size_t i = 0; i < names.size(); ++i) {
            // For example, header "t,mode" with first row "0.5,on" gives t as Continuous and mode
            // as Discrete. A column with no cell in the first row gets a null type.
            const Json unit = d.has_units && i < units.size() ? Json(units[i]) : Json(nullptr);
            const Json type =
                i < values.size() ? Json(is_number(values[i]) ? "Continuous" : "Discrete") : Json(nullptr);
            columns[names[i]] = {{"units", unit}, {"variable_type", type}};
        }
        return Reply::json({{"columns", columns}});
    }
    return Reply::json(detail("Dataset not found"), 404);
}

Reply FakeComputeNode::put_sidecar(const Request& call) {
    Json sidecar;
    try {
        // The body is parsed before the lock is taken. Malformed JSON is refused with 422 and
        // leaves the stored sidecar as it was.
        sidecar = call.json();
    } catch (const Json::parse_error&) {
        return Reply::json(detail("the sidecar is not JSON"), 422);
    }
    const std::lock_guard guard(m_mutex);
    for (Dataset& d : m_datasets) {
        if (d.uuid != call.params.at("dataset")) continue;
        d.sidecar = sidecar;
        Json answer = sidecar;
        // Every sidecar is answered with one cycle and nothing dropped. datetime_sorted is added
        // only when a non-null datetime_column is set.
        answer["cycles"] = {{"count", 1}, {"short_dropped", 0}, {"min_cycle_duration", nullptr}};
        if (sidecar.is_object() && sidecar.contains("datetime_column") && !sidecar["datetime_column"].is_null()) {
            answer["datetime_sorted"] = {{"rows_moved", 0}};
        }
        return Reply::json(answer);
    }
    return Reply::json(detail("Dataset not found"), 404);
}

Reply FakeComputeNode::delete_dataset(const Request& call) {
    const std::lock_guard guard(m_mutex);
    const std::string uuid = call.params.at("dataset");
    // erase_if returns how many were removed, so zero means the uuid was unknown.
    if (std::erase_if(m_datasets, [&](const Dataset& d) { return d.uuid == uuid; }) == 0) {
        return Reply::json(detail("Dataset not found"), 404);
    }
    // The dataset's cluster entries go with it, but its traces stay in m_traces.
    m_clusters.erase(uuid);
    return Reply::json({{"deleted", uuid}});
}

Reply FakeComputeNode::cluster_cache(const Request& call) {
    const std::lock_guard guard(m_mutex);
    // A request without dataset_uuid looks up the empty key.
    const auto it = m_clusters.find(call.query_value("dataset_uuid").value_or(""));
    return Reply::json({{"entries", it == m_clusters.end() ? Json::array() : it->second}});
}

Reply FakeComputeNode::delete_clusters(const Request& call) {
    // A slot is compared as JSON values, so seeded entries of any shape never fail the request.
    const auto categorical = call.query_value("categorical_variable");
    const auto count_text = call.query_value("n_clusters");
    Json count = nullptr;
    // "3" parses to a whole number. "3.5" parses to a non-integer and "abc" fails to parse,
    // leaving null; both get 422. When n_clusters is absent, the slot matches entries whose
    // n_clusters is null or missing.
    if (count_text) {
        try {
            count = Json::parse(*count_text);
        } catch (const Json::parse_error&) {
        }
        if (!count.is_number_integer()) return Reply::json(detail("n_clusters must be a whole number"), 422);
    }
    // For example, lens=pca&n_clusters=3 gives the slot {lens: "pca", categorical_variable: null,
    // n_clusters: 3}. That slot matches the entry {"lens": "pca", "n_clusters": 3}, because a
    // missing key reads as null.
    const Json slot{{"lens", call.query_value("lens") ? Json(*call.query_value("lens")) : Json(nullptr)},
                    {"categorical_variable", categorical ? Json(*categorical) : Json(nullptr)},
                    {"n_clusters", count}};
    const auto member = [](const Json& entry, const char* key) {
        return entry.is_object() && entry.contains(key) ? entry.at(key) : Json(nullptr);
    };

    const std::lock_guard guard(m_mutex);
    const auto it = m_clusters.find(call.params.at("dataset"));
    // A dataset with no seeded entries answers deleted false, not 404.
    if (it == m_clusters.end() || !it->second.is_array()) return Reply::json({{"deleted", false}});
    Json kept = Json::array();
    bool deleted = false;
    for (const Json& entry : it->second) {
        const bool same = member(entry, "lens") == slot["lens"] &&
                          member(entry, "categorical_variable") == slot["categorical_variable"] &&
                          member(entry, "n_clusters") == slot["n_clusters"];
        deleted = deleted || same;
        if (!same) kept.push_back(entry);
    }
    // Entries that do not match stay in their order. Every matching entry is removed, not just the
    // first.
    it->second = kept;
    return Reply::json({{"deleted", deleted}});
}

Reply FakeComputeNode::trace(const Request& call) {
    const std::lock_guard guard(m_mutex);
    // A missing episodes query becomes "", which stoll refuses, so the reply is 422.
    const std::string episode = call.query_value("episodes").value_or("");
    long long index = -1;
    try {
        index = std::stoll(episode);
    } catch (const std::exception&) {
        return Reply::json(detail("episodes must be a whole number"), 422);
    }
    const auto it = m_traces.find({call.params.at("dataset"), call.params.at("simulator"), index});
    // A well-formed request for a trace that was never seeded gets 409 rather than 404.
    if (it == m_traces.end()) return Reply::json(detail("episode " + episode + " has no analysis"), 409);
    return Reply::text(it->second, 200, "text/csv");
}

}  // namespace tarvo_fakes
