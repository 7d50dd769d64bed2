#pragma once

// A fake local compute node: HTTP on 127.0.0.1 (port 8000 inside an e2e
// test's private network namespace; any free port for unit tests, which then
// hand its url() to the client calls as the node's address).
//
// Out of the box it behaves like a small node: GET /health, and the dataset
// API under /ml/ (upload, name look-up and listing, introspection, sidecar,
// deletion, the clustering cache, analysis traces), kept in memory with the
// uploaded files on disk. Tests seed it (add_dataset, set_clusters,
// set_trace; the analysis endpoints through analysis(), see
// analysis_routes.hpp) and speak to it in the vocabulary of every fake peer
// (fakes/http_peer.hpp): script, refuse, delay, forbid, journal, calls.
//
// Its operations:
//   health                GET    /health
//   jobs.list             GET    /jobs (the jobs of set_jobs, as {"jobs": [...]})
//   datasets.upload       POST   /ml/datasets
//   datasets.list         GET    /ml/datasets (with ?name=: the look-up of one name)
//   datasets.introspect   GET    /ml/datasets/{dataset}/introspect
//   datasets.sidecar      PATCH  /ml/datasets/{dataset}/sidecar
//   datasets.delete       DELETE /ml/datasets/{dataset}
//   clusters.cache        GET    /ml/activity-cluster/cache
//   clusters.delete       DELETE /ml/datasets/{dataset}/clusters
//   analysis.trace        GET    /ml/analysis/{dataset}/{simulator}/trace
//   analysis.actions      POST   /ml/analysis-actions
//   analysis.rollouts     POST   /ml/sim-analyze-rollouts
//   jobs.shutdown         POST   /jobs/shutdown (answers {"failed": []})
//
// Adding an endpoint: one line in install_routes() (fake_compute_node.cpp)
//     route("POST", "/ml/things/{thing}", "things.make", [this](const Request& r) { return make_thing(r); });
// and its handler, which guards the node's state with lock().

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fakes/http_peer.hpp"
#include "support/temp_dir.hpp"

namespace tarvo_fakes {

class AnalysisRoutes;

class FakeComputeNode : public HttpPeer {
public:
    FakeComputeNode();
    ~FakeComputeNode() override;

    // 0 binds any free port. Throws when the port is taken.
    void start(int port = 8000) { HttpPeer::start(port); }

    // From now on, changing requests under /ml/ and trace downloads without
    // "Authorization: Bearer <credential>" get 401 {"detail": "Not authenticated"}.
    void require_credential(std::string credential);
    // Uploaded files are counted and hashed but not kept (for very large files).
    void discard_uploads() { keep_uploads_in(std::nullopt); }

    // Seeding the node's datasets. Returns the new dataset's uuid.
    std::string add_dataset(const std::string& name, const std::string& csv, bool has_units = false);
    bool has_dataset(const std::string& uuid) const;
    // The training jobs GET /jobs lists (none at first).
    void set_jobs(Json jobs);
    Json sidecar(const std::string& uuid) const;  // null until one is saved
    void set_clusters(const std::string& dataset_uuid, Json entries);
    Json clusters(const std::string& dataset_uuid) const;
    void set_trace(const std::string& dataset_uuid, const std::string& simulator_id, long long episode,
                   std::string csv);

    // The analysis endpoints and their seeds (analysis_routes.hpp).
    AnalysisRoutes& analysis() { return *m_analysis; }

    // For handlers added from outside: the lock of the node's state.
    std::unique_lock<std::mutex> lock() const { return std::unique_lock(m_mutex); }

private:
    struct Dataset {
        std::string uuid;
        std::string name;
        std::filesystem::path file;
        std::string md5;
        long long row_count = 0;
        bool has_units = false;
        Json sidecar = nullptr;
    };

    void install_routes();
    std::string new_uuid();
    std::filesystem::path upload_path();
    bool authorised(const Request& call) const;

    Reply upload(const Request& call);
    Reply datasets(const Request& call);
    Reply introspect(const Request& call);
    Reply put_sidecar(const Request& call);
    Reply delete_dataset(const Request& call);
    Reply cluster_cache(const Request& call);
    Reply delete_clusters(const Request& call);
    Reply trace(const Request& call);

    tarvo_test::TempDir m_dir;
    mutable std::mutex m_mutex;
    std::unique_ptr<AnalysisRoutes> m_analysis;
    std::optional<std::string> m_credential;
    Json m_jobs = Json::array();
    std::vector<Dataset> m_datasets;
    std::map<std::string, Json> m_clusters;
    std::map<std::tuple<std::string, std::string, long long>, std::string> m_traces;
    std::uint64_t m_counter = 0;
};

}  // namespace tarvo_fakes
