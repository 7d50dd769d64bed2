#pragma once

// The HTTP client every outgoing request of tarvo goes through (libcurl).
// One call is one request on its own handle, so requests may run on several
// threads at once. Nothing here touches libcurl before the first request.
//
// Safety defaults: redirects are not followed, loopback never goes through a
// proxy, only http and https are spoken, header values cannot carry new lines,
// and a Ctrl-C during a transfer ends it with exits::Interrupted.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/files.hpp"
#include "pytext/ordered_json.hpp"

namespace http {

using Json = pytext::ordered_json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Far more than any answer tarvo is sent, and little enough that a runaway
// reply cannot take the machine's memory.
inline constexpr std::size_t k_default_max_body = std::size_t{64} << 20;

// A plain form field of a multipart body.
struct FormField {
    std::string name;
    std::string value;
};

// Sees each piece of a file part before it is sent: its offset in the file, its bytes, and
// whether it is the last. Throwing stops the transfer before that piece leaves (so a check
// made on the last piece stops the body from ever being complete), and the exception comes
// out of send(). A retried transfer starts again at offset 0.
using PieceWatch = std::function<void(std::uint64_t offset, std::string_view piece, bool last)>;

// A file part of a multipart body, read from disk while it is sent.
struct FormFile {
    std::string name;               // the form field's name
    std::filesystem::path path;     // the file sent
    std::string filename = {};      // the part's file name; the path's last component when empty
    std::string content_type = {};  // libcurl guesses from the name when empty
    PieceWatch watch = {};
    // When given, the file must still bear this stamp when it is opened and
    // before its last piece leaves (files::settled tells when that proves the bytes).
    std::optional<files::FileStamp> unchanged_since = {};
};

struct Multipart {
    std::vector<FormField> fields = {};
    std::vector<FormFile> files = {};
};

// Gets the body of a successful (2xx) reply chunk by chunk; returning false
// cancels the transfer.
using BodySink = std::function<bool(std::string_view chunk)>;

// How far a transfer has got: body bytes moved each way, the totals when
// known (zero when not), and the average rate so far in bytes per second.
struct TransferProgress {
    std::uint64_t sent = 0;
    std::uint64_t to_send = 0;
    double send_rate = 0;
    std::uint64_t received = 0;
    std::uint64_t to_receive = 0;
    double receive_rate = 0;
};

struct Request {
    std::string method = "GET";  // HEAD sends no body and reads none
    std::string url;
    Headers headers = {};
    std::string body = {};  // sent as it stands; see set_json()
    // Or the body is this file, read while it is sent, so memory stays flat
    // for any size; it must hold the same bytes until the last has left.
    std::filesystem::path body_file = {};
    std::optional<Multipart> form = std::nullopt;
    // Whole request, connection included; zero means no limit.
    std::chrono::milliseconds timeout{0};
    // For transfers that may rightly take long: the request fails once no
    // byte has moved either way for this long, however long the whole takes.
    // Zero means no such bound.
    std::chrono::milliseconds stall_timeout{0};
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    // How long a reply is still waited for once a stop is requested, for a
    // call whose answer must not be lost (what it made could not be found
    // again without it); the reply then comes back and the caller's next wait
    // acts on the stop. Zero ends the transfer at once.
    std::chrono::milliseconds stop_grace{0};
    // Speak HTTP over this unix socket instead of TCP (the URL's host is then a label).
    std::string unix_socket = {};
    // Only for requests without an Authorization header.
    bool follow_redirects = false;
    // A successful reply's body goes here instead of Response::body.
    BodySink on_body = {};
    // Or here, one line at a time (without its "\n" or "\r\n"; the last line
    // also when it has no newline); returning false cancels.
    std::function<bool(std::string_view line)> on_line = {};
    // Polled during the transfer; true cancels it.
    std::function<bool()> cancelled = {};
    // Told how far the transfer has got, often while bytes move and about once
    // a second while none do; on the calling thread.
    std::function<void(const TransferProgress&)> on_progress = {};
    // The most a body kept in Response::body, or one line for on_line, may
    // hold; past it the transfer stops with BeyondLimits. Chunks for on_body
    // (downloads to a file) are not counted.
    std::size_t max_body = k_default_max_body;

    // Sets the body to `value` as JSON text and the matching Content-Type.
    void set_json(const Json& value);
    // Sets the body to the fields as an HTML form (application/x-www-form-urlencoded).
    void set_urlencoded(const std::vector<std::pair<std::string, std::string>>& fields);
};

struct Response {
    long status = 0;
    std::string url;
    Headers headers;  // names in lower case, in the order received
    // The body; for a streamed request only that of a reply that was not a
    // success (at most 1 MiB of it), so the caller can read the error.
    std::string body;

    bool ok() const { return status >= 200 && status < 300; }
    // The first header of that name (any case), if any.
    std::optional<std::string> header(std::string_view name) const;
    // The body parsed as JSON; InvalidJson when it is not, BeyondLimits when
    // it nests too deeply or holds a number too large to read.
    Json json() const;
    // StatusError for a status of 400 or more.
    void raise_for_status() const;
    // The body as an error's detail when it holds no JSON one: plain text as it is; a web page or nothing at
    // all as the status and its reason phrase ("503 Service Unavailable"), never markup.
    std::string body_detail() const;
};

// The standard reason phrase of an HTTP status; empty for one without.
std::string_view reason_phrase(long status);

// Every failure of this library.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The request did not complete: no reply, or the reply was cut off.
class TransportError : public Error {
public:
    enum class Kind {
        connect_failed,  // refused, unreachable, name not found, no such socket
        timed_out,
        other,
    };
    TransportError(Kind kind, const std::string& message) : Error(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// A reply with a status of 400 or more, for callers that treat it as a failure.
class StatusError : public Error {
public:
    StatusError(long status, const std::string& url, std::string body);
    long status() const { return m_status; }
    const std::string& body() const { return m_body; }

private:
    long m_status;
    std::string m_body;
};

// A reply that should have been JSON and was not.
class InvalidJson : public Error {
public:
    using Error::Error;
};

// A reply larger, deeper or with larger numbers than tarvo reads; nothing of
// it reaches the caller. reason() is a predicate for the reply ("is larger
// than 64 MiB"), for callers that name the reply in their own words.
class BeyondLimits : public Error {
public:
    BeyondLimits(const std::string& subject, std::string reason)
        : Error(subject + " " + reason + "."), m_reason(std::move(reason)) {}
    const std::string& reason() const { return m_reason; }

private:
    std::string m_reason;
};

// A file part that did not keep the size it had when the request began (it was cut or
// written to while it was sent), or lost the stamp it was to keep; the transfer stopped
// before the body was complete.
class SourceChanged : public Error {
public:
    using Error::Error;
};

// The caller cancelled the transfer (its sink returned false, or `cancelled` said so).
class Cancelled : public Error {
public:
    using Error::Error;
};

// Sends the request and returns the reply, whatever its status.
Response send(const Request& request);

// Streams a successful reply's body into `dest` through a temporary file
// created beside it, which replaces `dest` only once the whole body is there.
// On any failure, or a reply that is not a success, `dest` is untouched and no
// temporary file remains; the reply is returned with its body for the caller.
Response download(Request request, const std::filesystem::path& dest,
                  std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::owner_write |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::others_read);

// JSON text of `value`; invalid UTF-8 in strings becomes U+FFFD instead of failing.
std::string dump_json(const Json& value);

// Percent-encodes everything but the unreserved characters (RFC 3986), and
// the dots of "." and "..", so the result is safe as one path segment or one
// query value.
std::string encode(std::string_view text);

// Undoes the percent-encoding; a '%' not followed by two hex digits stays as it is.
std::string decode(std::string_view text);

// `url` with the query parameters appended, each name and value encoded.
std::string with_query(std::string url, const std::vector<std::pair<std::string, std::string>>& params);

// The version text of the library underneath ("libcurl/7.88.1 OpenSSL/3.0.11 ...").
std::string library_version();

// `url` with the password of its user part (scheme://user:password@host) shown
// as "***", for messages and diagnostics.
std::string redact(std::string_view url);

// The "Authorization" header carrying a bearer token.
std::pair<std::string, std::string> bearer(std::string_view token);

}  // namespace http
