#pragma once

// A fake local compute node: HTTP on 127.0.0.1 (port 8000 inside an e2e
// test's private network namespace; any free port for unit tests, which then
// point the client at it with compute_check::ScopedComputeUrl).
//
// Out of the box it behaves like a small node: GET /health, and the dataset
// API under /ml/ (upload, name look-up and listing, introspection, sidecar,
// deletion, the clustering cache, analysis traces) and the analysis endpoints
// (analysis_routes.hpp, seeded through analysis()), kept in memory with the
// uploaded files on disk. Tests seed it (add_dataset, set_clusters,
// set_trace), script one-off replies (script: any status, a delay, a body cut
// off mid-stream), and read the journal of every request: method, path as
// sent, decoded query, headers, multipart parts (plain fields with their
// value, files with name, type, size and MD5) and other bodies.
//
// Adding an endpoint: in the constructor (fake_compute_node.cpp) add
//     route("GET", "/ml/jobs", [this](const Call& call) { return Reply::json(...); });
// or call route() from a test. The pattern is a regular expression matched
// against the whole path as sent (still percent-encoded); its groups reach
// the handler decoded, in call.captures. Handlers run on server threads:
// guard shared state with lock(). Requests no route matches get 404 and are
// listed by unmatched().

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace tarvo_fakes {

class AnalysisRoutes;

using Json = nlohmann::ordered_json;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// One part of a multipart body.
struct FormPart {
    std::string name;
    std::string value;  // a plain field's value
    // File parts only:
    std::string filename;
    std::string content_type;
    std::uint64_t size = 0;
    std::uint64_t lines = 0;      // a last line without a newline counts
    std::string md5;              // of the bytes received
    std::filesystem::path saved;  // where they are kept (empty when uploads are discarded)

    bool is_file() const { return !filename.empty(); }
};

// One request as the node received it.
struct Call {
    std::string method;
    std::string path;  // as sent, percent-encoding kept
    Pairs query;       // decoded, in order
    Pairs headers;     // names in lower case
    std::vector<FormPart> form;
    std::string body;                   // a body that is not a multipart form
    std::vector<std::string> captures;  // the route's groups, decoded

    std::optional<std::string> header(std::string_view name) const;
    std::optional<std::string> param(std::string_view name) const;
    const FormPart* part(std::string_view name) const;
    Json json() const;  // the body as JSON
};

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::chrono::milliseconds delay{0};  // waited before answering (ends early when the node stops)
    // Sends only this many bytes of the body, then drops the connection; the
    // declared length stays that of the whole body.
    std::optional<std::size_t> cut_after;

    static Reply json(const Json& value, int status = 200);
    static Reply text(std::string body, int status = 200, std::string content_type = "text/plain");
};

class FakeComputeNode {
public:
    using Handler = std::function<Reply(const Call&)>;

    FakeComputeNode();
    ~FakeComputeNode();
    FakeComputeNode(const FakeComputeNode&) = delete;
    FakeComputeNode& operator=(const FakeComputeNode&) = delete;

    // 0 binds any free port. Throws when the port is taken.
    void start(int port = 8000);
    void stop();
    std::string url() const { return m_server.url(); }

    // Adds a handler, or replaces the one of the same method and pattern.
    void route(const std::string& method, const std::string& pattern, Handler handler);

    // The next request matching method ("*": any) and pattern gets `reply`
    // instead of the route's answer; queued replies are used once each, in order.
    void script(const std::string& method, const std::string& pattern, Reply reply);
    // "METHOD pattern" of scripted replies never used.
    std::vector<std::string> unused_scripts() const;

    std::vector<Call> journal() const;
    // The calls of that method whose path (as sent, without the query) equals `path`.
    std::vector<Call> calls(std::string_view method, std::string_view path) const;
    std::vector<Call> unmatched() const;

    // From now on, changing requests under /ml/ and trace downloads without
    // "Authorization: Bearer <credential>" get 401 {"detail": "Not authenticated"}.
    void require_credential(std::string credential);
    // Uploaded files are counted and hashed but not kept (for very large files).
    void discard_uploads() { m_keep_uploads = false; }

    // Seeding the node's datasets. Returns the new dataset's uuid.
    std::string add_dataset(const std::string& name, const std::string& csv, bool has_units = false);
    bool has_dataset(const std::string& uuid) const;
    Json sidecar(const std::string& uuid) const;  // null until one is saved
    void set_clusters(const std::string& dataset_uuid, Json entries);
    Json clusters(const std::string& dataset_uuid) const;
    void set_trace(const std::string& dataset_uuid, const std::string& simulator_id, long long episode,
                   std::string csv);

    // The analysis endpoints and their seeds (analysis_routes.hpp).
    AnalysisRoutes& analysis() { return *m_analysis; }

    // For handlers added from outside: the lock of the node's state.
    std::unique_lock<std::mutex> lock() const { return std::unique_lock(m_mutex); }
    // Waits up to `duration`, less if the node stops meanwhile.
    void pause(std::chrono::milliseconds duration) const;

private:
    struct Route {
        std::string method;
        std::string pattern;
        Handler handler;
    };
    struct Script {
        std::string method;
        std::string pattern;
        Reply reply;
        bool used = false;
    };
    struct Dataset {
        std::string uuid;
        std::string name;
        std::filesystem::path file;
        std::string md5;
        long long row_count = 0;
        bool has_units = false;
        Json sidecar = nullptr;
    };

    void serve(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader* reader);
    Reply dispatch(Call& call);
    void install_defaults();
    std::string new_uuid();
    std::filesystem::path upload_path();
    bool authorised(const Call& call) const;

    Reply upload(const Call& call);
    Reply datasets(const Call& call);
    Reply introspect(const Call& call);
    Reply put_sidecar(const Call& call);
    Reply delete_dataset(const Call& call);
    Reply cluster_cache(const Call& call);
    Reply delete_clusters(const Call& call);
    Reply trace(const Call& call);

    tarvo_test::TempDir m_dir;
    LoopbackServer m_server;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_keep_uploads = true;
    std::optional<std::string> m_credential;
    std::vector<Route> m_routes;
    std::vector<Script> m_scripts;
    std::vector<Call> m_journal;
    std::vector<Call> m_unmatched;
    std::vector<Dataset> m_datasets;
    std::map<std::string, Json> m_clusters;
    std::map<std::tuple<std::string, std::string, long long>, std::string> m_traces;
    std::uint64_t m_counter = 0;
    std::unique_ptr<AnalysisRoutes> m_analysis;
};

}  // namespace tarvo_fakes
