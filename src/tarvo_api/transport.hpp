#pragma once

// How the platform client reaches the platform: JSON over HTTPS with the
// saved session's bearer token, refreshed once when the platform answers 401,
// and every failure turned into the client's own errors (see
// docs/platform-api.md).

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/http.hpp"
#include "pytext/ordered_json.hpp"
#include "tarvo_api/auth/session.hpp"
#include "tarvo_api/common.hpp"
#include "tarvo_api/contract/shape.hpp"

namespace tarvo_api::transport {

using Json = pytext::ordered_json;
using Query = std::vector<std::pair<std::string, std::string>>;

struct Call {
    std::string method = "GET";
    std::string path;  // made with path()
    Query query = {};
    std::optional<Json> body = std::nullopt;
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    // A multipart body instead of JSON (uploads), files read while they are sent.
    std::optional<http::Multipart> form = std::nullopt;
    // For uploads: the call fails once nothing has moved for this long (zero: no such bound).
    std::chrono::milliseconds stall_timeout{0};
    // false: the request carries no credential at all (the exchange of a
    // cluster's credential for its token).
    bool signed_in = true;
};

// How a client other than the user's signs its requests.
struct ClientOptions {
    // A bearer token used as it is (a cluster's access token) instead of the
    // saved session; a 401 is then a refusal, never a refresh.
    std::optional<std::string> api_key = std::nullopt;
    // Replaces the whole-request time-out of every call.
    std::optional<std::chrono::milliseconds> timeout = std::nullopt;
};

// "/v1/" followed by the segments, each percent-encoded: an id can never add a
// segment or a query, nor remove one (std::invalid_argument for an empty id).
std::string path(std::initializer_list<std::string_view> segments);

class Transport {
public:
    explicit Transport(std::string base_url, ClientOptions options = {})
        : m_base_url(std::move(base_url)), m_options(std::move(options)) {}

    const std::string& base_url() const { return m_base_url; }

    // The reply's JSON; null for a reply without a body. Throws
    // APIStatusError, APIConnectionError, APIResponseError, or AuthError
    // (category "session") when there is no valid session.
    Json call(const Call& call);

private:
    Json exchange(const Call& call);

    std::string m_base_url;
    ClientOptions m_options;
    std::optional<auth::session::Session> m_session;  // read on the first call
};

// What `reader` makes of `reply`; APIResponseError naming `what` when it
// cannot, saying which part of the reply is not what it should be.
template <class Reader>
auto read_with(const Json& reply, std::string_view what, Reader reader) -> decltype(reader(reply)) {
    const auto unexpected = [&](const std::string& why) {
        return common::APIResponseError("The platform's answer to " + std::string(what) +
                                        " is not what tarvo expects (" + why + ")");
    };
    try {
        return reader(reply);
    } catch (const contract::shape::WrongShape& fault) {
        throw unexpected(fault.in(what));
    } catch (const std::exception& error) {
        throw unexpected(error.what());
    }
}

// `reply` read as a record (or a list of them), as read_with() says.
template <class T>
T read(const Json& reply, std::string_view what) {
    return read_with(reply, what, [](const Json& value) { return contract::shape::read<T>(value); });
}

}  // namespace tarvo_api::transport
