#pragma once

// What every faked HTTP peer (the platform, the compute node, the container
// engine) is built on, so that all of them speak one vocabulary:
//
//   peer.route("GET", "/ml/datasets/{dataset}/introspect", "datasets.introspect", handler);
//   peer.script("datasets.introspect", Reply::json({{"detail", "unreadable"}}, 422));
//   peer.refuse("datasets.upload", 503, {{"detail", "busy"}});
//   peer.delay("datasets.delete", 30s);
//   peer.forbid("datasets.delete");
//   ... run the client ...
//   EXPECT_EQ(peer.calls("datasets.introspect").front().params.at("dataset"), uuid);
//
// Operations: each route has the name of the client operation it serves.
// Scripts, refusals, delays, forbids and the journal all speak of operations,
// never of paths.
//
// Patterns: "/v1/organizations/{org}/datasets/{dataset}"; each {name} is one
// path segment, {name*} one or more; they reach the handler decoded, in
// Request::params. The first route whose method and pattern match serves.
//
// Strict by default: when the peer goes away (or at verify()) the test fails
// for every request no route matched, every script, refusal or delay never
// used, and every call of a forbidden operation. A test that really needs
// leniency says so with lenient().
//
// Handlers run on the server's threads; a peer guards its own state.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakes/loopback_server.hpp"
#include "pytext/ordered_json.hpp"

namespace tarvo_fakes {

using Json = pytext::ordered_json;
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
    std::filesystem::path saved;  // where they are kept (empty when the peer keeps no uploads)

    bool is_file() const { return !filename.empty(); }
};

// One request as the peer received it.
struct Request {
    std::string operation;  // "unmatched" when no route matched
    std::string method;
    std::string path;                           // as sent, percent-encoding kept
    std::map<std::string, std::string> params;  // the pattern's {names}, decoded
    Pairs query;                                // decoded, in order
    Pairs headers;                              // names in lower case
    std::vector<FormPart> form;                 // a multipart body
    std::string body;                           // any other body, as received
    // The JSON body, or the fields of a form as an object; null when there are none
    // (and when the body is not JSON: see body_is_bad_json).
    Json fields;
    bool body_is_bad_json = false;

    std::optional<std::string> header(std::string_view name) const;
    std::optional<std::string> query_value(std::string_view name) const;
    const FormPart* part(std::string_view name) const;
    Json json() const;  // the body parsed as JSON; throws when it is not
};

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::string location;                // a redirect's target
    std::chrono::milliseconds delay{0};  // waited before answering (ends early when the peer stops)
    // Sends only this many bytes of the body, then drops the connection; the
    // declared length stays that of the whole body.
    std::optional<std::size_t> cut_after;
    // A body sent in chunks as it is written: `write` returns false once the
    // client is gone; returning false drops the connection without ending the body.
    std::function<bool(const std::function<bool(std::string_view)>& write)> stream;

    // Invalid UTF-8 in the value is sent as U+FFFD, as a real server's encoder would.
    static Reply json(const Json& value, int status = 200);
    static Reply text(std::string body, int status = 200, std::string content_type = "text/plain");
    static Reply html(std::string page, int status = 200);
    static Reply redirect(std::string location);
    static Reply no_content();
    static Reply streamed(std::string content_type,
                          std::function<bool(const std::function<bool(std::string_view)>& write)> produce);
};

class HttpPeer {
public:
    using Handler = std::function<Reply(const Request& request)>;
    // Answers a matched request before any script or route does (a missing
    // credential, say); nothing to say: std::nullopt.
    using Guard = std::function<std::optional<Reply>(const Request& request)>;

    // `name` labels the failures ("fake compute node: ..."); `not_found` answers unmatched requests.
    HttpPeer(std::string name, Reply not_found);
    virtual ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    // 0 binds any free port. Throws when the port is taken.
    void start(int port = 0);
    // Ends waits and stops serving; a peer whose handlers use its own members calls it in its destructor.
    void stop();
    std::string url() const { return m_server.url(); }
    int port() const { return m_server.port(); }

    // Adds a route, or gives an operation already routed a new method, pattern and handler.
    void route(const std::string& method, const std::string& pattern, const std::string& operation, Handler handler);

    // The next `times` requests of `operation` get `reply` instead of the route's answer.
    // Scripts of one operation are used in the order they were given.
    void script(const std::string& operation, Reply reply, int times = 1);
    // The same with an error status and body.
    void refuse(const std::string& operation, int status, const Json& body, int times = 1);
    // The next request of `operation` is answered only after `wait` (nothing is held meanwhile;
    // stopping the peer ends the wait), so a test can act while the client waits.
    void delay(const std::string& operation, std::chrono::milliseconds wait);
    // Any request of `operation` fails the test (and is answered 500).
    void forbid(const std::string& operation);
    // Unmatched requests and unused scripts no longer fail the test.
    void lenient() { m_strict = false; }

    std::vector<Request> journal() const;
    // The calls of `operation` once `count` have come, or the peer stops: a
    // client that gave up on a short time-out may have sent a request that
    // the peer has yet to read. Gives up after a minute, with what came.
    std::vector<Request> await_calls(const std::string& operation, std::size_t count = 1) const;
    std::vector<Request> calls(const std::string& operation) const;
    // Only those whose path named these values ({{"dataset", uuid}}).
    std::vector<Request> calls(const std::string& operation, const std::map<std::string, std::string>& params) const;
    std::vector<Request> unmatched() const { return calls("unmatched"); }

    // What a strict peer would fail the test for, as it stands now.
    std::vector<std::string> problems() const;
    // Fails the current test once for each problem (strict peers only) and forgets them.
    void verify();

    // True once the peer is stopping: a handler that stalls polls it.
    bool stopping() const;
    // Waits up to `duration`, less if the peer stops meanwhile.
    void pause(std::chrono::milliseconds duration) const;

protected:
    void set_guard(Guard guard) { m_guard = std::move(guard); }
    // Where uploaded files are kept (none: they are only counted and hashed).
    void keep_uploads_in(std::optional<std::filesystem::path> folder);

private:
    struct Route {
        std::string method;
        std::regex pattern;
        std::vector<std::string> names;
        std::string operation;
        Handler handler;
    };
    struct Script {
        std::string operation;
        Reply reply;
        int times;
    };

    void serve(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader* reader);
    void read_form(Request& call, const httplib::ContentReader& reader);
    Reply answer(Request& call);

    const std::string m_name;
    const Reply m_not_found;
    Guard m_guard;
    bool m_strict = true;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
    bool m_stopping = false;
    std::optional<std::filesystem::path> m_uploads;
    std::uint64_t m_upload_count = 0;
    std::vector<Route> m_routes;
    std::vector<Script> m_scripts;
    std::map<std::string, std::chrono::milliseconds> m_delays;
    std::set<std::string> m_forbidden;
    std::vector<std::string> m_violations;
    std::vector<Request> m_journal;
    LoopbackServer m_server;
};

}  // namespace tarvo_fakes
