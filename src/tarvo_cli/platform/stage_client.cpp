/*
 * Talks to the compute node's dataset endpoints with one blocking HTTP request per call. Requests
 * are built by node_request, which bounds the whole exchange, or by node_transfer, which bounds
 * only stalls and is used for streamed bodies. answer_object and member turn a non-object answer
 * or a missing key into StageClientError, while raise_for_status failures pass through as the HTTP
 * client's own errors. Credentialed calls read the controller credential afresh through
 * _auth_headers. read_checked produces the CheckedBytes that upload uses to show that the file it
 * streams still holds the digested bytes, either through an unchanged stamp or by digesting the
 * pieces as they are sent.
 */
#include "tarvo_cli/platform/stage_client.hpp"

#include <chrono>
#include <exception>
#include <vector>

#include "digest/digest.hpp"
#include "exits/interrupt.hpp"
#include "files/files.hpp"
#include "pytext/json.hpp"
#include "tarvo_cli/compute/state.hpp"
#include "term/console.hpp"
#include "term/transfer.hpp"

namespace tarvo_cli::platform::stage_client {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto k_lookup_timeout = 10s;
constexpr auto k_removal_timeout = 30s;
constexpr auto k_introspect_timeout = 180s;
// Transfers of any size bound the time without a byte moving, not the whole transfer.
constexpr auto k_upload_stall = 120s;
constexpr auto k_trace_stall = 300s;

constexpr const char* k_receipt_mismatch = "Compute node returned a different dataset deletion receipt";
constexpr const char* k_registry_unverified = "Could not verify the connected node's dataset registry";
constexpr const char* k_malformed_listing = "Malformed node dataset listing";

// A shape fault of the node's dataset listing.
class MalformedListing : public std::invalid_argument {
public:
    // Thrown only inside has_local_dataset's try block. Its own type lets that block's catch take
    // exactly these shape faults and rewrap them.
    MalformedListing() : std::invalid_argument(k_malformed_listing) {}
};

// Identifiers go into the path as one segment each, whatever they hold.
std::string dataset_path(const std::string& dataset_uuid) { return "/ml/datasets/" + http::encode(dataset_uuid); }

// The URL is the node address with `path` appended verbatim. Calls that need a query pass an empty
// path and overwrite `url` with http::with_query afterwards.
http::Request node_request(std::string_view node_url, std::string method, const std::string& path,
                           std::chrono::seconds timeout, http::Headers headers = {}) {
    return http::Request{.method = std::move(method),
                         .url = std::string(node_url) + path,
                         .headers = std::move(headers),
                         .timeout = timeout};
}

http::Request node_transfer(std::string_view node_url, std::string method, const std::string& path,
                            std::chrono::seconds stall, http::Headers headers) {
    // The overall timeout is 0s and only stall_timeout is set, so a large body is bounded by time
    // without progress, not by its total duration.
    http::Request request = node_request(node_url, std::move(method), path, 0s, std::move(headers));
    request.stall_timeout = stall;
    return request;
}

// The answer as a JSON object; a node that answers something else is reported as such.
Json answer_object(const http::Response& reply, std::string_view what) {
    Json body;
    // A body that is not JSON becomes null, so it fails the object check below with the same
    // message as any other non-object answer.
    try {
        body = reply.json();
    } catch (const http::InvalidJson&) {
        body = nullptr;
    }
    if (!body.is_object()) {
        throw StageClientError("Compute node returned a malformed answer to the " + std::string(what));
    }
    return body;
}

// Returns a copy of the member. It does not check that `object` is an object, so callers pass the
// result of answer_object.
Json member(const Json& object, const char* key, std::string_view what) {
    const auto it = object.find(key);
    if (it == object.end()) {
        throw StageClientError("Compute node returned a malformed answer to the " + std::string(what));
    }
    return *it;
}

std::string changed_while_sent(const fs::path& path) {
    return path.string() + " changed while it was being sent; nothing was staged. Stage it again once it is complete.";
}

// Digests the bytes as they are sent; before the last piece leaves, they must be the checked ones.
http::PieceWatch sent_bytes_check(const fs::path& path, const CheckedBytes& checked,
                                  std::optional<digest::Hasher>& sent) {
    // The lambda holds references to path, checked and sent, so all three must outlive the
    // request. A piece at offset 0 starts a fresh digest. On the last piece the end offset must
    // equal the checked size: for a 10-byte file sent as 6 then 4 bytes, 6 + 4 = 10. The digest
    // must also match. Throwing here stops the send before the final piece goes out.
    return [&path, &checked, &sent](std::uint64_t offset, std::string_view piece, bool last) {
        if (offset == 0) sent.emplace(digest::Algorithm::md5);
        sent->update(piece);
        if (!last) return;
        if (offset + piece.size() != checked.size || sent->hex() != checked.md5)
            throw StageClientError(changed_while_sent(path));
    };
}

std::int64_t now_ns() {
    // Wall-clock nanoseconds since the epoch, the scale files::settled compares stamps against.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

http::Headers _auth_headers() {
    // With no saved state the record is an empty object. A missing credential, or one that truthy
    // rejects, sends no header at all.
    const Json record = compute::state::load().value_or(Json::object());
    const auto credential = record.find("controller_credential");
    if (credential == record.end() || !pytext::truthy(*credential)) return {};
    return {http::bearer(pytext::json_str(*credential))};
}

// Passes an empty std::function, which read_checked's `if (also)` skips.
std::string compute_csv_md5(const fs::path& local_path) { return compute_csv_md5(local_path, {}); }

std::string compute_csv_md5(const fs::path& local_path, const std::function<void(std::string_view)>& also) {
    return read_checked(local_path, also).md5;
}

CheckedBytes read_checked(const fs::path& local_path, const std::function<void(std::string_view)>& also) {
    digest::Hasher md5(digest::Algorithm::md5);
    CheckedBytes checked;
    // Judged by the clock before the file was opened: a stamp taken within the
    // tick of the file's last change could miss a write right after it.
    const std::int64_t opened_after_ns = now_ns();
    const files::FileStamp stamp = files::read_chunks(local_path, [&](std::string_view bytes) {
        // Polls for a pending interrupt before each chunk, so a long read can be stopped between
        // chunks.
        exits::check_interrupt();
        md5.update(bytes);
        checked.size += bytes.size();
        if (also) also(bytes);
        return true;
    });
    checked.md5 = md5.hex();
    // The stamp is kept only when it is settled against the clock taken before opening. Otherwise
    // it stays nullopt, and upload falls back to digesting the sent bytes.
    if (files::settled(stamp, opened_after_ns)) checked.stamp = stamp;
    return checked;
}

std::optional<std::string> check_name(std::string_view node_url, const std::string& name) {
    // The placeholder path is replaced at once by a URL whose `name` query is built by with_query.
    http::Request request = node_request(node_url, "GET", "", k_lookup_timeout);
    request.url = http::with_query(std::string(node_url) + "/ml/datasets", {{"name", name}});
    const http::Response reply = http::send(request);
    reply.raise_for_status();
    const Json answer = answer_object(reply, "name look-up");
    const auto uuid = answer.find("uuid");
    // A missing or null uuid means the name is unregistered. Any other value, even a number, is
    // returned in its text form.
    if (uuid == answer.end() || uuid->is_null()) return std::nullopt;
    return pytext::json_str(*uuid);
}

void _raise_for_status(const http::Response& resp) {
    // For 422 the message is the body's "detail" member when the body is a JSON object that holds
    // one. Otherwise it is the response's body_detail, also used when the body is not JSON. A
    // non-text detail is shown in its Python text form.
    if (resp.status == 422) {
        Json detail;
        try {
            const Json body = resp.json();
            const auto it = body.is_object() ? body.find("detail") : body.end();
            detail = body.is_object() && it != body.end() ? *it : Json(resp.body_detail());
        } catch (const http::InvalidJson&) {
            detail = resp.body_detail();
        }
        throw StageClientError(pytext::json_str(detail));
    }
    // Every other status is left to the HTTP client: 400 and above throw its StatusError.
    resp.raise_for_status();
}

Json upload(std::string_view node_url, const fs::path& path, const std::string& name, bool has_units,
            const std::optional<std::string>& reuse_uuid, const std::optional<CheckedBytes>& checked) {
    http::Multipart form;
    form.fields.push_back({"name", name});
    form.fields.push_back({"has_units", has_units ? "true" : "false"});
    // An empty reuse_uuid is treated like an absent one, so no field is sent.
    if (reuse_uuid && !reuse_uuid->empty()) form.fields.push_back({"reuse_uuid", *reuse_uuid});
    // Streamed from disk while it is sent: memory stays flat for any size.
    form.files.push_back(
        {.name = "file", .path = path, .filename = path.filename().string(), .content_type = "text/csv"});
    // Declared in upload's scope because the watch lambda keeps a reference to it until http::send
    // returns.
    std::optional<digest::Hasher> sent;
    // A settled stamp lets the HTTP client compare the file's stamp instead of digesting again.
    // Without a stamp the sent pieces are digested. Without `checked`, neither check runs.
    if (checked && checked->stamp) {
        form.files.back().unchanged_since = checked->stamp;  // no second digest of a file at rest
    } else if (checked) {
        form.files.back().watch = sent_bytes_check(path, *checked, sent);
    }

    http::Request request = node_transfer(node_url, "POST", "/ml/datasets", k_upload_stall, _auth_headers());
    request.form = std::move(form);
    term::TransferRow shown(term::Console(), "Uploading " + path.filename().string());
    request.on_progress = [&](const http::TransferProgress& progress) {
        shown.update(progress.sent, progress.to_send, progress.send_rate);
    };
    http::Response reply;
    try {
        reply = http::send(request);
    } catch (const http::SourceChanged&) {
        throw StageClientError(changed_while_sent(path));
    }
    // The status is checked first (422 as StageClientError), and only then is the body required to
    // be a JSON object.
    _raise_for_status(reply);
    return answer_object(reply, "upload");
}

Json introspect(std::string_view node_url, const std::string& dataset_uuid) {
    const http::Response reply =
        http::send(node_request(node_url, "GET", dataset_path(dataset_uuid) + "/introspect", k_introspect_timeout));
    reply.raise_for_status();
    // The answer must be an object holding "columns", and that member must itself be an object.
    // Each failure gives the same malformed-answer error.
    Json columns = member(answer_object(reply, "introspection"), "columns", "introspection");
    if (!columns.is_object()) throw StageClientError("Compute node returned a malformed answer to the introspection");
    return columns;
}

Json put_sidecar(std::string_view node_url, const std::string& dataset_uuid, const Json& sidecar) {
    http::Request request =
        node_transfer(node_url, "PATCH", dataset_path(dataset_uuid) + "/sidecar", k_upload_stall, _auth_headers());
    request.set_json(sidecar);
    const http::Response reply = http::send(request);
    _raise_for_status(reply);
    return answer_object(reply, "sidecar update");
}

void delete_(std::string_view node_url, const std::string& dataset_uuid) {
    const http::Response reply =
        http::send(node_request(node_url, "DELETE", dataset_path(dataset_uuid), k_removal_timeout, _auth_headers()));
    reply.raise_for_status();
    Json receipt;
    try {
        receipt = reply.json();
    } catch (const http::InvalidJson&) {
        receipt = nullptr;
    }
    // An answer that names no dataset is no receipt either.
    const auto deleted = receipt.is_object() ? receipt.find("deleted") : receipt.end();
    if (!receipt.is_object() || deleted == receipt.end() || !deleted->is_string() ||
        deleted->get<std::string>() != dataset_uuid) {
        throw StageClientError(k_receipt_mismatch);
    }
}

bool has_local_dataset(std::string_view node_url, const std::string& dataset_uuid) {
    try {
        const http::Response reply = http::send(node_request(node_url, "GET", "/ml/datasets", k_lookup_timeout));
        reply.raise_for_status();
        const Json answer = reply.json();
        // JSON parse failures from reply.json() are not caught by the shape checks here. Only
        // http::Error and MalformedListing are rewrapped below.
        if (!answer.is_object() || !answer.contains("datasets")) throw MalformedListing();
        const Json& datasets = answer.at("datasets");
        if (!datasets.is_array()) throw MalformedListing();
        bool found = false;
        // Every item is checked even after a match, so a malformed entry later in the list still
        // fails the whole listing.
        for (const Json& item : datasets) {
            if (!item.is_object()) throw MalformedListing();
            const auto uuid = item.find("uuid");
            // Only a text uuid that is exactly equal matches. A numeric or null uuid never does.
            found = found || (uuid != item.end() && uuid->is_string() && uuid->get<std::string>() == dataset_uuid);
        }
        return found;
    } catch (const http::Error&) {
        // The original exception is nested inside the StageClientError, so callers can still reach
        // the cause.
        std::throw_with_nested(StageClientError(k_registry_unverified));
    } catch (const MalformedListing&) {
        std::throw_with_nested(StageClientError(k_registry_unverified));
    }
}

Json list_clusters(std::string_view node_url, const std::string& dataset_uuid) {
    http::Request request = node_request(node_url, "GET", "", k_lookup_timeout);
    // Uses the same placeholder-path pattern as check_name. The dataset uuid goes into the query,
    // not into the path.
    request.url =
        http::with_query(std::string(node_url) + "/ml/activity-cluster/cache", {{"dataset_uuid", dataset_uuid}});
    const http::Response reply = http::send(request);
    reply.raise_for_status();
    Json entries = member(answer_object(reply, "clustering cache listing"), "entries", "clustering cache listing");
    if (!entries.is_array())
        throw StageClientError("Compute node returned a malformed answer to the clustering cache listing");
    return entries;
}

bool delete_clusters(std::string_view node_url, const std::string& dataset_uuid, const std::string& lens,
                     const std::optional<std::string>& categorical_variable, std::optional<long long> n_clusters) {
    // `lens` is always sent. `categorical_variable` is sent only when present and non-empty, and
    // `n_clusters` only when given. For example, lens "temporal" with n_clusters 4 gives
    // ?lens=temporal&n_clusters=4, and leaving n_clusters out targets the automatic-count slot.
    std::vector<std::pair<std::string, std::string>> query{{"lens", lens}};
    if (categorical_variable && !categorical_variable->empty())
        query.emplace_back("categorical_variable", *categorical_variable);
    if (n_clusters) query.emplace_back("n_clusters", std::to_string(*n_clusters));

    http::Request request = node_request(node_url, "DELETE", "", k_removal_timeout, _auth_headers());
    request.url = http::with_query(std::string(node_url) + dataset_path(dataset_uuid) + "/clusters", query);
    const http::Response reply = http::send(request);
    reply.raise_for_status();
    const Json answer = answer_object(reply, "clustering cache deletion");
    const auto deleted = answer.find("deleted");
    // Any truthy "deleted" counts as a removal. A missing member means nothing was removed.
    return deleted != answer.end() && pytext::truthy(*deleted);
}

void download_analysis_trace(std::string_view node_url, const std::string& dataset_uuid,
                             const std::string& simulator_id, long long episode, const fs::path& dest) {
    http::Request request = node_transfer(node_url, "GET", "", k_trace_stall, _auth_headers());
    // Both identifiers are encoded as single path segments, and the one episode is passed as the
    // `episodes` query value.
    request.url = http::with_query(std::string(node_url) + "/ml/analysis/" + http::encode(dataset_uuid) + "/" +
                                       http::encode(simulator_id) + "/trace",
                                   {{"episodes", std::to_string(episode)}});
    term::TransferRow shown(term::Console(), "Downloading " + dest.filename().string());
    request.on_progress = [&](const http::TransferProgress& progress) {
        shown.update(progress.received, progress.to_receive, progress.receive_rate);
    };
    // The body goes to an exclusive temporary file beside `dest`, which
    // replaces `dest` only once complete and is removed on any failure.
    const http::Response reply = http::download(request, dest);
    if (reply.ok()) return;
    // 409 is handled before _raise_for_status so the user sees which episode is not analysed,
    // rather than a bare status error.
    if (reply.status == 409) {
        throw StageClientError("episode " + std::to_string(episode) + " is not analyzed on this node");
    }
    _raise_for_status(reply);
    // Neither a success nor an error (a redirect, say): nothing was written.
    throw StageClientError("Compute node answered the trace download with status " + std::to_string(reply.status));
}

}  // namespace tarvo_cli::platform::stage_client
