/*
 * Builds platform addresses and performs each call. A call attaches credentials, sends the
 * request, retries once after refreshing a saved session on a 401, and turns every failure into
 * the client's own error types. call wraps exchange only to turn a reply beyond the HTTP layer's
 * limits into an APIResponseError. exchange owns the session, loading it on the first signed call
 * and replacing it after a refresh, and refusal turns any status of 400 or more into an
 * APIStatusError.
 */
#include "tarvo_api/transport.hpp"

#include <stdexcept>

#include "http/http.hpp"
#include "pytext/str.hpp"
#include "tarvo_api/auth/auth.hpp"

#ifndef TARVO_VERSION
// Used when the build defines no version, so the User-Agent header always carries one.
#define TARVO_VERSION "0"
#endif

namespace tarvo_api::transport {
namespace {

// Upper bound on the characters of a raw reply body quoted in an error.
constexpr std::size_t k_detail_limit = 500;

std::string trimmed(std::string_view text) { return std::string(pytext::ascii_trim(text).substr(0, k_detail_limit)); }

// Prefers the JSON detail (a string as it is, any other value re-serialized) and a string code. A
// body that is not JSON, or has no usable detail, falls back to the trimmed raw body.
common::APIStatusError refusal(const http::Response& reply) {
    std::string detail;
    std::optional<std::string> code;
    try {
        const Json body = reply.json();
        if (body.is_object()) {
            if (const auto it = body.find("detail"); it != body.end() && !it->is_null()) {
                detail = it->is_string() ? it->get<std::string>() : http::dump_json(*it);
            }
            if (const auto it = body.find("code"); it != body.end() && it->is_string()) code = it->get<std::string>();
        }
    } catch (const http::InvalidJson&) {
    }
    if (detail.empty()) detail = trimmed(reply.body_detail());
    return common::APIStatusError(static_cast<int>(reply.status), detail, code);
}

}  // namespace

std::string path(std::initializer_list<std::string_view> segments) {
    // Every segment is percent-encoded on its own, so an id containing '/' or '?' stays inside its
    // one segment.
    std::string out = "/v1";
    for (const std::string_view segment : segments) {
        // An empty id would leave "/datasets/": the whole collection, not one record.
        if (segment.empty()) throw std::invalid_argument("An empty id cannot name a record of the platform.");
        out += "/" + http::encode(segment);
    }
    return out;
}

Json Transport::call(const Call& call) {
    try {
        return exchange(call);
    } catch (const http::BeyondLimits& error) {
        throw common::APIResponseError("The platform's answer to " + call.method + " " + call.path + " " +
                                       error.reason() + ".");
    }
}

Json Transport::exchange(const Call& call) {
    // An api_key replaces the session entirely, and an unsigned call never touches the session
    // store.
    const bool with_session = call.signed_in && !m_options.api_key;
    if (with_session && !m_session) m_session = auth::session::load(m_base_url);
    if (with_session && !m_session) throw auth::auth::AuthError(auth::auth::k_not_logged_in, "session");

    http::Request request{.method = call.method,
                          .url = http::with_query(m_base_url + call.path, call.query),
                          .timeout = m_options.timeout.value_or(call.timeout)};
    if (call.body) request.set_json(*call.body);
    request.form = call.form;
    request.stall_timeout = call.stall_timeout;
    // Headers go onto a fresh copy each time, so the retry after a refresh carries only the new
    // token, never two.
    const auto send = [&] {
        http::Request signed_request = request;
        signed_request.headers.emplace_back("Accept", "application/json");
        signed_request.headers.emplace_back("User-Agent", "tarvo/" TARVO_VERSION);
        if (with_session)
            signed_request.headers.push_back(http::bearer(m_session->access_token));
        else if (call.signed_in)
            signed_request.headers.push_back(http::bearer(*m_options.api_key));
        try {
            return http::send(signed_request);
        } catch (const http::TransportError& error) {
            throw common::APIConnectionError("Could not reach the platform at " + http::redact(m_base_url) + ": " +
                                             error.what());
        }
    };

    http::Response reply = send();
    // Only a session is refreshed, and only once; a second 401 means the refreshed session is
    // refused too.
    if (reply.status == 401 && with_session) {
        m_session = auth::auth::refresh(auth::auth::get_oauth_config(m_base_url), *m_session);
        reply = send();
        if (reply.status == 401) throw auth::auth::AuthError(auth::auth::k_session_expired, "session");
    }
    if (reply.status >= 400) throw refusal(reply);
    // Redirects are not followed (the bearer token must not travel on), and
    // an empty 3xx must never pass for "completion".
    if (!reply.ok()) {
        const std::string target = reply.header("location").value_or("");
        throw common::APIResponseError("The platform at " + http::redact(m_base_url) + " answered " + call.method +
                                       " " + call.path + " with status " + std::to_string(reply.status) +
                                       (target.empty() ? "" : " (to " + target.substr(0, target.find('?')) + ")") +
                                       "; tarvo follows no redirects.");
    }
    // A body of nothing but whitespace counts as no body and yields null JSON.
    if (reply.body.find_first_not_of(" \t\r\n") == std::string::npos) return Json();
    try {
        return reply.json();
    } catch (const http::InvalidJson&) {
        throw common::APIResponseError("The platform's answer to " + call.method + " " + call.path + " is not JSON");
    }
}

}  // namespace tarvo_api::transport
