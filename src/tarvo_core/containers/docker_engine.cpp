/*
 * Speaks the engine's HTTP API over a unix socket. Each Client method builds one http::Request
 * against the versioned base path and sends it through call, which pins the socket, sets a default
 * time-out and maps transport failures; a non-success status becomes APIError or NotFound through
 * raise_api_error. Streamed replies take two routes: line-per-event JSON through stream_events,
 * and container logs through LogDemuxer, which splits the framed stream into stdout and stderr
 * pieces. Path pieces from callers pass image_path or container_path first, so a bad reference
 * fails before any request is sent.
 */
#include "tarvo_core/containers/docker_engine.hpp"

#include <algorithm>
#include <cstdlib>

#include "http/http.hpp"
#include "process/process.hpp"
#include "pytext/json.hpp"

namespace tarvo_core::containers::docker_engine {
namespace {

// Used by Client::from_env when DOCKER_HOST is unset or empty.
constexpr const char* k_default_socket = "/var/run/docker.sock";
// Understood by every engine still in use; newer engines answer it as asked.
constexpr const char* k_base = "http://docker/v1.41";
// Applied by call only to requests that set no time-out of their own and are not streamed;
// stop_container adds its own wait on top of it.
constexpr auto k_call_timeout = std::chrono::minutes(2);
// A create's answer is its container's only handle: after a Ctrl-C the engine
// is given this long to give it, so what it made can be removed again.
constexpr auto k_create_stop_grace = std::chrono::seconds(10);

// An image reference goes into the path as it stands (engines read the rest of
// the path as the name), so only the characters of a reference may pass.
std::string image_path(std::string_view ref) {
    // Rejects empty text, a leading '/' and any '..', so a reference cannot climb to another path
    // of the API; e.g. "library/ubuntu:22.04" passes, "../containers" throws.
    bool ok = !ref.empty() && ref.front() != '/' && ref.find("..") == std::string_view::npos;
    for (const char c : ref) {
        // Any character outside letters, digits and . _ - / : @ fails the reference, e.g. a space,
        // '?' or '#'.
        ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-' || c == '/' || c == ':' || c == '@');
    }
    if (!ok) throw std::invalid_argument("not an image reference: '" + std::string(ref) + "'");
    return std::string(ref);
}

std::string container_path(std::string_view id) {
    // An empty id is refused before any request is made.
    if (id.empty()) throw std::invalid_argument("no container named");
    return http::encode(id);
}

// The engine's message from an error reply ({"message": "..."}), else its body.
std::string explanation_of(const http::Response& response) {
    // A body that is not JSON makes response.json() throw http::Error, which falls through to the
    // raw body.
    try {
        const http::Json body = response.json();
        if (body.is_object() && body.contains("message") && body["message"].is_string())
            return body["message"].get<std::string>();
    } catch (const http::Error&) {
    }
    // Trailing line ends are cut so the text reads as one line inside the exception message.
    std::string text = response.body;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

[[noreturn]] void raise_api_error(const http::Response& response) {
    const std::string explanation = explanation_of(response);
    // E.g. a 409 whose message is "conflict" gives "409 from the container engine: conflict"; with
    // no explanation the colon part is left off.
    const std::string what = std::to_string(response.status) + " from the container engine" +
                             (explanation.empty() ? std::string() : ": " + explanation);
    // A container removed while it is being inspected can come back as a 500
    // that names it missing rather than a 404: it is gone all the same.
    if (response.status == 404 ||
        (response.status == 500 && explanation.find("no such container") != std::string::npos))
        throw NotFound(response.status, explanation, what);
    throw APIError(response.status, explanation, what);
}

std::vector<std::string> tags_of(const Json& attrs) {
    std::vector<std::string> tags;
    const auto found = attrs.find("RepoTags");
    if (found == attrs.end() || !found->is_array()) return tags;
    for (const auto& tag : *found) {
        if (tag.is_string() && tag.get_ref<const std::string&>() != "<none>:<none>")
            tags.push_back(tag.get<std::string>());
    }
    return tags;
}

// Tags are read before attrs is moved into the image.
Image image_from(Json attrs) {
    Image image;
    image.tags = tags_of(attrs);
    image.attrs = std::move(attrs);
    return image;
}

// Splits the engine's multiplexed log stream (an 8-byte header per frame:
// stream, three zero bytes, big-endian length) into its two streams, handing
// a frame's bytes on as they come, so that none is held whatever its length.
// A container with a terminal sends plain text instead.
class LogDemuxer {
public:
    // Only a reference to the sink is kept, so the callback must outlive the demuxer;
    // stream_container_logs keeps both alive for the whole request.
    explicit LogDemuxer(const std::function<void(LogStream, std::string_view)>& sink) : m_sink(sink) {}

    // Trace for bytes 01 00 00 00 00 00 00 05 then "hello": the first four bytes mark the log as
    // framed, the full header sets stdout and m_left to 5, and the next turn hands "hello" on. A
    // header split across chunks is completed on later calls.
    void feed(std::string_view data) {
        while (!data.empty()) {
            // Once a log is known to be plain, every later byte goes to stdout untouched.
            if (m_plain.value_or(false)) {
                m_sink(LogStream::out, data);
                return;
            }
            if (m_left > 0) {
                // Takes no more than the frame still owes, so the rest of the chunk starts the
                // next header.
                const std::string_view piece = data.substr(0, m_left);
                m_sink(m_stream, piece);
                m_left -= piece.size();
                data.remove_prefix(piece.size());
                continue;
            }
            // Fills the header buffer up to eight bytes; a chunk that ends early leaves it partial
            // for the next feed.
            const std::size_t taken = std::min(data.size(), k_header_size - m_header.size());
            m_header.append(data.substr(0, taken));
            data.remove_prefix(taken);
            const auto b = [&](std::size_t i) {
                return static_cast<std::size_t>(static_cast<unsigned char>(m_header[i]));
            };
            // The kind is decided once, from the first four bytes: a stream byte above 2 or any
            // non-zero padding byte means plain text, and the bytes held so far are handed on as
            // stdout before the rest.
            if (!m_plain && m_header.size() >= 4) {
                m_plain = !(b(0) <= 2 && b(1) == 0 && b(2) == 0 && b(3) == 0);
                if (*m_plain) {
                    m_sink(LogStream::out, m_header);
                    m_header.clear();
                    continue;
                }
            }
            if (m_header.size() < k_header_size) continue;
            // Stream byte 2 is stderr; 0 and 1 both go to stdout.
            m_stream = b(0) == 2 ? LogStream::err : LogStream::out;
            // E.g. length bytes 00 00 01 00 give 256.
            m_left = (b(4) << 24) | (b(5) << 16) | (b(6) << 8) | b(7);
            m_header.clear();
        }
    }

    // A log too short to tell its kind is plain text.
    void finish() {
        // Only an undecided log, fewer than four bytes in all, has its held bytes handed on here.
        if (!m_plain && !m_header.empty()) m_sink(LogStream::out, m_header);
    }

private:
    static constexpr std::size_t k_header_size = 8;

    const std::function<void(LogStream, std::string_view)>& m_sink;
    // Empty until four bytes have been seen; then true for plain text, false for framed.
    std::optional<bool> m_plain;
    std::string m_header;  // of the frame that comes next, as far as it came
    LogStream m_stream = LogStream::out;
    std::size_t m_left = 0;  // bytes of the current frame still to come
};

}  // namespace

// The full message goes to the base class; the status and the engine's own explanation are kept
// apart for callers that test them.
APIError::APIError(long status_code, std::string explanation, const std::string& what)
    : DockerException(what), m_status(status_code), m_explanation(std::move(explanation)) {}

// An empty string when the record has no string Id.
std::string Image::id() const {
    const auto found = attrs.find("Id");
    return found != attrs.end() && found->is_string() ? found->get<std::string>() : std::string();
}

Client::Client(std::string socket_path) : m_socket(std::move(socket_path)) {}

Client Client::from_env() {
    const char* host = std::getenv("DOCKER_HOST");
    if (host == nullptr || *host == '\0') return Client(k_default_socket);
    constexpr std::string_view k_unix = "unix://";
    const std::string_view value(host);
    if (value.substr(0, k_unix.size()) != k_unix || value.size() == k_unix.size())
        throw DockerException("DOCKER_HOST=" + std::string(value) +
                              ": only a local engine on a unix socket (unix:///path) is supported");
    return Client(std::string(value.substr(k_unix.size())));
}

namespace {

// Every request passes here: a plain request gets the two-minute default while streams run as long
// as they need, and the http layer's cancellation and transport failures become this namespace's
// exceptions. A non-success status is returned, not thrown, so each caller picks which statuses it
// accepts.
http::Response call(const std::string& socket, http::Request request) {
    request.unix_socket = socket;
    if (request.timeout.count() == 0 && !request.on_body && !request.on_line) request.timeout = k_call_timeout;
    try {
        return http::send(request);
    } catch (const http::Cancelled& e) {
        throw Cancelled(std::string("cancelled: ") + e.what());
    } catch (const http::TransportError& e) {
        throw DockerException("cannot talk to the container engine at " + socket + ": " + e.what());
    }
}

// For calls where any non-success status is an error.
http::Response checked(const std::string& socket, http::Request request) {
    http::Response response = call(socket, std::move(request));
    if (!response.ok()) raise_api_error(response);
    return response;
}

// Sends a request whose reply is a stream of JSON events, one per line.
http::Response stream_events(const std::string& socket, http::Request request, std::string_view what,
                             const std::function<void(const Json&)>& on_event) {
    // The handler captures what and on_event by reference; call is synchronous, so both outlive
    // every line.
    request.on_line = [&](std::string_view line) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty()) return true;
        const auto unreadable = [&] {
            // Only the first 200 bytes of the line go into the message, keeping a huge line out of
            // it.
            return DockerException("unreadable " + std::string(what) +
                                   " event from the container engine: " + std::string(line.substr(0, 200)));
        };
        Json event;
        try {
            // A syntax error and the JSON reader's limit error both come out as the same
            // DockerException.
            event = pytext::json_loads(line);
        } catch (const Json::parse_error&) {
            throw unreadable();
        } catch (const pytext::JsonLimitError&) {
            throw unreadable();
        }
        // An exception from on_event leaves this handler and ends the request, reaching the caller
        // of pull or build_image.
        on_event(event);
        return true;
    };
    // The status is not checked here: pull and build_image check it once the stream has ended.
    return call(socket, std::move(request));
}

// An answer that cannot be read as JSON becomes a DockerException naming the parse error.
Json json_of(const http::Response& response) {
    try {
        return response.json();
    } catch (const http::Error& e) {
        throw DockerException(std::string("unreadable answer from the container engine: ") + e.what());
    }
}

}  // namespace

// Uses call rather than checked, so an error status still returns true; only a DockerException
// such as an unreachable socket gives false.
bool Client::answers() const {
    try {
        call(m_socket, {.url = std::string(k_base) + "/_ping"});
        return true;
    } catch (const DockerException&) {
        return false;
    }
}

Image Client::inspect_image(std::string_view ref) const {
    const auto response = checked(m_socket, {.url = std::string(k_base) + "/images/" + image_path(ref) + "/json"});
    return image_from(json_of(response));
}

std::vector<Image> Client::list_images(std::string_view repository) const {
    // E.g. repository "tarvo/historian" sends filters={"reference":["tarvo/historian"]}, which the
    // engine matches under any tag.
    const Json filters = {{"reference", {std::string(repository)}}};
    const auto response = checked(
        m_socket, {.url = http::with_query(std::string(k_base) + "/images/json", {{"filters", filters.dump()}})});
    const Json listed = json_of(response);
    std::vector<Image> images;
    // Anything other than an array reads as no images; entries without a string Id are skipped.
    if (!listed.is_array()) return images;
    for (const auto& entry : listed) {
        if (!entry.is_object() || !entry.contains("Id") || !entry["Id"].is_string()) continue;
        // The list holds fewer facts (and "Created" as a number): read each image whole.
        try {
            // One more request per image; an image gone between list and inspect is left out
            // rather than failing the whole list.
            images.push_back(inspect_image(entry["Id"].get<std::string>()));
        } catch (const NotFound&) {
            // removed since it was listed
        }
    }
    return images;
}

void Client::tag_image(std::string_view ref, std::string_view repository, std::string_view tag) const {
    checked(m_socket, {.method = "POST",
                       .url = http::with_query(std::string(k_base) + "/images/" + image_path(ref) + "/tag",
                                               {{"repo", std::string(repository)}, {"tag", std::string(tag)}})});
}

void Client::pull(std::string_view repository, std::string_view tag, const PullOptions& options,
                  const PullEventHandler& on_event) const {
    std::vector<std::pair<std::string, std::string>> query = {{"fromImage", std::string(repository)},
                                                              {"tag", std::string(tag)}};
    if (!options.platform.empty()) query.emplace_back("platform", options.platform);
    http::Request request{.method = "POST", .url = http::with_query(std::string(k_base) + "/images/create", query)};
    // The http layer polls this while the stream runs; when it returns true, call throws
    // Cancelled.
    request.cancelled = options.cancelled;
    const auto response = stream_events(m_socket, std::move(request), "pull", on_event);
    // A refusal such as an unknown repository arrives as the status once the stream ends; error
    // events inside a successful stream are left to the handler.
    if (!response.ok()) raise_api_error(response);
}

void Client::build_image(const std::filesystem::path& context, const BuildOptions& options,
                         const BuildEventHandler& on_event) const {
    // The tag goes through image_path so a bad one fails before the context is sent; rm and
    // forcerm ask the engine to remove intermediate containers, forcerm also after a failed build.
    std::vector<std::pair<std::string, std::string>> query = {
        {"t", image_path(options.tag)}, {"rm", "1"}, {"forcerm", "1"}};
    if (!options.dockerfile.empty()) query.emplace_back("dockerfile", options.dockerfile);
    if (!options.platform.empty()) query.emplace_back("platform", options.platform);
    http::Request request{.method = "POST", .url = http::with_query(std::string(k_base) + "/build", query)};
    request.headers.emplace_back("Content-Type", "application/x-tar");
    request.body_file = context;
    request.cancelled = options.cancelled;
    const auto response = stream_events(m_socket, std::move(request), "build", on_event);
    if (!response.ok()) raise_api_error(response);
}

void Client::remove_image(std::string_view ref, bool force) const {
    std::string url = std::string(k_base) + "/images/" + image_path(ref);
    // Without force the query is left off and the engine's default applies.
    if (force) url = http::with_query(url, {{"force", "1"}});
    checked(m_socket, {.method = "DELETE", .url = url});
}

std::string Client::create_container(const ContainerConfig& config, std::string_view name) const {
    // Optional fields are left out when empty so the engine falls back to the image's own
    // settings.
    Json body = {{"Image", config.image}};
    if (!config.cmd.empty()) body["Cmd"] = config.cmd;
    if (!config.env.empty()) body["Env"] = config.env;
    if (!config.labels.empty()) body["Labels"] = config.labels;
    // HostConfig is always sent, as an empty object when nothing is bound, published or
    // auto-removed.
    Json host = Json::object();
    if (!config.ports.empty()) {
        Json exposed = Json::object();
        Json bindings = Json::object();
        for (const auto& [port, host_port] : config.ports) {
            exposed[port] = Json::object();
            bindings[port] = Json::array(
                {{{"HostIp", config.host_ip}, {"HostPort", host_port == 0 ? "" : std::to_string(host_port)}}});
        }
        body["ExposedPorts"] = exposed;
        host["PortBindings"] = bindings;
    }
    if (!config.binds.empty()) host["Binds"] = config.binds;
    if (config.auto_remove) host["AutoRemove"] = true;
    body["HostConfig"] = host;
    http::Request request{.method = "POST", .url = std::string(k_base) + "/containers/create"};
    if (!name.empty()) request.url = http::with_query(request.url, {{"name", std::string(name)}});
    // A create already sent may finish for up to ten seconds after a stop request, so its id still
    // comes back and the container can be removed.
    request.stop_grace = k_create_stop_grace;
    request.set_json(body);
    const Json created = json_of(checked(m_socket, std::move(request)));
    // A success whose body lacks a string Id is an engine failure; an empty id is never returned.
    if (!created.is_object() || !created.contains("Id") || !created["Id"].is_string())
        throw DockerException("the container engine created a container without telling its id");
    return created["Id"].get<std::string>();
}

void Client::start_container(std::string_view id) const {
    // 304: already running.
    const auto response =
        call(m_socket, {.method = "POST", .url = std::string(k_base) + "/containers/" + container_path(id) + "/start"});
    if (!response.ok() && response.status != 304) raise_api_error(response);
}

void Client::stop_container(std::string_view id, std::chrono::seconds timeout) const {
    http::Request request{.method = "POST",
                          .url = http::with_query(std::string(k_base) + "/containers/" + container_path(id) + "/stop",
                                                  {{"t", std::to_string(timeout.count())}})};
    // The HTTP wait covers the engine's own stop wait plus the usual two minutes, e.g. 130 seconds
    // for a timeout of 10.
    request.timeout = k_call_timeout + timeout;
    // 304: already stopped.
    const auto response = call(m_socket, std::move(request));
    if (!response.ok() && response.status != 304) raise_api_error(response);
}

void Client::remove_container(std::string_view id, bool force) const {
    // v=true also removes the container's anonymous volumes; force=true kills a running container
    // first.
    checked(m_socket, {.method = "DELETE",
                       .url = http::with_query(std::string(k_base) + "/containers/" + container_path(id),
                                               {{"force", force ? "true" : "false"}, {"v", "true"}})});
}

Json Client::inspect_container(std::string_view id) const {
    return json_of(checked(m_socket, {.url = std::string(k_base) + "/containers/" + container_path(id) + "/json"}));
}

std::vector<Json> Client::list_containers(const Json& filters, bool all) const {
    std::vector<std::pair<std::string, std::string>> query = {{"all", all ? "true" : "false"}};
    // An empty filter object is left out of the query; an answer that is not an array gives an
    // empty list.
    if (!filters.empty()) query.emplace_back("filters", filters.dump());
    const Json listed =
        json_of(checked(m_socket, {.url = http::with_query(std::string(k_base) + "/containers/json", query)}));
    std::vector<Json> out;
    if (listed.is_array()) {
        for (const auto& entry : listed) out.push_back(entry);
    }
    return out;
}

std::string Client::container_logs(std::string_view id) const {
    std::string text;
    // Not followed, so it ends at the log's current end; the stream tag is dropped and both
    // streams are appended in arrival order.
    stream_container_logs(id, false, [&](LogStream, std::string_view chunk) { text.append(chunk); });
    return text;
}

void Client::stream_container_logs(std::string_view id, bool follow,
                                   const std::function<void(LogStream, std::string_view)>& on_output,
                                   const std::function<bool()>& cancelled) const {
    // Holds a reference to on_output, which lives for this whole call.
    LogDemuxer demuxer(on_output);
    http::Request request{
        .url = http::with_query(std::string(k_base) + "/containers/" + container_path(id) + "/logs",
                                {{"stdout", "true"}, {"stderr", "true"}, {"follow", follow ? "true" : "false"}})};
    request.cancelled = cancelled;
    // Each body chunk is demuxed as it arrives, so nothing of the log is held beyond a partial
    // header.
    request.on_body = [&](std::string_view chunk) {
        demuxer.feed(chunk);
        return true;
    };
    const auto response = call(m_socket, std::move(request));
    // Checked only after the body has been consumed; finish runs only on success.
    if (!response.ok()) raise_api_error(response);
    demuxer.finish();
}

void Client::stream_ended_container_logs(std::string_view id,
                                         const std::function<void(LogStream, std::string_view)>& on_output) const {
    // The patience runs from the log's first bytes: an engine slow to answer,
    // on a loaded machine, is waited for as for any call.
    const auto asked = std::chrono::steady_clock::now();
    // Set by the first chunk handed on; from then the shorter patience counts.
    std::optional<std::chrono::steady_clock::time_point> answered;
    const auto take = [&](LogStream stream, std::string_view chunk) {
        if (!answered) answered = std::chrono::steady_clock::now();
        on_output(stream, chunk);
    };
    const auto patience_over = [&] {
        const auto now = std::chrono::steady_clock::now();
        // Before any bytes, gives up after k_call_timeout from the request; after the first bytes,
        // once process::k_output_end_patience has passed since them, even if more keep coming.
        return answered ? now - *answered >= process::k_output_end_patience : now - asked >= k_call_timeout;
    };
    // The stop that patience_over triggers comes out as Cancelled and is swallowed, so the caller
    // keeps what arrived; other errors still propagate.
    try {
        stream_container_logs(id, true, take, patience_over);
    } catch (const Cancelled&) {
        // What came within the patience is the log: something still holds it open.
    }
}

}  // namespace tarvo_core::containers::docker_engine
