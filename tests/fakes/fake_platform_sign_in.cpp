// The fake platform's sign-in: an authorization server for the code flow with
// PKCE, its token and revocation endpoints, and the onboarding page.

#include <regex>

#include "fakes/fake_platform.hpp"
#include "http/http.hpp"
#include "tarvo_api/auth/auth.hpp"

namespace tarvo_fakes {
namespace {

using Json = FakePlatform::Json;

// Fakes an OAuth authorization server for the "tarvo-cli" client using the PKCE code flow. The
// authorize route checks the request, stores a one-time code in state["codes"] together with its
// challenge and redirect, and redirects back to a loopback callback. The token route exchanges
// that code, or a refresh token, for bearer tokens. Issued tokens are recorded in state["tokens"]
// and state["refreshTokens"], and revoked ones in state["revoked"]. Tests steer the flow through
// the state: an "authorize" entry with an "error" fails the next authorization once, and
// "rotateRefreshTokens" makes each refresh token single-use.
constexpr const char* k_client_id = "tarvo-cli";

std::string field(const Request& request, const char* name) {
    // Body fields win whenever the body parsed to an object, as a form post or JSON does;
    // otherwise the query string is used, which is how the GET authorize call is read. A missing
    // name gives an empty string.
    if (request.fields.is_object()) return request.fields.value(name, "");
    return request.query_value(name).value_or("");
}

Reply oauth_error(const std::string& error, const std::string& description) {
    return Reply::json({{"error", error}, {"error_description", description}}, 400);
}

Reply page(int status, const std::string& text) {
    return Reply::html("<html><body>" + text + "</body></html>", status);
}

void erase_value(Json& list, const std::string& value) {
    // erase returns the next element, so the iterator advances only when nothing was removed.
    // Every equal entry goes, duplicates included.
    for (auto it = list.begin(); it != list.end();) it = *it == value ? list.erase(it) : it + 1;
}

// An empty refresh argument mints and records a new refresh token. A given one is echoed back
// without being recorded again, so the list never grows on reuse. For example, n = 7 yields
// "access-7", plus "refresh-7" when one is minted.
Json issue(Json& state, const std::string& refresh) {
    const long long n = next_number(state);
    const std::string access = "access-" + std::to_string(n);
    state["tokens"].push_back(access);
    std::string refresh_token = refresh;
    if (refresh_token.empty()) {
        refresh_token = "refresh-" + std::to_string(n);
        state["refreshTokens"].push_back(refresh_token);
    }
    return {{"access_token", access}, {"token_type", "Bearer"}, {"expires_in", 3600}, {"refresh_token", refresh_token}};
}

}  // namespace

void add_sign_in_routes(FakePlatform& platform) {
    platform.route("GET", "/oauth/authorize", "oauth.authorize", [](const Request& r, Json& state) {
        static const std::regex k_loopback(R"(http://127\.0\.0\.1:[0-9]+/callback)");
        const std::string redirect = field(r, "redirect_uri");
        if (field(r, "response_type") != "code" || field(r, "client_id") != k_client_id ||
            field(r, "code_challenge_method") != "S256" || field(r, "code_challenge").empty() ||
            field(r, "state").empty() || !std::regex_match(redirect, k_loopback)) {
            // A bad request gets an HTML 400 page instead of a redirect, so nothing is sent to an
            // unchecked redirect target.
            return page(400, "Bad authorization request");
        }
        // The scripted failure is checked only after validation and is erased once used. A
        // malformed request therefore still gets the 400 page, and only one good authorization is
        // failed.
        if (state.contains("authorize") && state["authorize"].contains("error")) {
            const Json outcome = state["authorize"];
            state.erase("authorize");
            return Reply::redirect(
                http::with_query(redirect, {{"error", outcome["error"]},
                                            {"error_description", outcome.value("error_description", "")},
                                            {"state", field(r, "state")}}));
        }
        const std::string code = "code-" + std::to_string(next_number(state));
        // The code remembers its challenge and redirect so the token exchange can check both.
        state["codes"][code] = {{"challenge", field(r, "code_challenge")}, {"redirectUri", redirect}};
        return Reply::redirect(http::with_query(redirect, {{"code", code}, {"state", field(r, "state")}}));
    });

    platform.route("POST", "/oauth/token", "oauth.token", [](const Request& r, Json& state) {
        if (field(r, "client_id") != k_client_id) return oauth_error("invalid_client", "Unknown client");
        const std::string grant = field(r, "grant_type");
        if (grant == "authorization_code") {
            const std::string code = field(r, "code");
            if (!state.contains("codes") || !state["codes"].contains(code)) {
                return oauth_error("invalid_grant", "Unknown or used code");
            }
            const Json issued = state["codes"][code];
            // The code is spent before the redirect and PKCE checks, so an exchange that then
            // fails still burns it, and a retry gets "Unknown or used code".
            state["codes"].erase(code);  // a code works once
            if (issued["redirectUri"] != field(r, "redirect_uri")) {
                return oauth_error("invalid_grant", "redirect_uri differs");
            }
            // The verifier is run through the same challenge function the client library uses and
            // compared with the challenge stored at authorize time.
            if (tarvo_api::auth::auth::pkce_challenge(field(r, "code_verifier")) != issued["challenge"]) {
                return oauth_error("invalid_grant", "PKCE verification failed");
            }
            return Reply::json(issue(state, ""));
        }
        if (grant == "refresh_token") {
            const std::string refresh = field(r, "refresh_token");
            bool known = false;
            // A plain scan of the recorded refresh tokens; once a match is found, known stays
            // true.
            for (const Json& token : state["refreshTokens"]) known = known || token == refresh;
            if (!known) return oauth_error("invalid_grant", "Unknown refresh token");
            if (state.value("rotateRefreshTokens", false)) {
                erase_value(state["refreshTokens"], refresh);  // spent: a second use is refused
                return Reply::json(issue(state, ""));
            }
            // Without rotation the same refresh token comes back and stays usable for later
            // refreshes.
            return Reply::json(issue(state, refresh));
        }
        // The grant type is echoed as the description, and it is empty when none was sent.
        return oauth_error("unsupported_grant_type", grant);
    });

    platform.route("POST", "/oauth/revoke", "oauth.revoke", [](const Request& r, Json& state) {
        if (field(r, "client_id") != k_client_id) return oauth_error("invalid_client", "Unknown client");
        const std::string token = field(r, "token");
        // Unknown tokens are accepted too: the token is taken out of both live lists if present,
        // always appended to "revoked", and answered with an empty object.
        erase_value(state["tokens"], token);
        erase_value(state["refreshTokens"], token);
        state["revoked"].push_back(token);
        return Reply::json(Json::object());
    });

    platform.route("GET", "/onboarding", "onboarding",
                   [](const Request&, Json&) { return page(200, "Check your account"); });
}

}  // namespace tarvo_fakes
