/*
 * Asks an image's registry, through the v2 HTTP API, which manifest digest a reference names right
 * now. remote_image_digest builds a Lookup, which splits the reference, works out the registry
 * host and the repository path inside it, and sends a manifest HEAD. On a 401 it reads the Bearer
 * challenge, gets an anonymous pull token from a process-wide cache keyed by realm, service and
 * scope, and retries. The digest comes from the Docker-Content-Digest header, or from hashing a
 * GET's body when that header is missing. Reference, HTTP and transport failures all leave as
 * RegistryError.
 */
#include "tarvo_core/containers/registry.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "digest/digest.hpp"
#include "http/http.hpp"
#include "pytext/str.hpp"
#include "tarvo_core/containers/images.hpp"

namespace tarvo_core::containers::registry {
namespace {

// The host used for every repository whose first segment is not a registry host.
constexpr const char* k_docker_hub = "registry-1.docker.io";
constexpr auto k_timeout = std::chrono::seconds(30);
// Manifest lists and indexes first: their digest is what an engine records
// for a multi-platform image.
constexpr const char* k_accept =
    "application/vnd.docker.distribution.manifest.list.v2+json, application/vnd.oci.image.index.v1+json, "
    "application/vnd.docker.distribution.manifest.v2+json, application/vnd.oci.image.manifest.v1+json";

struct Location {
    std::string host;
    std::string path;  // the repository's name inside the registry
    // True only for loopback hosts written in the name itself; Docker Hub and every other host use
    // HTTPS.
    bool plain_http = false;
};

bool is_loopback(std::string_view host) {
    if (host.starts_with("[::1]")) return true;
    const std::string_view name = host.substr(0, host.find(':'));
    return name == "localhost" || name.starts_with("127.");
}

Location locate(const std::string& repository) {
    const auto slash = repository.find('/');
    const std::string first = repository.substr(0, slash);
    // The first segment counts as a host only when something follows it and it contains a dot or a
    // colon, or is "localhost". So "org/app" stays "org/app" on Docker Hub, and a bare "redis"
    // becomes "library/redis" there.
    if (slash != std::string::npos &&
        (first.find('.') != std::string::npos || first.find(':') != std::string::npos || first == "localhost")) {
        // Registries on this machine speak plain HTTP, as engines assume too.
        return {first, repository.substr(slash + 1), is_loopback(first)};
    }
    return {k_docker_hub, slash == std::string::npos ? "library/" + repository : repository, false};
}

// The parameters of a `WWW-Authenticate: Bearer k="v",...` challenge.
std::map<std::string, std::string> bearer_challenge(std::string_view header) {
    std::map<std::string, std::string> out;
    constexpr std::string_view k_scheme = "bearer ";
    // The scheme is compared without regard to case and must be followed by a space; any other
    // scheme, such as Basic, yields an empty map.
    if (header.size() < k_scheme.size()) return out;
    for (std::size_t i = 0; i < k_scheme.size(); ++i) {
        if (pytext::ascii_lower(header[i]) != k_scheme[i]) return out;
    }
    std::string_view rest = header.substr(k_scheme.size());
    while (!rest.empty()) {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == ',')) rest.remove_prefix(1);
        const auto eq = rest.find('=');
        if (eq == std::string_view::npos) break;
        const std::string key(rest.substr(0, eq));
        rest.remove_prefix(eq + 1);
        std::string value;
        if (!rest.empty() && rest.front() == '"') {
            rest.remove_prefix(1);
            const auto end = rest.find('"');
            value = std::string(rest.substr(0, end));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        } else {
            const auto end = rest.find(',');
            value = std::string(rest.substr(0, end));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        }
        // A repeated key keeps its last value.
        out[key] = value;
    }
    return out;
}

// Anonymous pull tokens, shared by every thread and kept until shortly
// before they expire. Lookups of one repository that start together wait for
// one token instead of each asking for their own.
struct TokenSlot {
    // Held across the token request, so concurrent lookups with the same key wait for the first
    // one's result instead of each asking for their own.
    std::mutex mutex;
    std::string token;
    // Set ten seconds before the end of the lifetime the token service states.
    std::chrono::steady_clock::time_point expires;
};

// Slots are created on first use and never removed. The static mutex guards only the map, and the
// returned shared_ptr keeps the slot alive after that mutex is released.
std::shared_ptr<TokenSlot> token_slot(const std::tuple<std::string, std::string, std::string>& key) {
    static std::mutex mutex;
    static std::map<std::tuple<std::string, std::string, std::string>, std::shared_ptr<TokenSlot>> slots;
    std::lock_guard lock(mutex);
    auto& slot = slots[key];
    if (!slot) slot = std::make_shared<TokenSlot>();
    return slot;
}

// The fallback digest: the SHA-256 of the manifest bytes as received.
std::string sha256_digest(std::string_view data) { return "sha256:" + digest::sha256_hex(data); }

class Lookup {
public:
    // split_ref throws std::invalid_argument for a bad reference; remote_image_digest turns that
    // into RegistryError.
    explicit Lookup(std::string_view ref) : m_ref(ref) {
        std::string tag;
        std::tie(m_repository, tag) = images::split_ref(ref);
        m_location = locate(m_repository);
        m_tag = tag;
    }

    std::string digest() {
        // Otherwise the first HEAD is sent without a token. A 401 leads to one token and one
        // retried HEAD, and a successful reply that lacks the digest header is repeated as a GET,
        // whose body can then be hashed.
        if (m_tag.rfind("sha256:", 0) == 0) return m_tag;  // a reference by digest names itself
        http::Response response = manifest("HEAD", std::nullopt);
        if (response.status == 401) {
            const std::string token = token_for(response);
            response = manifest("HEAD", token);
            if (response.ok() && !response.header("docker-content-digest")) response = manifest("GET", token);
        } else if (response.ok() && !response.header("docker-content-digest")) {
            response = manifest("GET", std::nullopt);
        }
        if (!response.ok()) {
            throw RegistryError("registry " + m_location.host + " answered " + std::to_string(response.status) +
                                " for " + m_ref);
        }
        // An empty header value counts as a missing one and falls through to hashing the body.
        if (const auto digest = response.header("docker-content-digest"); digest && !digest->empty()) return *digest;
        return sha256_digest(response.body);
    }

private:
    std::string base() const { return (m_location.plain_http ? "http://" : "https://") + m_location.host; }

    http::Response manifest(const std::string& method, const std::optional<std::string>& token) const {
        // The tag, or the digest standing in for it, goes through http::encode before it joins the
        // path.
        http::Request request{.method = method,
                              .url = base() + "/v2/" + m_location.path + "/manifests/" + http::encode(m_tag),
                              .headers = {{"Accept", k_accept}}};
        if (token) request.headers.push_back(http::bearer(*token));
        request.timeout = k_timeout;
        return send(request);
    }

    // Only TransportError is rewrapped here with the host's name; other http::Error types reach
    // remote_image_digest.
    http::Response send(const http::Request& request) const {
        try {
            return http::send(request);
        } catch (const http::TransportError& e) {
            throw RegistryError("cannot reach registry " + m_location.host + ": " + e.what());
        }
    }

    std::string token_for(const http::Response& refusal) const {
        auto challenge = bearer_challenge(refusal.header("www-authenticate").value_or(""));
        const std::string realm = challenge["realm"];
        // A realm that is not an http(s) URL, which includes a missing challenge, ends the lookup,
        // because this code holds no credentials to offer.
        if (realm.rfind("https://", 0) != 0 && realm.rfind("http://", 0) != 0)
            throw RegistryError("registry " + m_location.host + " asks for credentials for " + m_ref);
        const std::string service = challenge["service"];
        // Without a scope in the challenge, pull access to this repository's path is requested.
        const std::string scope =
            challenge["scope"].empty() ? "repository:" + m_location.path + ":pull" : challenge["scope"];
        const std::shared_ptr<TokenSlot> slot = token_slot(std::make_tuple(realm, service, scope));
        std::lock_guard lock(slot->mutex);
        // A cached token is reused only before its shortened expiry. The slot lock stays held
        // through the request below, so one fetch serves every waiter.
        if (!slot->token.empty() && slot->expires > std::chrono::steady_clock::now()) return slot->token;
        std::vector<std::pair<std::string, std::string>> query;
        if (!service.empty()) query.emplace_back("service", service);
        query.emplace_back("scope", scope);
        http::Request request{.url = http::with_query(realm, query)};
        request.timeout = k_timeout;
        const http::Response response = send(request);
        if (!response.ok()) {
            throw RegistryError("registry " + m_location.host + " refused a token for " + m_ref + " (status " +
                                std::to_string(response.status) + ")");
        }
        http::Json body;
        try {
            body = response.json();
        } catch (const http::Error&) {
            throw RegistryError("registry " + m_location.host + " sent an unreadable token");
        }
        std::string token;
        // "token" is preferred; "access_token" is read only when "token" is absent, empty or not a
        // string.
        for (const char* name : {"token", "access_token"}) {
            if (token.empty() && body.contains(name) && body[name].is_string()) token = body[name].get<std::string>();
        }
        if (token.empty()) throw RegistryError("registry " + m_location.host + " sent no token");
        // The lifetime defaults to 60 seconds and a negative value counts as zero. Ten seconds are
        // taken off, so with expires_in 300 the token is reused for 290 seconds, and a token with
        // 10 seconds or less is never reused.
        long lifetime = 60;
        if (body.contains("expires_in") && body["expires_in"].is_number_integer())
            lifetime = std::max(0L, body["expires_in"].get<long>());
        slot->token = token;
        slot->expires = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(0L, lifetime - 10));
        return token;
    }

    // The reference as written, kept for error messages.
    std::string m_ref;
    std::string m_repository;
    std::string m_tag;
    Location m_location;
};

}  // namespace

// Turns a malformed reference and any HTTP library error that escapes Lookup into RegistryError,
// so callers catch a single type.
std::string remote_image_digest(std::string_view ref) {
    try {
        return Lookup(ref).digest();
    } catch (const std::invalid_argument& e) {
        throw RegistryError(e.what());
    } catch (const http::Error& e) {
        throw RegistryError(std::string("registry lookup for ") + std::string(ref) + " failed: " + e.what());
    }
}

}  // namespace tarvo_core::containers::registry
