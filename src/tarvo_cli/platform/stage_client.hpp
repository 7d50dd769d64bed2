#pragma once

// The client of the local compute node's dataset API: staging a CSV (upload,
// introspection, column-role sidecar), removing staged datasets, the node's
// cached clusterings of a dataset, and trace downloads of analysed episodes.
// Plain blocking calls, one request each, nothing kept between calls; each is
// handed the node's address (`node_url`, as compute_check describes it).
//
// Failures: StageClientError for what the user can act on; the HTTP client's
// TransportError and StatusError pass through unchanged (see each call).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "files/files.hpp"
#include "http/http.hpp"

namespace tarvo_cli::platform::stage_client {

using Json = pytext::ordered_json;

// A stage step the user can act on (bad CSV, node rejected the request).
class StageClientError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Authorization: Bearer <credential>" when the compute state holds a
// controller credential, else no header. Read afresh on every call.
http::Headers _auth_headers();

// The dataset's identity: MD5 of the file's bytes as stored, 32 lowercase hex
// digits. Streams the file; throws std::filesystem::filesystem_error.
std::string compute_csv_md5(const std::filesystem::path& local_path);

// The same, handing every piece read to `also` too, so one read of the file
// serves the digest and a check of its content.
std::string compute_csv_md5(const std::filesystem::path& local_path,
                            const std::function<void(std::string_view piece)>& also);

// What a file held when it was checked: its size and its MD5 (as compute_csv_md5 gives it),
// and the file's stamp when it was opened for that read, kept only when it was settled
// then (files::settled), so that the same stamp later proves the same bytes.
struct CheckedBytes {
    std::uint64_t size = 0;
    std::string md5;
    std::optional<files::FileStamp> stamp = std::nullopt;
};

// Reads the file once: its size, MD5 and stamp, every piece handed to `also` too.
CheckedBytes read_checked(const std::filesystem::path& local_path,
                          const std::function<void(std::string_view piece)>& also);

// The uuid the node has registered under `name`, if any.
std::optional<std::string> check_name(std::string_view node_url, const std::string& name);

// 422: StageClientError with the node's detail; 400 and above: http::StatusError.
void _raise_for_status(const http::Response& resp);

// Stages the CSV (streamed, credentialed). A non-empty `reuse_uuid` replaces
// that node dataset. The node's answer: "uuid", "name", "content_md5", "row_count".
// With `checked`, a file that no longer holds the checked bytes is a StageClientError,
// found before the last piece leaves, so the node never receives a complete upload of
// other bytes: a stamp proves them (the file's identity, size and times are compared
// when it is opened and at the end), else the bytes are digested as they go.
Json upload(std::string_view node_url, const std::filesystem::path& path, const std::string& name, bool has_units,
            const std::optional<std::string>& reuse_uuid = std::nullopt,
            const std::optional<CheckedBytes>& checked = std::nullopt);

// Column name -> {"units", "variable_type"}, in the node's order.
Json introspect(std::string_view node_url, const std::string& dataset_uuid);

// Saves the column-role sidecar (credentialed); the node's answer adds "cycles"
// and, with a datetime column, "datetime_sorted".
Json put_sidecar(std::string_view node_url, const std::string& dataset_uuid, const Json& sidecar);

// Removes the node's copy (credentialed). StageClientError when the node's
// receipt names another dataset, or none.
void delete_(std::string_view node_url, const std::string& dataset_uuid);

// Whether the node lists the dataset. Any failure to find out is a
// StageClientError whose nested exception is the cause.
bool has_local_dataset(std::string_view node_url, const std::string& dataset_uuid);

// The node's cached clusterings of the dataset: {"lens", "categorical_variable",
// "n_clusters", "n_clusters_resolved"} each.
Json list_clusters(std::string_view node_url, const std::string& dataset_uuid);

// Removes one clustering slot (credentialed); an absent `n_clusters` names the
// automatic-count slot. Whether the node removed anything.
bool delete_clusters(std::string_view node_url, const std::string& dataset_uuid, const std::string& lens,
                     const std::optional<std::string>& categorical_variable, std::optional<long long> n_clusters);

// Writes the episode's full-resolution trace CSV to `dest` (credentialed,
// streamed). `dest` is replaced only by a complete download; the temporary
// file beside it never outlives the call. 409: StageClientError "episode N is
// not analyzed on this node".
void download_analysis_trace(std::string_view node_url, const std::string& dataset_uuid,
                             const std::string& simulator_id, long long episode, const std::filesystem::path& dest);

}  // namespace tarvo_cli::platform::stage_client
